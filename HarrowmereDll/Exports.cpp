// The library's face: the 29 exported functions. Each checks for a current store where it
// needs one, answers with its no-store result otherwise, and never lets an exception escape.
#include <exception>
#include <mutex>
#include <utility>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "HarrowmereDll/ndb/BlockDecoderClient.h"
#include "HarrowmereDll/recovery/SnapshotFile.h"
#include "shared/CMessageInfo.h"

namespace {

// The error text of the last failure that left no store current.
std::mutex g_errorWithoutStoreLock;
std::wstring g_errorWithoutStore;

void SetErrorWithoutStore(const std::wstring& text) {
    std::lock_guard guard(g_errorWithoutStoreLock);
    g_errorWithoutStore = text;
}

// Notes on the current store when a call found no block decoder for some of its blocks: those
// blocks could not be read, which the caller must be able to tell from a store with no data.
class DecoderWatch {
public:
    DecoderWatch() : m_before(GetDecoderUnreachableCount()) {}
    ~DecoderWatch() {
        if (GetDecoderUnreachableCount() != m_before && CurrentStore != nullptr) {
            CurrentStore->SetErrorText(kDecoderUnreachableText);
        }
    }
    DecoderWatch(const DecoderWatch&) = delete;
    DecoderWatch& operator=(const DecoderWatch&) = delete;

private:
    std::uint64_t m_before;
};

// Runs an export's body; an exception inside the library becomes the given fallback result.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
    try {
        const DecoderWatch watch;
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
    try {
        const DecoderWatch watch;
        std::forward<Body>(body)();
    } catch (...) {
    }
}

struct SaveFormatEntry {
    const wchar_t* extension;
    int saveAsType;
};

// Save-format code -> extension and the save-as type of the outside mail library.
constexpr SaveFormatEntry kSaveFormats[] = {
    {L".msg", 9},     // SAVE_FORMAT_MSG_UNICODE: SAVEAS_MSG_UNICODE
    {L".msg", 3},     // SAVE_FORMAT_MSG: SAVEAS_MSG
    {L".eml", 1024},  // SAVE_FORMAT_EML: SAVEAS_RFC822
    {L".rtf", 1},     // SAVE_FORMAT_RTF
    {L".cal", 8},     // SAVE_FORMAT_CAL
    {L".vcal", 7},    // SAVE_FORMAT_VCAL
    {L".vcard", 6},   // SAVE_FORMAT_VCARD
    {L".html", 5},    // SAVE_FORMAT_HTML
};

enum class TreeLayout { Plain, Pst, Ost };

// The three tree-fill exports: read the folders, then fill the tree in the layout asked for
// (the PST and OST layouts only for stores of that file type).
std::uint64_t FillTree(TreeLayout layout, platform::WindowHandle tree, platform::TreeItemHandle parent,
                       platform::WindowHandle statusText, platform::WindowHandle progressBar) {
    if (CurrentStore == nullptr) return 0;
    CurrentStore->SetStopFlag(STOP_FLAG_RUN);
    CurrentStore->ReadFolders(statusText, progressBar);
    const std::uint16_t fileType = CurrentStore->GetFileType();
    if (layout == TreeLayout::Pst && fileType == kFileTypePst)
        return CurrentStore->FillPstFolderTree(tree, parent);
    if (layout == TreeLayout::Ost && fileType == kFileTypeOst)
        return CurrentStore->FillOstFolderTree(tree, parent);
    return CurrentStore->FillFolderTree(tree, parent);
}

}  // namespace

extern "C" {

void CloseAllPSTFile() {
    GuardedVoid([] {
        CurrentStore = nullptr;
        if (OpenStoreList) {
            RemoveAllOpenStores();
            OpenStoreList.reset();
        }
    });
}

bool ClosePSTFile(std::wstring storePath) {
    return Guarded(false, [&] {
        CurrentStore = nullptr;
        if (!OpenStoreList) return false;
        RemoveOpenStore(storePath);
        return true;
    });
}

std::uint64_t DisplayPSTMessageInReportCtrl(std::uint64_t dataBlockId, std::uint32_t nodeId,
                                            std::uint64_t subnodeBlockId, int recovered) {
    return Guarded(dataBlockId, [&]() -> std::uint64_t {
        if (CurrentStore == nullptr) return dataBlockId;
        CurrentStore->SetStopFlag(STOP_FLAG_RUN);
        CurrentStore->ListMessage(dataBlockId, nodeId, subnodeBlockId, recovered);
        return 0;
    });
}

std::uint64_t FillAllFolderInTree(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                  platform::WindowHandle statusText, platform::WindowHandle progressBar) {
    return Guarded<std::uint64_t>(
        0, [&] { return FillTree(TreeLayout::Plain, tree, parent, statusText, progressBar); });
}

std::uint64_t FillAllOstFolderInTree(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                     platform::WindowHandle statusText, platform::WindowHandle progressBar) {
    return Guarded<std::uint64_t>(
        0, [&] { return FillTree(TreeLayout::Ost, tree, parent, statusText, progressBar); });
}

std::uint64_t FillAllPstFolderInTree(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                     platform::WindowHandle statusText, platform::WindowHandle progressBar) {
    return Guarded<std::uint64_t>(
        0, [&] { return FillTree(TreeLayout::Pst, tree, parent, statusText, progressBar); });
}

const CFolderContainer* GetAllPSTFolders(platform::WindowHandle statusText,
                                         platform::WindowHandle progressBar) {
    return Guarded<const CFolderContainer*>(nullptr, [&]() -> const CFolderContainer* {
        if (CurrentStore == nullptr) return nullptr;
        CurrentStore->SetStopFlag(STOP_FLAG_RUN);
        return &CurrentStore->ReadFolders(statusText, progressBar);
    });
}

void GetAllPSTItemFromFolder(platform::TreeItemHandle folderItem) {
    GuardedVoid([&] {
        if (CurrentStore == nullptr) return;
        CurrentStore->SetStopFlag(STOP_FLAG_RUN);
        CurrentStore->ListFolderMessages(folderItem);
    });
}

std::uint16_t GetFileTypePstOstPub() {
    return Guarded<std::uint16_t>(
        0, [] { return CurrentStore ? CurrentStore->GetFileType() : std::uint16_t{0}; });
}

// One level of attached message: the record is emptied first, and again when no message was read
// (also when the reading failed part way).
bool GetPSTEmbededAttachmentInfo(CSCAttachment* attachment, CMessageInfo* info) {
    if (CurrentStore == nullptr || info == nullptr) return false;
    const bool read = Guarded(false, [&] {
        info->Reset();
        return attachment != nullptr && CurrentStore->GetEmbeddedMessageInformation(*attachment, *info);
    });
    if (!read) GuardedVoid([&] { info->Reset(); });
    return read;
}

std::wstring GetPSTErrorMessage() {
    return Guarded(std::wstring(), [] {
        if (CurrentStore != nullptr) return CurrentStore->GetErrorText();
        std::lock_guard guard(g_errorWithoutStoreLock);
        return g_errorWithoutStore;
    });
}

std::wstring GetPSTFolderName(platform::TreeItemHandle folderItem) {
    return Guarded(std::wstring(),
                   [&] { return CurrentStore ? CurrentStore->GetFolderName(folderItem) : std::wstring(); });
}

int GetPSTItemTypeFlag(int saveFormat, std::wstring* extension) {
    return Guarded(-1, [&] {
        if (CurrentStore == nullptr) return -1;
        if (saveFormat < 0 || saveFormat > SAVE_FORMAT_HTML) return 0;
        const SaveFormatEntry& entry = kSaveFormats[saveFormat];
        if (extension != nullptr) *extension = entry.extension;
        return entry.saveAsType;
    });
}

void GetPSTMessageInformation(std::uint64_t dataBlockId, std::uint32_t nodeId, std::uint64_t subnodeBlockId,
                              CMessageInfo* info, int deepLookupFirst) {
    GuardedVoid([&] {
        if (CurrentStore == nullptr || info == nullptr) return;
        info->Reset();
        CurrentStore->GetMessageInformation(dataBlockId, nodeId, subnodeBlockId, *info, deepLookupFirst);
    });
}

std::wstring GetPSTTempFolderPath() {
    return Guarded(std::wstring(),
                   [] { return CurrentStore ? CurrentStore->GetTempFolderPath() : std::wstring(); });
}

std::wstring GetPSTTempFolderName() { return GetPSTTempFolderPath(); }

// A snapshot is read whole and checked, and its store opened, before the store stays registered:
// a load that fails leaves no store behind, and its reason is the error text while no store is
// current. A stored work folder this process can't claim as its own is replaced by a new private
// one, and the error text says so although the load succeeded.
bool LoadPSTSnapIn(std::wstring snapshotPath) {
    return Guarded(false, [&] {
        ST_SNAPSHOT_HEADER header;
        std::wstring reason;
        const auto fail = [&](const std::wstring& text) {
            CurrentStore = nullptr;
            SetErrorWithoutStore(text);
            return false;
        };
        if (!CheckSnapshot(snapshotPath, header, reason)) return fail(reason);
        if (FindOpenStore(header.storePath) != nullptr) {
            return fail(L"The store of the recovery snapshot is already open: " + header.storePath);
        }
        EnsureOpenStoreList();
        const std::wstring base = SnapshotTempBase(header.tempFolder);
        CKRPstParcer* parser = AddOpenStore(header.storePath, base, header.deep == 1 ? 1 : 0);
        parser->SetStopFlag(STOP_FLAG_RUN);
        if (!parser->OpenStore(header.storePath) || !parser->LoadSnapshot(snapshotPath)) {
            const std::wstring text = parser->GetErrorText();
            RemoveOpenStore(header.storePath);
            return fail(text);
        }
        CurrentStore = parser;
        const std::wstring stored = base + L"/PSTTempPath";
        if (parser->GetTempFolderPath() != stored) {
            parser->SetErrorText(L"The recovery snapshot's work folder \"" + stored +
                                 L"\" can't be used; the store uses the private work folder \"" +
                                 parser->GetTempFolderPath() + L"\" instead.");
        }
        return true;
    });
}

void MapPSTNamedProperty(CMessageInfo* record) {
    GuardedVoid([&] {
        if (CurrentStore == nullptr || record == nullptr) return;
        CurrentStore->MapNamedProperties(*record);
    });
}

bool OpenPSTFile(std::wstring storePath, std::wstring tempBaseFolder, int deep) {
    return Guarded(false, [&] {
        EnsureOpenStoreList();
        const auto deepByte = static_cast<std::uint8_t>(deep & 0xFF);
        CKRPstParcer* parser = AddOpenStore(storePath, tempBaseFolder, deepByte == 1 ? 1 : 0);
        CurrentStore = parser;
        parser->SetStopFlag(STOP_FLAG_RUN);
        return parser->OpenStore(storePath);
    });
}

void RelesePSTData(CMessageInfo* info) {
    GuardedVoid([&] {
        if (info != nullptr) info->Release();
    });
}

int SaveAllPSTAttachments(CMessageInfo* info, std::wstring folder) {
    return Guarded(0, [&] {
        if (CurrentStore == nullptr || info == nullptr) return 0;
        return CurrentStore->SaveAllAttachments(*info, folder);
    });
}

std::wstring SavePSTAttachment(std::wstring folder, CSCAttachment* attachment) {
    return Guarded(std::wstring(), [&] {
        if (CurrentStore == nullptr || attachment == nullptr) return std::wstring();
        return CurrentStore->SaveAttachment(folder, *attachment);
    });
}

std::wstring SavePSTAttachmentForPriview(std::wstring folder, CSCAttachment* attachment) {
    return Guarded(std::wstring(), [&] {
        if (CurrentStore == nullptr || attachment == nullptr) return std::wstring();
        return CurrentStore->SaveAttachmentForPreview(folder, *attachment);
    });
}

void SavePSTSnapIn(std::wstring storePath, std::wstring snapshotPath) {
    GuardedVoid([&] {
        CKRPstParcer* remembered = CurrentStore;
        CurrentStore = nullptr;
        if (OpenStoreList) CurrentStore = FindOpenStore(storePath);
        if (CurrentStore != nullptr) CurrentStore->SaveSnapshot(snapshotPath);
        CurrentStore = remembered;
    });
}

void SelectedPSTFile(std::wstring storePath) {
    GuardedVoid([&] {
        CurrentStore = nullptr;
        if (OpenStoreList) CurrentStore = FindOpenStore(storePath);
    });
}

void SetPSTAttachmentDataTime(CSCAttachment* attachment) {
    GuardedVoid([&] {
        if (CurrentStore != nullptr && attachment != nullptr)
            CurrentStore->SetAttachmentFileTimes(*attachment);
    });
}

void SetPSTParentGUI(platform::WindowHandle itemWindow, platform::WindowHandle progressWindow) {
    GuardedVoid([&] {
        if (CurrentStore != nullptr) CurrentStore->SetParentWindows(itemWindow, progressWindow);
    });
}

void SetPSTStopFlag() {}

void SetPSTStopProcessFlag(int value) {
    GuardedVoid([&] {
        if (CurrentStore != nullptr) CurrentStore->SetStopFlag(value);
    });
}

}  // extern "C"
