// Fuzz target: the recovery snapshot reader. Each input is a snapshot file. It is read record by
// record into a folder hierarchy and recovery index files of a private work folder, and, when it
// names the fuzzer's own store and work folder, loaded through LoadPSTSnapIn and walked.
//
// The store behind the snapshots is a small fixture held in memory at a fixed descriptor, so the
// store path "/proc/self/fd/200" in the seeds names it in every process; the work folder
// "/proc/self/cwd/PSTTempPath" is inside each process's working folder. A snapshot whose paths
// were changed by a mutation is only read, never loaded, so that no work folder is made
// elsewhere.
//
// QUINTARO_FUZZ_STORE names the store file (default: the fixture below). With
// QUINTARO_FUZZ_MAKE_SEEDS=DIR the target writes the store's normal and deep snapshots into DIR
// as seeds and ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/recovery/SnapshotFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Text.h"

namespace {

constexpr int kStoreDescriptor = 200;
constexpr wchar_t kStorePath[] = L"/proc/self/fd/200";
constexpr wchar_t kTempBase[] = L"/proc/self/cwd";
constexpr wchar_t kTempFolder[] = L"/proc/self/cwd/PSTTempPath";
constexpr char kDefaultStore[] = QUINTARO_FIXTURE_DIR "/hughbe-hughbe_Outlook.pst";

fuzzsupport::MemoryFile* g_store = nullptr;

void MakeSeeds(const std::string& folder) {
    for (int deep = 0; deep <= 1; ++deep) {
        if (fuzzsupport::OpenStoreInProcess(kStorePath, kTempBase, deep)) {
            GetAllPSTFolders(platform::WindowHandle::Null, platform::WindowHandle::Null);
            SavePSTSnapIn(kStorePath,
                          platform::WideFromUtf8(folder + (deep ? "/deep.qrsnp" : "/normal.qrsnp")));
        }
        CloseAllPSTFile();
    }
}

// Reads every part of the snapshot with the snapshot file's own readers.
void ReadRecords(const std::wstring& path, const fuzzsupport::ScratchFolder& work) {
    CSnapshotFile file;
    if (!file.OpenForReading(path)) return;
    ST_SNAPSHOT_HEADER header;
    std::wstring reason;
    if (!file.ReadHeader(header, reason)) return;
    CFolderContainer folders;
    if (!file.ReadFolders(header, folders, reason)) return;
    CKRDeepPstParcer index(work.Path());
    for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
        if (!file.ExtractIndexFile(header, i, index.File(i), reason)) break;
    }
}

// True when the snapshot names the fuzzer's own store and work folder.
bool NamesOwnPaths(const std::wstring& path) {
    ST_SNAPSHOT_HEADER header;
    std::wstring reason;
    ReadSnapshotHeader(path, header, reason);
    return header.storePath == kStorePath && header.tempFolder == kTempFolder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* storeName = std::getenv("QUINTARO_FUZZ_STORE");
    const auto bytes = fuzzsupport::ReadFile(storeName != nullptr ? storeName : kDefaultStore);
    if (bytes.empty()) {
        std::fprintf(stderr, "snapshot_fuzzer: cannot read the store\n");
        std::exit(1);
    }
    g_store = new fuzzsupport::MemoryFile("store", kStoreDescriptor);
    g_store->Write(bytes);
    if (const char* seeds = std::getenv("QUINTARO_FUZZ_MAKE_SEEDS")) {
        MakeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::MemoryFile snapshot("snapshot");
    static fuzzsupport::ScratchFolder work;
    static fuzzsupport::ScratchFolder saved;
    if (!snapshot.Write(data, size)) return 0;
    ReadRecords(snapshot.Path(), work);
    work.Empty();
    if (NamesOwnPaths(snapshot.Path())) {
        if (LoadPSTSnapIn(snapshot.Path())) fuzzsupport::WalkCurrentStore(saved);
        GetPSTErrorMessage();
        CloseAllPSTFile();
    }
    return 0;
}
