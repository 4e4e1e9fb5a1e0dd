#include "app/export/RdoStoreHelper.h"

#include <cwctype>

#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace {

using platform::Variant;
namespace id = maildispatch;

const wchar_t kMailSessionClass[] = L"Redemption.RDOSession";
const wchar_t kPostClass[] = L"IPM.Post";
const wchar_t kNoteClass[] = L"IPM.Note";

// Runs one operation in its own guard: a failed operation's text goes to the error text when
// there is one; any other exception is swallowed. True when the operation went through.
template <typename Step>
bool Guard(std::wstring* errorText, Step&& step) {
    try {
        step();
        return true;
    } catch (const platform::DispatchException& error) {
        if (errorText != nullptr) *errorText = CRdoStoreHelper::FormatDispatchException(error);
    } catch (...) {
    }
    return false;
}

std::wstring TrimLeft(const std::wstring& text) {
    std::size_t start = 0;
    while (start < text.size() && platform::IsBlank(text[start])) ++start;
    return text.substr(start);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

CRdoStoreHelper::~CRdoStoreHelper() {
    ReleaseDriver(m_items);
    ReleaseDriver(m_targetFolder);
}

bool CRdoStoreHelper::TakeItemList() {
    if (m_items.IsEmpty()) Guard(nullptr, [&] { m_items.AttachDispatch(m_targetFolder.GetItems()); });
    return !m_items.IsEmpty();
}

bool CRdoStoreHelper::ImportItem(CRdoMailDriver& message, std::wstring& errorText, int) {
    if (message.IsEmpty() || m_targetFolder.IsEmpty()) return false;
    if (ImportItemAsPost(message, errorText)) return true;
    return ImportItemFromFile(message, errorText);
}

bool CRdoStoreHelper::ImportItemAsPost(CRdoMailDriver& message, std::wstring& errorText) {
    if (m_items.IsEmpty()) Guard(&errorText, [&] { m_items.AttachDispatch(m_targetFolder.GetItems()); });
    if (m_items.IsEmpty()) return false;
    CRdoMailDriver post;
    Guard(&errorText, [&] { post.AttachDispatch(m_items.Add(Variant(kPostClass))); });
    if (post.IsEmpty()) return false;
    const bool copied = Guard(&errorText, [&] { message.CopyTo(Variant(post.Object())); });
    if (copied) Guard(&errorText, [&] { post.Save(); });  // a failed save only leaves its text
    ReleaseDriver(post);
    return copied;
}

bool CRdoStoreHelper::SaveItemToTempFile(CRdoMailDriver& message, std::wstring& path, int& saveAsType) {
    if (message.IsEmpty() || m_targetFolder.IsEmpty()) return false;
    path = platform::JoinPath(platform::TempFolder(), NewGuidText() + L".msg");
    for (const int type : {id::kSaveAsMsgUnicode, id::kSaveAsMsg, id::kSaveAsRfc822}) {
        if (type == id::kSaveAsRfc822) path += L".eml";
        if (Guard(nullptr, [&] { message.SaveAs(path, Variant(std::int32_t{type})); })) {
            saveAsType = type;
            return true;
        }
    }
    return false;
}

bool CRdoStoreHelper::ImportItemFromFile(CRdoMailDriver& message, std::wstring& errorText) {
    std::wstring path;
    int saveAsType = 0;
    if (!SaveItemToTempFile(message, path, saveAsType)) {
        DeleteTempFile(path);
        return false;
    }
    if (platform::PathExists(path)) {
        CRdoSessionDriver session;
        Guard(&errorText, [&] { session.AttachDispatch(m_targetFolder.GetSession()); });
        CRdoMailDriver opened;
        if (!session.IsEmpty())
            Guard(&errorText, [&] { opened.AttachDispatch(session.GetMessageFromFile(path, false)); });
        ReleaseDriver(session);
        const bool copied =
            !opened.IsEmpty() && Guard(&errorText, [&] { opened.CopyTo(Variant(m_targetFolder.Object())); });
        ReleaseDriver(opened);
        if (copied) {
            DeleteTempFile(path);
            return true;
        }
    }
    if (m_items.IsEmpty()) Guard(&errorText, [&] { m_items.AttachDispatch(m_targetFolder.GetItems()); });
    CRdoMailDriver item;
    if (!m_items.IsEmpty()) Guard(&errorText, [&] { item.AttachDispatch(m_items.Add(Variant(L""))); });
    const bool imported = !item.IsEmpty() &&
                          Guard(&errorText, [&] { item.Import(path, Variant(std::int32_t{saveAsType})); }) &&
                          Guard(&errorText, [&] { item.Save(); });
    ReleaseDriver(item);
    DeleteTempFile(path);
    return imported;
}

void CRdoStoreHelper::OpenFolderPath(std::wstring folderPath, std::wstring classPath,
                                     const std::wstring& separator, CRdoFoldersDriver& startFolders) {
    m_texts[0].clear();
    const int levels = CountOccurrences(folderPath, separator);
    if (levels == 0) return;
    CRdoFoldersDriver current(startFolders.Object());
    for (int level = 0; level < levels; ++level) {
        const std::size_t end = folderPath.find(separator);
        if (end == std::wstring::npos) break;
        const std::wstring name = folderPath.substr(0, end);
        folderPath.erase(0, end + separator.size());
        if (name.empty()) break;
        std::wstring itemClass = kNoteClass;
        if (const std::size_t classEnd = classPath.find(separator); classEnd != std::wstring::npos) {
            itemClass = ReplaceAll(classPath.substr(0, classEnd), L"IPF.", L"IPM.");
            classPath.erase(0, classEnd + separator.size());
        }
        if (FindChildFolderByIndex(name, current)) {
            CRdoFoldersDriver below = FindChildFolder(name, current);
            ReleaseDriver(current);
            current = std::move(below);
            continue;
        }
        if (!m_createMissingFolders) break;
        CRdoFoldersDriver below = AddChildFolder(
            name, current, GetContainerClass(itemClass.empty() ? kNoteClass : itemClass), m_texts[0]);
        ReleaseDriver(current);
        if (below.IsEmpty()) break;
        current = std::move(below);
    }
    ReleaseDriver(current);
}

bool CRdoStoreHelper::FindChildFolderByIndex(const std::wstring& name, CRdoFoldersDriver& folders) {
    if (m_outlookMajorVersion == 0) {
        std::wstring version;
        GetOutlookMajorVersion(version);
    }
    std::wstring wanted = platform::Trim(name);
    if (wanted.empty()) wanted = L"SCUnknown";
    wanted = platform::ToLower(wanted);
    std::int32_t count = 0;
    Guard(nullptr, [&] { count = CRdoCollectionDriver(folders.Object()).GetCount(); });
    for (std::int32_t index = 1; index <= count; ++index) {
        std::wstring folderName;
        const bool read = Guard(nullptr, [&] {
            CRdoFolderDriver folder(folders.GetItem(Variant(index)));
            folderName = folder.GetDefaultName();
        });
        if (read && platform::ToLower(platform::Trim(folderName)) == wanted) return true;
    }
    return false;
}

CRdoFoldersDriver CRdoStoreHelper::FindChildFolder(const std::wstring& name, CRdoFoldersDriver& folders) {
    std::wstring wanted = platform::Trim(name).empty() ? std::wstring(L"Unknown") : name;
    wanted = platform::ToUpper(TrimLeft(wanted));
    ReleaseDriver(m_targetFolder);
    ReleaseDriver(m_items);
    Guard(nullptr, [&] { m_targetFolder.AttachDispatch(folders.GetFirst()); });
    while (!m_targetFolder.IsEmpty()) {
        std::wstring folderName;
        Guard(nullptr, [&] { folderName = m_targetFolder.GetDefaultName(); });
        if (platform::ToUpper(folderName) == wanted) {
            CRdoFoldersDriver below;
            Guard(nullptr, [&] { below.AttachDispatch(m_targetFolder.GetFolders()); });
            return below;
        }
        platform::DispatchPtr next;
        Guard(nullptr, [&] { next = folders.GetNext(); });
        m_targetFolder.AttachDispatch(std::move(next));
    }
    return {};
}

CRdoFoldersDriver CRdoStoreHelper::AddChildFolder(const std::wstring& name, CRdoFoldersDriver& folders,
                                                  const std::wstring& containerClass,
                                                  std::wstring& errorText) {
    std::wstring wanted = platform::Trim(name).empty() ? std::wstring(L"Unknown") : name;
    wanted = TrimLeft(wanted);
    if (folders.IsEmpty() || wanted.empty()) return {};
    ReleaseDriver(m_targetFolder);
    ReleaseDriver(m_items);
    Guard(&errorText, [&] { m_targetFolder.AttachDispatch(folders.Add(wanted, Variant(containerClass))); });
    CRdoFoldersDriver below;
    if (!m_targetFolder.IsEmpty()) {
        Guard(&errorText, [&] { CRdoMailDriver(m_targetFolder.Object()).Save(); });
        Guard(&errorText, [&] { below.AttachDispatch(m_targetFolder.GetFolders()); });
    }
    ReleaseDriver(folders);
    return below;
}

void CRdoStoreHelper::SetTargetFolder(CRdoFolderDriver& folder) {
    // The cached item list belongs to the folder it was taken from: it goes with it.
    ReleaseDriver(m_items);
    if (folder.IsEmpty()) {
        ReleaseDriver(m_targetFolder);
        return;
    }
    m_targetFolder.AttachDispatch(folder.Object());
}

int CRdoStoreHelper::GetOutlookMajorVersion(std::wstring& versionText) {
    if (versionText.empty()) {
        if (m_versionText.empty()) {
            CRdoSessionDriver session;
            std::wstring error;
            if (session.CreateDispatch(kMailSessionClass, error))
                Guard(nullptr, [&] { m_versionText = session.GetOutlookVersion(); });
            ReleaseDriver(session);
        }
        versionText = m_versionText;
    }
    if (versionText.empty()) return 0;
    const std::size_t dot = versionText.find(L'.');
    if (dot == std::wstring::npos) return 0;
    int major = 0;
    for (std::size_t i = 0; i < dot && i < 50 && std::iswdigit(static_cast<wint_t>(versionText[i])); ++i)
        major = major * 10 + (versionText[i] - L'0');
    m_outlookMajorVersion = major;
    return major;
}

std::wstring CRdoStoreHelper::GetContainerClass(const std::wstring& itemClass) {
    const std::wstring upper = ReplaceAll(platform::ToUpper(itemClass), L"IPM.", L"IPF.");
    if (upper == L"IPF.ACTIVITY" || upper == L"IPF.JOURNAL") return L"IPF.Journal";
    if (upper == L"IPF.STICKYNOTE") return L"IPF.StickyNote";
    if (upper == L"IPF.CONTACT") return L"IPF.Contact";
    if (upper == L"IPF.APPOINTMENT") return L"IPF.Appointment";
    if (upper == L"IPF.TASK") return L"IPF.Task";
    return L"IPF.Note";
}

std::wstring CRdoStoreHelper::GetCreateDispatchError(const std::wstring& creationError) {
    std::wstring text;
    for (const wchar_t c : creationError) {
        if (c != L'\r' && c != L'\n') text.push_back(c);
    }
    while (!text.empty() && text.back() == L'.') text.pop_back();
    return text + L". Please Verify outlook installed or not";
}

std::wstring CRdoStoreHelper::FormatDispatchException(const platform::DispatchException& error) {
    return error.Text();
}

void CRdoStoreHelper::ReleaseDriver(platform::DispatchDriver& driver) {
    Guard(nullptr, [&] { driver.ReleaseDispatch(); });
}

void CRdoStoreHelper::DeleteTempFile(const std::wstring& path) {
    if (!path.empty() && platform::PathExists(path)) platform::DeleteFileAt(path);
}

std::wstring CRdoStoreHelper::NewGuidText() { return platform::NewGuidText(); }

int CRdoStoreHelper::CountOccurrences(const std::wstring& text, const std::wstring& part) {
    if (text.empty() || part.empty()) return 0;
    int count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
