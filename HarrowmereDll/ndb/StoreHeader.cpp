// The parser object's life and the store header: which layout (ANSI, Unicode, 4K), which block
// encoding, where the two page B-tree roots are, and the file type. Nothing else of the header
// is read; the operating system's file size is used wherever an end of file is needed.
#include <chrono>
#include <mutex>
#include <thread>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/ByteReader.h"
#include "platform/OwnedFolder.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"

namespace {

// Header fields, by offset.
constexpr std::size_t kMagicClientOffset = 8;
constexpr std::size_t kVersionOffset = 10;
constexpr std::size_t kAnsiNbtRootOffset = 188;
constexpr std::size_t kAnsiBbtRootOffset = 196;
constexpr std::size_t kUnicodeNbtRootOffset = 224;
constexpr std::size_t kUnicodeBbtRootOffset = 240;
constexpr std::size_t kAnsiCryptMethodOffset = 461;
constexpr std::size_t kUnicodeCryptMethodOffset = 513;
constexpr std::size_t kHeaderBytesRead = 520;

constexpr auto kPausePoll = std::chrono::milliseconds(300);

}  // namespace

namespace {

constexpr wchar_t kPrivateRootPrefix[] = L"quintaro-work-";

// Work folders left by processes that ended without removing them (killed, crashed) go when the
// first store of a later process is opened.
void RemoveLeftoverWorkFolders() {
    static std::once_flag once;
    std::call_once(once, [] { platform::RemoveLeftoverFolders(GetTempFolder(), kPrivateRootPrefix); });
}

}  // namespace

// Work folders are private to this process: the given base's "PSTTempPath" when this process can
// claim it (made by it, or left by a process that has ended), else "PSTTempPath" in a new private
// folder of unpredictable name in the user's temporary folder.
CKRPstParcer::CKRPstParcer(const std::wstring& tempBaseFolder, std::uint8_t deep) : m_deep(deep) {
    RemoveLeftoverWorkFolders();
    const std::wstring base = platform::Trim(tempBaseFolder);
    if (!base.empty()) m_workFolder = base + L"/PSTTempPath";
    m_workFolderReady = !m_workFolder.empty() && platform::ClaimOwnedFolder(m_workFolder);
    if (!m_workFolderReady) UsePrivateRoot();
    m_deepIndex = std::make_unique<CKRDeepPstParcer>(m_workFolder);
}

CKRPstParcer::~CKRPstParcer() {
    ReleaseStore();
    m_deepIndex.reset();
    platform::RemoveOwnedFolder(m_workFolder);
    if (!m_privateRoot.empty()) platform::RemoveOwnedFolder(m_privateRoot);
}

bool CKRPstParcer::UsePrivateRoot() {
    if (m_privateRoot.empty()) m_privateRoot = platform::MakeOwnedFolder(GetTempFolder(), kPrivateRootPrefix);
    m_workFolder = m_privateRoot.empty() ? std::wstring() : m_privateRoot + L"/PSTTempPath";
    m_workFolderReady = !m_workFolder.empty() && platform::ClaimOwnedFolder(m_workFolder);
    return m_workFolderReady;
}

StoreLayout CKRPstParcer::GetLayout() const {
    if (m_ansi == 1) return StoreLayout::Ansi;
    return m_fourK == 1 ? StoreLayout::FourK : StoreLayout::Unicode;
}

bool CKRPstParcer::ShouldStop() const {
    std::int32_t value = m_stopFlag.load();
    while (value == STOP_FLAG_PAUSE) {
        std::this_thread::sleep_for(kPausePoll);
        value = m_stopFlag.load();
    }
    return value != STOP_FLAG_RUN;
}

bool CKRPstParcer::OpenStore(const std::wstring& storePath) {
    m_storePath = storePath;
    if (!m_file.Open(storePath)) {
        m_errorText = m_file.GetErrorText();
        return false;
    }
    m_fileSize = m_file.GetLength();
    m_blockPlaces.Clear();
    ResetWorkFolderAllowance();
    m_storeCodePageKnown = false;

    std::uint8_t header[kHeaderBytesRead];
    m_file.ReadAt(0, header, sizeof header);
    const ByteReader reader(header, sizeof header);

    const std::uint16_t version = reader.U16(kVersionOffset);
    if (version == 14 || version == 15) {
        m_ansi = 1;
    } else if (version == 21 || version == 23) {
        m_ansi = 0;
    } else if (version >= 35) {
        m_ansi = 0;
        m_fourK = 1;
    } else {
        m_errorText = L"Can not find the file version of given file";
        return false;
    }
    const std::uint16_t magic = reader.U16(kMagicClientOffset);
    m_fileType = static_cast<std::uint32_t>(((magic & 0xFF) << 8) | (magic >> 8));

    const std::uint8_t cryptMethod =
        reader.U8(m_ansi == 1 ? kAnsiCryptMethodOffset : kUnicodeCryptMethodOffset);
    if (cryptMethod > 2) {
        m_errorText = L"Can not find the file encryption type of given file";
        return false;
    }
    m_encoding = cryptMethod;

    if (m_ansi == 1) {
        m_nbtRoot = reader.U32(kAnsiNbtRootOffset);
        m_bbtRoot = reader.U32(kAnsiBbtRootOffset);
    } else {
        m_nbtRoot = static_cast<std::int64_t>(reader.U64(kUnicodeNbtRootOffset));
        m_bbtRoot = static_cast<std::int64_t>(reader.U64(kUnicodeBbtRootOffset));
    }
    return true;
}

void CKRPstParcer::ReleaseStore() {
    m_file.Close();
    m_workFolderHandle.Close();
    ClearTempFolder(m_workFolder);
    m_workFolderReady = false;
    GetTempFolderPath();
}

void CKRPstParcer::EmptyWorkFolder() {
    // Nothing can be in it unless its path was handed out since it was last emptied.
    if (!m_workFolderHandedOut) return;
    m_workFolderHandedOut = false;
    // Emptied in place: removing and making the folder again costs far more than the files in it.
    // Emptying checks the folder is still ours, once through a handle kept for the next times;
    // a folder that is not is claimed anew.
    if (m_workFolderHandle.Empty(m_workFolder)) return;
    m_workFolderHandle.Close();
    if (!platform::EmptyOwnedFolder(m_workFolder)) {
        ClearTempFolder(m_workFolder);
        m_workFolderReady = false;
        GetTempFolderPath();
    }
}

std::wstring CKRPstParcer::GetTempFolderPath() {
    m_workFolderHandedOut = true;
    // Claimed once; every work file would otherwise cost the ownership checks again.
    if (m_workFolderReady) return m_workFolder;
    m_workFolderReady = !m_workFolder.empty() && platform::ClaimOwnedFolder(m_workFolder);
    if (m_workFolderReady) return m_workFolder;
    // The folder was taken from us in between (replaced by a link, another user's folder): a new
    // private one is used from now on.
    m_workFolder.clear();
    return UsePrivateRoot() ? m_workFolder : std::wstring();
}
