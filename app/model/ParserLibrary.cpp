// The store-parser library's binder: loading, the export calls with their fixed answers for a
// missing library or export, and the saving of embedded-message attachments as message files.
#include "app/model/ParserLibrary.h"

#include <dlfcn.h>

#include <cwctype>

#include "HarrowmereDll/HarrowmereExports.h"
#include "MailDll/message/MailMessage.h"
#include "app/model/MailStoreLibrary.h"
#include "app/model/MainFileHelpers.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/FileHelpers.h"
#include "shared/MailDispatchIds.h"
#include "shared/ParserProtocol.h"

namespace {

// The library's file on this system, and the name its load-failure texts give it.
constexpr wchar_t kLibraryFileName[] = L"libQuintaroTarnwickDll.so";
constexpr wchar_t kLibraryTextName[] = L"QuintaroTarnwickDll.dll";

std::wstring LowerCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

// Splits the file name of an embedded message into name and extension: ".msg" and ".eml" (in
// any case) are kept in lower case; any other extension stays part of the name and ".msg" is
// used instead. A leading "." starts no extension.
void SplitMessageFileName(std::wstring& name, std::wstring& extension) {
    const std::size_t dot = name.rfind(L'.');
    extension.clear();
    if (dot != std::wstring::npos && dot != 0) {
        extension = LowerCase(name.substr(dot));
        name.erase(dot);
    }
    if (extension != L".msg" && extension != L".eml") {
        name += extension;
        extension.clear();
    }
    if (extension.empty()) extension = L".msg";
}

// Runs one save-as of the message object; false when it threw.
bool TrySaveAs(platform::DispatchDriver& message, const std::wstring& path, std::int32_t saveAsType) {
    try {
        message.Invoke(maildispatch::kMessageSaveAs, platform::InvokeKind::Method, {path, saveAsType});
        return true;
    } catch (const platform::DispatchException&) {
        return false;
    } catch (...) {
        return false;
    }
}

// Counts one level of attached message for the length of a scope.
class DepthScope {
public:
    explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int& m_depth;
};

}  // namespace

CParserLibrary::CParserLibrary() : CParserLibrary(GetModuleFolder()) {}

CParserLibrary::CParserLibrary(std::wstring folder) : m_folder(std::move(folder)) { LoadModule(); }

CParserLibrary::~CParserLibrary() {
    CloseAllPSTFile();
    if (m_module != nullptr) ::dlclose(m_module);
}

std::wstring CParserLibrary::LoadFailureText(const std::wstring& systemText) {
    return LibraryLoadFailureText(systemText, kLibraryTextName);
}

void CParserLibrary::LoadModule() {
    m_module = LoadLibraryModule(m_folder, kLibraryFileName, kLibraryTextName, m_errorText);
}

void* CParserLibrary::Export(const char* name) const {
    return m_module != nullptr ? ::dlsym(m_module, name) : nullptr;
}

// ---- Exports

void CParserLibrary::CloseAllPSTFile() {
    if (const auto closeAll = Bound<PFN_CloseAllPSTFile>("CloseAllPSTFile")) closeAll();
}

bool CParserLibrary::ClosePSTFile(const std::wstring& storePath) {
    const auto close = Bound<PFN_ClosePSTFile>("ClosePSTFile");
    return close != nullptr && close(storePath);
}

void CParserLibrary::SelectedPSTFile(const std::wstring& storePath) {
    m_currentStorePath = storePath;
    if (const auto select = Bound<PFN_SelectedPSTFile>("SelectedPSTFile")) select(storePath);
}

bool CParserLibrary::OpenPSTFile(const std::wstring& storePath, const std::wstring& tempBaseFolder,
                                 bool advancedMode) {
    const auto open = Bound<PFN_OpenPSTFile>("OpenPSTFile");
    if (open == nullptr || !open(storePath, tempBaseFolder, advancedMode ? 1 : 0)) return false;
    m_currentStorePath = storePath;
    return true;
}

bool CParserLibrary::LoadPSTSnapIn(const std::wstring& snapshotPath) {
    const auto load = Bound<PFN_LoadPSTSnapIn>("LoadPSTSnapIn");
    return load != nullptr && load(snapshotPath);
}

void CParserLibrary::SavePSTSnapIn(const std::wstring& storePath, const std::wstring& snapshotPath) {
    if (const auto save = Bound<PFN_SavePSTSnapIn>("SavePSTSnapIn")) save(storePath, snapshotPath);
}

void CParserLibrary::SetPSTParentGUI(platform::WindowHandle itemWindow,
                                     platform::WindowHandle progressWindow) {
    m_progressWindow = progressWindow;
    if (const auto setParent = Bound<PFN_SetPSTParentGUI>("SetPSTParentGUI"))
        setParent(itemWindow, progressWindow);
}

void CParserLibrary::SetPSTStopProcessFlag(int value) {
    if (const auto setStop = Bound<PFN_SetPSTStopProcessFlag>("SetPSTStopProcessFlag")) setStop(value);
}

void CParserLibrary::FillAllPstFolderInTree(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                            platform::WindowHandle statusText,
                                            platform::WindowHandle progressBar) {
    if (const auto fill = Bound<PFN_FillAllPstFolderInTree>("FillAllPstFolderInTree"))
        fill(tree, parent, statusText, progressBar);
}

void CParserLibrary::GetAllPSTItemFromFolder(platform::TreeItemHandle folderItem) {
    if (const auto list = Bound<PFN_GetAllPSTItemFromFolder>("GetAllPSTItemFromFolder")) list(folderItem);
}

void CParserLibrary::GetPSTMessageInformation(std::uint64_t subnodeBlockId, std::uint64_t dataBlockId,
                                              std::uint32_t nodeId, CMessageInfo* record,
                                              int deepLookupFirst) {
    // The export takes the ids in another order than its callers have them.
    if (const auto fill = Bound<PFN_GetPSTMessageInformation>("GetPSTMessageInformation"))
        fill(dataBlockId, nodeId, subnodeBlockId, record, deepLookupFirst);
}

void CParserLibrary::MapPSTNamedProperty(CMessageInfo* record) {
    if (const auto map = Bound<PFN_MapPSTNamedProperty>("MapPSTNamedProperty")) map(record);
}

void CParserLibrary::RelesePSTData(CMessageInfo* record) {
    if (const auto release = Bound<PFN_RelesePSTData>("RelesePSTData")) release(record);
}

int CParserLibrary::GetPSTItemTypeFlag(int saveFormat, std::wstring* extension) {
    const auto typeFlag = Bound<PFN_GetPSTItemTypeFlag>("GetPSTItemTypeFlag");
    return typeFlag != nullptr ? typeFlag(saveFormat, extension) : -1;
}

std::wstring CParserLibrary::GetPSTTempFolderPath() {
    const auto folderPath = Bound<PFN_GetPSTTempFolderPath>("GetPSTTempFolderPath");
    return folderPath != nullptr ? folderPath() : std::wstring();
}

std::wstring CParserLibrary::GetPSTTempFolderName() {
    const auto folderName = Bound<PFN_GetPSTTempFolderName>("GetPSTTempFolderName");
    return folderName != nullptr ? folderName() : std::wstring();
}

std::wstring CParserLibrary::GetPSTErrorMessage() {
    if (m_module == nullptr) return m_errorText;
    const auto errorMessage = Bound<PFN_GetPSTErrorMessage>("GetPSTErrorMessage");
    return errorMessage != nullptr ? errorMessage() : std::wstring();
}

void CParserLibrary::SetPSTAttachmentDataTime(CSCAttachment* attachment) {
    if (attachment == nullptr) return;
    if (const auto setTimes = Bound<PFN_SetPSTAttachmentDataTime>("SetPSTAttachmentDataTime"))
        setTimes(attachment);
}

std::wstring CParserLibrary::SavePSTAttachmentForPriview(const std::wstring& folder,
                                                         CSCAttachment* attachment) {
    const auto save = Bound<PFN_SavePSTAttachmentForPriview>("SavePSTAttachmentForPriview");
    return save != nullptr ? save(folder, attachment) : std::wstring();
}

// The library writes no file for an embedded message: those are saved here afterwards, each
// counted when its file is there.
int CParserLibrary::SaveAllPSTAttachments(CMessageInfo* record, const std::wstring& folder) {
    if (m_module == nullptr || record == nullptr) return 0;
    const auto saveAll = Bound<PFN_SaveAllPSTAttachments>("SaveAllPSTAttachments");
    int count = saveAll != nullptr ? saveAll(record, folder) : 0;
    SendKeepAlive();
    const CSCAttachmentList* attachments = record->GetAttachments();
    const int total = attachments != nullptr ? attachments->GetCount() : 0;
    for (int i = 0; i < total; ++i) {
        SendKeepAlive();
        CSCAttachment* attachment = attachments->GetAt(i);
        if (attachment == nullptr || !attachment->IsEmbeddedMessage()) continue;
        SaveEmbeddedAttachment(folder, attachment);
        SetPSTAttachmentDataTime(attachment);
        if (!attachment->m_savedFilePath.empty()) ++count;
    }
    return count;
}

std::wstring CParserLibrary::SavePSTAttachment(const std::wstring& folder, CSCAttachment* attachment) {
    if (m_module == nullptr) return {};
    const auto save = Bound<PFN_SavePSTAttachment>("SavePSTAttachment");
    std::wstring path = save != nullptr ? save(folder, attachment) : std::wstring();
    if (attachment == nullptr) return path;
    if (path.empty()) {
        // Nothing written: an embedded message is saved as a message file instead.
        SaveEmbeddedAttachment(folder, attachment);
        if (!platform::PathExists(attachment->m_savedFilePath))
            attachment->m_savedFilePath.clear();
        else
            path = attachment->m_savedFilePath;
    }
    if (!folder.empty()) attachment->m_keepFile = 1;
    return path;
}

// ---- The binder's own operations

void CParserLibrary::SendKeepAlive() {
    if (m_progressWindow != platform::WindowHandle::Null)
        platform::SendWindowMessage(m_progressWindow, UM_PST_ITEM, PST_ITEM_KEEP_ALIVE, 0);
}

void CParserLibrary::SaveEmbeddedAttachment(const std::wstring& folder, CSCAttachment* attachment) {
    if (m_module == nullptr || attachment == nullptr || !attachment->IsEmbeddedMessage()) return;
    // Attached messages inside attached messages are read one level per call; a store whose
    // attachments lead back to a message already open (or share one message many times over)
    // ends here rather than reading for ever.
    if (m_embeddingDepth == 0) m_embeddedRead = 0;
    if (m_embeddingDepth >= mail::kMaxEmbeddingDepth || m_embeddedRead >= kMaxEmbeddedPerAttachment) return;
    ++m_embeddedRead;
    const DepthScope level(m_embeddingDepth);
    CMessageInfo inner;
    const auto readEmbedded = Bound<PFN_GetPSTEmbededAttachmentInfo>("GetPSTEmbededAttachmentInfo");
    const bool read = readEmbedded != nullptr && readEmbedded(attachment, &inner);
    SendKeepAlive();
    if (read) {
        // The inner message's own attachments go to the work folder, where the message file
        // written from the record finds their data.
        SaveAllPSTAttachments(&inner, std::wstring());
        attachment->m_savedFilePath = SaveEmbeddedMessage(folder, &inner, attachment);
        if (!platform::PathExists(attachment->m_savedFilePath)) attachment->m_savedFilePath.clear();
        if (!folder.empty()) attachment->m_keepFile = 1;
    }
    RelesePSTData(&inner);
}

std::wstring CParserLibrary::SaveEmbeddedMessage(const std::wstring& folder, CMessageInfo* inner,
                                                 CSCAttachment* attachment) {
    std::wstring name = attachment != nullptr ? attachment->GetFileName() : std::wstring();
    const std::wstring targetFolder = folder.empty() ? GetPSTTempFolderName() : folder;
    name = ReplaceInvalidFileChars(name);
    std::wstring extension;
    SplitMessageFileName(name, extension);
    std::wstring path;
    platform::DispatchDriver message;
    std::wstring errorText;
    if (m_mailStore != nullptr && m_mailStore->CreateMailInPST(&message, inner, &errorText, 0)) {
        // Unicode message file first; the older format when the object can't write that one.
        const auto save = [&](const std::wstring& target) {
            return TrySaveAs(message, target, maildispatch::kSaveAsMsgUnicode) ||
                   TrySaveAs(message, target, maildispatch::kSaveAsMsg);
        };
        // A path that others kept taking names a file that is not this message's.
        if (!SaveUnderUniqueName(targetFolder, name, extension, save, path) && platform::PathExists(path))
            path.clear();
    } else {
        path = MakeUniqueFileName(targetFolder, name, extension);
    }
    try {
        message.ReleaseDispatch();
    } catch (...) {
        // The object's release is not allowed to end the save.
    }
    return path;
}
