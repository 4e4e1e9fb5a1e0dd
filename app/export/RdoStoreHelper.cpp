// The common writer over the mail objects: imports into a copy of the target folder taken under
// the lock (so writer threads import side by side), the folder path walk that either reaches every
// level or leaves no target folder, and the small services of the export code.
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

CRdoStoreHelper::~CRdoStoreHelper() { ReleaseDriver(m_targetFolder); }

CRdoFolderDriver CRdoStoreHelper::CopyTargetFolder() {
    std::lock_guard guard(m_lock);
    return CRdoFolderDriver(m_targetFolder.Object());
}

bool CRdoStoreHelper::ImportItem(CRdoMailDriver& message, std::wstring& errorText, int) {
    CRdoFolderDriver folder = CopyTargetFolder();
    if (message.IsEmpty() || folder.IsEmpty()) return false;
    std::wstring postError;
    if (ImportAsPostInto(folder, message, postError)) return true;
    std::wstring fileError;
    if (ImportFromFileInto(folder, message, fileError)) return true;
    // The first way's reason is the one that tells what is wrong with the item.
    if (!postError.empty())
        errorText = postError;
    else if (!fileError.empty())
        errorText = fileError;
    return false;
}

bool CRdoStoreHelper::ImportItemAsPost(CRdoMailDriver& message, std::wstring& errorText) {
    CRdoFolderDriver folder = CopyTargetFolder();
    return !message.IsEmpty() && !folder.IsEmpty() && ImportAsPostInto(folder, message, errorText);
}

bool CRdoStoreHelper::ImportItemFromFile(CRdoMailDriver& message, std::wstring& errorText) {
    CRdoFolderDriver folder = CopyTargetFolder();
    return !message.IsEmpty() && !folder.IsEmpty() && ImportFromFileInto(folder, message, errorText);
}

bool CRdoStoreHelper::ImportAsPostInto(CRdoFolderDriver& folder, CRdoMailDriver& message,
                                       std::wstring& errorText) {
    CRdoItemsDriver items;
    Guard(&errorText, [&] { items.AttachDispatch(folder.GetItems()); });
    if (items.IsEmpty()) return false;
    CRdoMailDriver post;
    Guard(&errorText, [&] { post.AttachDispatch(items.Add(Variant(kPostClass))); });
    // A post that is never saved is not in the folder: a failed save fails the import.
    const bool imported = !post.IsEmpty() &&
                          Guard(&errorText, [&] { message.CopyTo(Variant(post.Object())); }) &&
                          Guard(&errorText, [&] { post.Save(); });
    ReleaseDriver(post);
    ReleaseDriver(items);
    return imported;
}

bool CRdoStoreHelper::SaveItemToTempFile(CRdoMailDriver& message, std::wstring& path, int& saveAsType) {
    if (message.IsEmpty() || CopyTargetFolder().IsEmpty()) return false;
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

bool CRdoStoreHelper::ImportFromFileInto(CRdoFolderDriver& folder, CRdoMailDriver& message,
                                         std::wstring& errorText) {
    std::wstring path;
    int saveAsType = 0;
    if (!SaveItemToTempFile(message, path, saveAsType)) {
        DeleteTempFile(path);
        return false;
    }
    if (platform::PathExists(path)) {
        CRdoSessionDriver session;
        Guard(&errorText, [&] { session.AttachDispatch(folder.GetSession()); });
        CRdoMailDriver opened;
        if (!session.IsEmpty())
            Guard(&errorText, [&] { opened.AttachDispatch(session.GetMessageFromFile(path, false)); });
        ReleaseDriver(session);
        const bool copied =
            !opened.IsEmpty() && Guard(&errorText, [&] { opened.CopyTo(Variant(folder.Object())); });
        ReleaseDriver(opened);
        if (copied) {
            DeleteTempFile(path);
            return true;
        }
    }
    CRdoItemsDriver items;
    Guard(&errorText, [&] { items.AttachDispatch(folder.GetItems()); });
    CRdoMailDriver item;
    if (!items.IsEmpty()) Guard(&errorText, [&] { item.AttachDispatch(items.Add(Variant(L""))); });
    const bool imported = !item.IsEmpty() &&
                          Guard(&errorText, [&] { item.Import(path, Variant(std::int32_t{saveAsType})); }) &&
                          Guard(&errorText, [&] { item.Save(); });
    ReleaseDriver(item);
    ReleaseDriver(items);
    DeleteTempFile(path);
    return imported;
}

bool CRdoStoreHelper::OpenFolderPath(std::wstring folderPath, std::wstring classPath,
                                     const std::wstring& separator, CRdoFoldersDriver& startFolders) {
    std::lock_guard guard(m_lock);
    m_texts[0].clear();
    ReleaseDriver(m_targetFolder);
    const int levels = CountOccurrences(folderPath, separator);
    if (levels == 0) m_texts[0] = L"The folder path names no folder.";
    CRdoFoldersDriver current(startFolders.Object());
    bool reached = levels > 0;
    for (int level = 0; level < levels && reached; ++level) {
        // Counted above, so each level has its separator.
        const std::size_t end = folderPath.find(separator);
        const std::wstring name = folderPath.substr(0, end);
        folderPath.erase(0, end + separator.size());
        std::wstring itemClass = kNoteClass;
        if (const std::size_t classEnd = classPath.find(separator); classEnd != std::wstring::npos) {
            itemClass = ReplaceAll(classPath.substr(0, classEnd), L"IPF.", L"IPM.");
            classPath.erase(0, classEnd + separator.size());
        }
        CRdoFoldersDriver below = EnterLevel(name, itemClass, current);
        ReleaseDriver(current);
        current = std::move(below);
        // The last level needs only its folder; the ones above it need the list to go on in.
        reached = !m_targetFolder.IsEmpty() && (level + 1 == levels || !current.IsEmpty());
        if (!reached && m_texts[0].empty())
            m_texts[0] = L"The folder could not be opened or created: " + name;
    }
    ReleaseDriver(current);
    if (!reached) ReleaseDriver(m_targetFolder);
    return reached;
}

CRdoFoldersDriver CRdoStoreHelper::EnterLevel(const std::wstring& name, const std::wstring& itemClass,
                                              CRdoFoldersDriver& current) {
    if (name.empty()) {
        ReleaseDriver(m_targetFolder);
        m_texts[0] = L"A folder of the path has no name.";
        return {};
    }
    if (FindChildFolderByIndex(name, current)) return FindChildFolderLocked(name, current);
    if (!m_createMissingFolders) {
        ReleaseDriver(m_targetFolder);
        return {};
    }
    return AddChildFolderLocked(name, current, GetContainerClass(itemClass.empty() ? kNoteClass : itemClass),
                                m_texts[0]);
}

std::wstring CRdoStoreHelper::NormalizeFolderName(const std::wstring& name) {
    return platform::ToLower(platform::Trim(name));
}

bool CRdoStoreHelper::FindChildFolderByIndex(const std::wstring& name, CRdoFoldersDriver& folders) {
    if (m_outlookMajorVersion == 0) {
        std::wstring version;
        GetOutlookMajorVersion(version);
    }
    std::wstring wanted = NormalizeFolderName(name);
    if (wanted.empty()) wanted = NormalizeFolderName(L"SCUnknown");
    std::int32_t count = 0;
    Guard(nullptr, [&] { count = CRdoCollectionDriver(folders.Object()).GetCount(); });
    for (std::int32_t index = 1; index <= count; ++index) {
        std::wstring folderName;
        const bool read = Guard(nullptr, [&] {
            CRdoFolderDriver folder(folders.GetItem(Variant(index)));
            folderName = folder.GetDefaultName();
        });
        if (read && NormalizeFolderName(folderName) == wanted) return true;
    }
    return false;
}

CRdoFoldersDriver CRdoStoreHelper::FindChildFolder(const std::wstring& name, CRdoFoldersDriver& folders) {
    std::lock_guard guard(m_lock);
    return FindChildFolderLocked(name, folders);
}

CRdoFoldersDriver CRdoStoreHelper::FindChildFolderLocked(const std::wstring& name,
                                                         CRdoFoldersDriver& folders) {
    std::wstring wanted = NormalizeFolderName(name);
    if (wanted.empty()) wanted = NormalizeFolderName(L"Unknown");
    ReleaseDriver(m_targetFolder);
    Guard(nullptr, [&] { m_targetFolder.AttachDispatch(folders.GetFirst()); });
    while (!m_targetFolder.IsEmpty()) {
        std::wstring folderName;
        Guard(nullptr, [&] { folderName = m_targetFolder.GetDefaultName(); });
        if (NormalizeFolderName(folderName) == wanted) {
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
    std::lock_guard guard(m_lock);
    return AddChildFolderLocked(name, folders, containerClass, errorText);
}

CRdoFoldersDriver CRdoStoreHelper::AddChildFolderLocked(const std::wstring& name, CRdoFoldersDriver& folders,
                                                        const std::wstring& containerClass,
                                                        std::wstring& errorText) {
    std::wstring wanted = platform::Trim(name).empty() ? std::wstring(L"Unknown") : name;
    wanted = TrimLeft(wanted);
    ReleaseDriver(m_targetFolder);
    if (folders.IsEmpty() || wanted.empty()) return {};
    Guard(&errorText, [&] { m_targetFolder.AttachDispatch(folders.Add(wanted, Variant(containerClass))); });
    CRdoFoldersDriver below;
    if (!m_targetFolder.IsEmpty()) {
        // A folder whose save failed may not exist at all: it is not a level reached.
        if (Guard(&errorText, [&] { CRdoMailDriver(m_targetFolder.Object()).Save(); }))
            Guard(&errorText, [&] { below.AttachDispatch(m_targetFolder.GetFolders()); });
        else
            ReleaseDriver(m_targetFolder);
    }
    ReleaseDriver(folders);
    return below;
}

void CRdoStoreHelper::SetTargetFolder(CRdoFolderDriver& folder) {
    std::lock_guard guard(m_lock);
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
