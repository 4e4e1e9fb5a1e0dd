// The fuzz targets' helpers: memory files, scratch folders, the in-process block decoder and
// the store walk through the library's exports.
#include "fuzz/FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "OskelDecrypt/OskelDecryptDlg.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shared/BlockDecoderProtocol.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"
#include "shared/PropertyIds.h"
#include "tests/support/RecordingTree.h"

namespace fuzzsupport {

namespace fs = std::filesystem;

MemoryFile::MemoryFile(const char* name, int fixedDescriptor) {
    m_fd = ::memfd_create(name, 0);
    if (m_fd >= 0 && fixedDescriptor >= 0 && fixedDescriptor != m_fd) {
        if (::dup2(m_fd, fixedDescriptor) == fixedDescriptor) {
            ::close(m_fd);
            m_fd = fixedDescriptor;
        }
    }
    if (m_fd < 0) std::abort();
    m_path = L"/proc/self/fd/" + std::to_wstring(m_fd);
}

MemoryFile::~MemoryFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool MemoryFile::Write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(m_fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ScratchFolder::ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quintaro-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = platform::WideFromUtf8(pattern);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(NativePath(), ec);
}

std::string ScratchFolder::NativePath() const { return platform::Utf8FromWide(m_path); }

void ScratchFolder::Empty() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(NativePath(), ec)) fs::remove_all(entry.path(), ec);
}

namespace {

bool CyclicInProcess(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    if (length == 0 || length > kMaxDecoderBlockLength) return false;
    return COskelDecryptDlg::DecodeCyclic(buffer, length, key) == 0;
}

bool InflateInProcess(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated) {
    inflated.clear();
    if (data == nullptr || length == 0 || length > kMaxDecoderBlockLength) return false;
    if (!COskelDecryptDlg::InflateBuffer({data, length}, inflated)) {
        inflated.clear();
        return false;
    }
    return true;
}

// The item window's side of a listing: every row is read as the main program's item list reads
// it, inside the library's send.
class RowReader {
public:
    explicit RowReader(const ScratchFolder& saveFolder) : m_saveFolder(saveFolder) {}

    void Read(const CSCPropertySet& row) {
        CMessageInfo info;
        GetPSTMessageInformation(row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, &info,
                                 row.m_recovered ? 1 : 0);
        MapPSTNamedProperty(&info);
        CheckWorkFolderBound();
        // The texts of the values are the value texts target's work; here only what the walker prints.
        if (info.m_properties) m_textBytes += info.m_properties->GetString(propid::kSubject).size();
        if (info.m_attachments && info.m_attachments->m_attachments) {
            SaveAllPSTAttachments(&info, m_saveFolder.Path());
            for (const auto& attachment : *info.m_attachments->m_attachments) {
                if (attachment->m_properties)
                    m_textBytes += attachment->m_properties->GetAttachmentFileName().size();
                CMessageInfo embedded;
                GetPSTEmbededAttachmentInfo(attachment.get(), &embedded);
                RelesePSTData(&embedded);
            }
        }
        RelesePSTData(&info);
        m_saveFolder.Empty();
    }

private:
    // However damaged the store, its work folder never holds more than a store of its size can
    // fill it with; more is a finding.
    static void CheckWorkFolderBound() {
        if (CurrentStore == nullptr) return;
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, CurrentStore->GetFileSize()));
        const std::uint64_t bound = 2 * std::max<std::uint64_t>(1 << 20, 16 * size);
        std::uint64_t bytes = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator
                 it(platform::Utf8FromWide(CurrentStore->GetTempFolderPath()), ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec)) bytes += it->file_size(ec);
        }
        if (bytes > bound) {
            std::fprintf(stderr, "work folder holds %llu bytes, more than %llu\n",
                         static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(bound));
            std::abort();
        }
    }

    const ScratchFolder& m_saveFolder;
    std::size_t m_textBytes = 0;  // keeps the text readings from being left out
};

}  // namespace

const BlockDecoderCalls kInProcessDecoder{&CyclicInProcess, &InflateInProcess};

bool OpenStoreInProcess(const std::wstring& storePath, const std::wstring& tempBase, int deep) {
    EnsureOpenStoreList();
    CKRPstParcer* parser = AddOpenStore(storePath, tempBase, deep == 1 ? 1 : 0);
    CurrentStore = parser;
    parser->SetStopFlag(STOP_FLAG_RUN);
    parser->SetBlockDecoderCalls(kInProcessDecoder);
    return parser->OpenStore(storePath);
}

void WalkCurrentStore(const ScratchFolder& saveFolder) {
    // One window thread per process: the rows arrive on it while the listing waits.
    static const auto windowThread = std::make_shared<platform::WorkerMessageThread>();
    RowReader reader(saveFolder);
    const platform::WindowHandle itemWindow = platform::CreateWindowHandle(
        windowThread,
        [&reader](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
            if (message == UM_PST_ITEM && wparam == PST_ITEM_RECORD && lparam != 0) {
                reader.Read(*reinterpret_cast<const CSCPropertySet*>(lparam));
            }
            return platform::LResult{0};
        });
    const platform::WindowHandle progressWindow = platform::CreateWindowHandle(
        windowThread,
        [](platform::MessageId, platform::WParam, platform::LParam) { return platform::LResult{0}; });

    testsupport::RecordingTree tree;
    const platform::TreeItemHandle root = tree.AddRoot(L"store");
    SetPSTParentGUI(itemWindow, progressWindow);
    FillAllPstFolderInTree(tree.Handle(), root, platform::WindowHandle::Null, platform::WindowHandle::Null);
    std::vector<platform::TreeItemHandle> pending{root};
    while (!pending.empty()) {
        const platform::TreeItemHandle item = pending.back();
        pending.pop_back();
        for (const auto& child : tree.Children(item)) {
            const auto handle = static_cast<platform::TreeItemHandle>(child.id);
            // Folders, and the store roots that stand for a folder (as the walker lists them).
            if (child.data == TREE_ITEM_FOLDER || child.data == TREE_ITEM_STORE_ROOT) {
                GetPSTFolderName(handle);
                SetPSTParentGUI(itemWindow, progressWindow);
                GetAllPSTItemFromFolder(handle);
            }
            pending.push_back(handle);
        }
    }
    platform::DestroyWindowHandle(itemWindow);
    platform::DestroyWindowHandle(progressWindow);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzsupport
