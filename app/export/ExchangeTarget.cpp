// The live export's target: the log-ons (profile, live or hosted mailbox, Office 365), the store
// the export mode names (the public folders and the archive are known by their store kind only,
// never by a display name, and never replaced by the mailbox), the target root below which
// folder paths are opened, and the mail profiles. Each call to the mail objects stands in its own
// guard: a kept failure leaves its text in the caller's error text, a dropped one is forgotten.
#include "app/export/ExchangeTarget.h"

#include "MailDll/MailExports.h"
#include "app/model/FolderPath.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace {

namespace id = maildispatch;
using platform::Variant;

// The log-on's arguments besides the profile: no password, show the log-on dialog when one is
// needed, a new session, and no mail delivery.
constexpr std::int32_t kShowDialog = 1, kNewSession = 1, kNoMail = 1;
// Stores are opened online and with the best access the user has.
constexpr std::int32_t kStoreOpenFlags = 0x110;
// The public-folder look-up of the session: the kind of folder asked for and its open flags.
constexpr std::int32_t kPublicFolderLookup = 14, kPublicFolderFlags = 0xB1;
// The archive look-up of the default store, tried with these open flags in turn (the second
// adds opening online).
constexpr std::int32_t kArchiveLookup = 12;
constexpr std::int32_t kArchiveFlags[] = {0xB1, 0x1B1, 0xB1};

const wchar_t kNoArchiveText[] = L"This mailbox has no archive.";
const wchar_t kNoPublicFoldersText[] = L"No public folders were found for this mailbox.";
const wchar_t kNoFolderText[] = L"Problem to access Folder";
const wchar_t kFolderErrorText[] = L"Error found in getting \"<<>>\" Folder from target Error: <<Error>>";

Variant WindowArgument(platform::WindowHandle window) {
    return Variant(static_cast<std::int32_t>(static_cast<std::uint64_t>(window)));
}

bool IsPublicFolderMode(int mode) {
    return mode == EXPORT_LIVE_PUBLIC_FOLDER || mode == EXPORT_O365_PUBLIC_FOLDER;
}
bool IsArchiveMode(int mode) { return mode == EXPORT_LIVE_ARCHIVE || mode == EXPORT_O365_ARCHIVE; }

// The store's kind; 0 when it can't be read (kept).
std::int32_t StoreKind(CRdoStoreDriver& store, std::wstring& errorText) {
    std::int32_t kind = 0;
    Guard(&errorText, [&] { kind = store.GetStoreKind(); });
    return kind;
}

// The folder path as the failure text shows it: tokens as "/", without trailing "/".
std::wstring ShownFolderPath(const std::wstring& folderPath) {
    std::wstring shown = DisplayFolderPath(folderPath);
    while (!shown.empty() && shown.back() == L'/') shown.pop_back();
    return shown;
}

std::wstring FolderErrorText(const std::wstring& folderPath, const std::wstring& reason) {
    std::wstring text = kFolderErrorText;
    text.replace(text.find(L"<<>>"), 4, ShownFolderPath(folderPath));
    text.replace(text.find(L"<<Error>>"), 9, reason);
    return text;
}

}  // namespace

CExchangeTarget::~CExchangeTarget() { Logoff(); }

bool CExchangeTarget::StartSession(std::wstring& errorText, platform::WindowHandle window, bool setWindow) {
    Logoff();
    std::wstring creationError;
    if (!m_session.CreateDispatch(kMailSessionProgId, creationError)) {
        errorText = GetCreateDispatchError(creationError);
        return false;
    }
    if (setWindow) Guard(nullptr, [&] { m_session.SetParentWindow(WindowArgument(window)); });
    if (!m_caFile.empty()) Guard(nullptr, [&] { m_session.SetCaFile(m_caFile); });
    return true;
}

bool CExchangeTarget::LogonProfile(const std::wstring& profileName, std::wstring& errorText,
                                   platform::WindowHandle window, const std::wstring& password) {
    if (!StartSession(errorText, window)) return false;
    Guard(nullptr, [&] { m_session.SetOption30(true); });
    Guard(&errorText, [&] {
        m_session.Logon(Variant(profileName), Variant(password), Variant(kShowDialog), Variant(kNewSession),
                        WindowArgument(window), Variant(kNoMail));
        ApplySessionOptions(window);
        if (OpenTargetStore(window, errorText)) FindTargetRoot(errorText);
    });
    return HasTargetRoot();
}

bool CExchangeTarget::LogonExchangeMailbox(const std::wstring& serverName, const std::wstring& mailboxName,
                                           std::wstring& errorText, platform::WindowHandle window) {
    if (serverName.empty() || mailboxName.empty()) return false;
    if (!StartSession(errorText, window)) return false;
    Guard(nullptr, [&] { m_session.SetOption30(true); });
    Guard(&errorText, [&] {
        m_session.LogonExchangeMailbox(mailboxName, serverName);
        ApplySessionOptions(window);
        if (OpenTargetStore(window, errorText)) FindTargetRoot(errorText);
    });
    return HasTargetRoot();
}

bool CExchangeTarget::LogonHostedMailbox(const std::wstring& exchangeName, const std::wstring& emailAddress,
                                         const std::wstring& password, std::wstring& errorText,
                                         platform::WindowHandle window) {
    if (exchangeName.empty() || emailAddress.empty() || password.empty()) return false;
    if (!StartSession(errorText, window)) return false;
    Guard(nullptr, [&] { m_session.SetOption44(false); });
    Guard(nullptr, [&] { m_session.SetOption30(true); });
    Guard(&errorText, [&] {
        // The address is both the mailbox and the user; the server is the page's exchange name.
        m_session.LogonHostedExchangeMailbox(emailAddress, emailAddress, password, exchangeName);
        ApplySessionOptions(window);
        if (OpenTargetStore(window, errorText)) FindTargetRoot(errorText);
    });
    return HasTargetRoot();
}

bool CExchangeTarget::LogonOffice365(const std::wstring& userName, const std::wstring& password,
                                     std::wstring& errorText, platform::WindowHandle window) {
    // The cloud sign-in needs no password.
    if (userName.empty()) return false;
    return StartOffice365Session(errorText, window) &&
           LogonOffice365Session(userName, password, errorText, window);
}

bool CExchangeTarget::StartOffice365Session(std::wstring& errorText, platform::WindowHandle window) {
    if (!StartSession(errorText, window)) return false;
    Guard(nullptr, [&] { m_session.SetOption44(false); });
    Guard(nullptr, [&] { m_session.SetCloudSettings(m_cloud); });
    Guard(nullptr, [&] { m_session.SetCloudSignIn(true); });
    return true;
}

bool CExchangeTarget::LogonOffice365Session(const std::wstring& userName, const std::wstring& password,
                                            std::wstring& errorText, platform::WindowHandle window) {
    if (m_session.IsEmpty() || userName.empty()) return false;
    const bool loggedOn =
        Guard(&errorText, [&] { m_session.LogonHostedExchangeMailbox(userName, userName, password); });
    Guard(nullptr, [&] { m_session.SetOption2D(false); });
    Guard(nullptr, [&] { m_session.SetOption29(false); });
    Guard(nullptr, [&] { m_session.SetParentWindow(WindowArgument(window)); });
    // The store of the mode is opened first, as by the other log-ons, so that the public-folder
    // and archive modes reach their own store or fail, never the mailbox.
    if (loggedOn && OpenTargetStore(window, errorText)) FindTargetRoot(errorText);
    return HasTargetRoot();
}

std::wstring CExchangeTarget::SignInPrompt() {
    std::wstring prompt;
    if (!m_session.IsEmpty()) Guard(nullptr, [&] { prompt = m_session.GetSignInPrompt(); });
    return prompt;
}

void CExchangeTarget::CancelSignIn() {
    if (!m_session.IsEmpty()) Guard(nullptr, [&] { m_session.CancelSignIn(); });
}

void CExchangeTarget::Logoff() {
    ReleaseDriver(m_targetRoot);
    ReleaseDriver(m_mailboxStore);
    ReleaseDriver(m_defaultStore);
    ReleaseDriver(m_publicFolderStore);
    ReleaseDriver(m_archiveStore);
    if (m_session.IsEmpty()) return;
    Guard(nullptr, [&] {
        if (m_session.GetLoggedOn()) m_session.Logoff();
    });
    ReleaseDriver(m_session);
}

void CExchangeTarget::ApplySessionOptions(platform::WindowHandle window) {
    if (m_session.IsEmpty()) return;
    Guard(nullptr, [&] { m_session.SetOption2D(false); });
    Guard(nullptr, [&] { m_session.SetOption29(false); });
    Guard(nullptr, [&] { m_session.SetParentWindow(WindowArgument(window)); });
    if (m_mailboxName.empty()) ReadMailboxName();
}

void CExchangeTarget::ReadMailboxName() {
    if (m_session.IsEmpty() || !m_mailboxName.empty()) return;
    if (m_mailboxStore.IsEmpty()) {
        Guard(nullptr, [&] {
            CRdoStoresDriver stores(m_session.GetStores());
            m_mailboxStore.AttachDispatch(stores.GetDefaultStore());
        });
    }
    m_mailboxName.clear();
    if (!m_mailboxStore.IsEmpty()) Guard(nullptr, [&] { m_mailboxName = m_mailboxStore.GetName(); });
}

bool CExchangeTarget::OpenTargetStore(platform::WindowHandle window, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    switch (m_exportMode) {
        case 0:
            return OpenDefaultStore(window, errorText);
        case EXPORT_LIVE_PUBLIC_FOLDER:
        case EXPORT_O365_PUBLIC_FOLDER:
            return OpenPublicFolderStore(window, errorText);
        case EXPORT_LIVE_ARCHIVE:
        case EXPORT_O365_ARCHIVE:
            return OpenArchiveStore(window, errorText);
        default:
            return OpenMailboxStore(window, errorText);
    }
}

bool CExchangeTarget::OpenDefaultStore(platform::WindowHandle, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    if (m_defaultStore.IsEmpty()) {
        Guard(&errorText, [&] {
            CRdoStoresDriver stores(m_session.GetStores());
            m_defaultStore.AttachDispatch(stores.GetDefaultStore());
        });
    }
    if (m_defaultStore.IsEmpty()) return false;
    const bool named = Guard(&errorText, [&] { m_mailboxName = m_defaultStore.GetName(); });
    Guard(nullptr, [&] { m_defaultStore.Invoke60040001(); });
    return named;
}

bool CExchangeTarget::OpenMailboxStore(platform::WindowHandle, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    if (m_mailboxStore.IsEmpty()) {
        Guard(&errorText, [&] {
            CRdoStoresDriver stores(m_session.GetStores());
            m_mailboxStore.AttachDispatch(stores.GetDefaultStore());
        });
    }
    if (m_mailboxStore.IsEmpty()) return false;
    return Guard(&errorText, [&] { m_mailboxName = m_mailboxStore.GetName(); });
}

bool CExchangeTarget::OpenPublicFolderStore(platform::WindowHandle window, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    SelectStores(window, errorText);
    if (m_publicFolderStore.IsEmpty()) {
        // The session's own look-up; its answer counts only when it is a public-folder store.
        CRdoItemsDriver table;
        Guard(&errorText, [&] { table.AttachDispatch(CRdoItemsDriver(m_session.Object()).GetTable()); });
        if (!table.IsEmpty()) {
            CRdoStoreDriver found;
            Guard(&errorText, [&] {
                found.AttachDispatch(
                    m_session.GetFolderFor(Variant(table.Object()), kPublicFolderLookup, kPublicFolderFlags));
            });
            if (!found.IsEmpty() && StoreKind(found, errorText) == id::kStoreKindPublicFolders)
                m_publicFolderStore.AttachDispatch(found.DetachDispatch());
            ReleaseDriver(found);
        }
        ReleaseDriver(table);
    }
    if (m_publicFolderStore.IsEmpty()) {
        if (errorText.empty()) errorText = kNoPublicFoldersText;
        return false;
    }
    std::wstring name;
    Guard(&errorText, [&] { name = m_publicFolderStore.GetName(); });
    return !name.empty();
}

bool CExchangeTarget::OpenArchiveStore(platform::WindowHandle window, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    CRdoStoreDriver defaultStore;
    Guard(&errorText, [&] {
        CRdoStoresDriver stores(m_session.GetStores());
        defaultStore.AttachDispatch(stores.GetDefaultStore());
    });
    if (defaultStore.IsEmpty()) return false;
    CRdoItemsDriver table;
    Guard(&errorText, [&] { table.AttachDispatch(CRdoItemsDriver(m_session.Object()).GetTable()); });
    if (table.IsEmpty()) {
        ReleaseDriver(defaultStore);
        return false;
    }
    // The default store's look-up; an answer counts only when it is an archive store.
    for (const std::int32_t flags : kArchiveFlags) {
        if (!m_archiveStore.IsEmpty()) break;
        CRdoStoreDriver found;
        Guard(&errorText, [&] {
            found.AttachDispatch(
                CRdoSessionDriver(defaultStore.Object())
                    .GetFolder11(Variant(table.Object()), Variant(kArchiveLookup), Variant(flags)));
        });
        if (!found.IsEmpty() && StoreKind(found, errorText) == id::kStoreKindArchive)
            m_archiveStore.AttachDispatch(found.DetachDispatch());
        ReleaseDriver(found);
    }
    ReleaseDriver(table);
    ReleaseDriver(defaultStore);
    if (m_archiveStore.IsEmpty()) SelectStores(window, errorText);
    if (m_archiveStore.IsEmpty()) {
        if (errorText.empty()) errorText = kNoArchiveText;
        return false;
    }
    std::wstring name;
    Guard(&errorText, [&] { name = m_archiveStore.GetName(); });
    return !name.empty();
}

bool CExchangeTarget::SelectStores(platform::WindowHandle, std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return false;
    CRdoStoresDriver stores;
    Guard(&errorText, [&] { stores.AttachDispatch(m_session.GetStores()); });
    if (stores.IsEmpty()) return false;
    std::int32_t count = 0;
    Guard(&errorText, [&] { count = stores.GetCount(); });
    // The public folders and the archive are told by their store kind alone: a mailbox named
    // like an archive is not one.
    std::int32_t wantedKind = 0;
    CRdoStoreDriver* chosen = nullptr;
    if (IsPublicFolderMode(m_exportMode)) {
        wantedKind = id::kStoreKindPublicFolders;
        chosen = &m_publicFolderStore;
    } else if (IsArchiveMode(m_exportMode)) {
        wantedKind = id::kStoreKindArchive;
        chosen = &m_archiveStore;
    }
    for (std::int32_t index = 1; index <= count && chosen != nullptr; ++index) {
        CRdoStoreDriver store;
        Guard(&errorText,
              [&] { store.AttachDispatch(stores.GetItem(Variant(index), Variant(kStoreOpenFlags))); });
        if (store.IsEmpty()) continue;
        const std::int32_t kind = StoreKind(store, errorText);
        ReleaseDriver(store);
        if (kind != wantedKind) continue;
        Guard(&errorText,
              [&] { chosen->AttachDispatch(stores.GetItem(Variant(index), Variant(kStoreOpenFlags))); });
        break;
    }
    ReleaseDriver(stores);
    return true;
}

namespace {

// The store's root folder: the first root property, else the second; `clearBetween` empties the
// error text before the second try.
void TakeStoreRoot(CRdoStoreDriver& store, CRdoFolderDriver& root, std::wstring& errorText,
                   bool clearBetween) {
    Guard(&errorText, [&] { root.AttachDispatch(store.GetRootFolder68()); });
    if (!root.IsEmpty()) return;
    if (clearBetween) errorText.clear();
    Guard(&errorText, [&] { root.AttachDispatch(store.GetRootFolder67()); });
}

// The public folders' target: the top folder with the longest name replaces the root (whose
// folders are asked); the root stays when it has none.
void TakeLongestNamedFolder(CRdoFolderDriver& root, std::wstring& errorText) {
    CRdoFoldersDriver folders;
    Guard(&errorText, [&] { folders.AttachDispatch(root.GetFolders()); });
    if (folders.IsEmpty()) return;
    std::int32_t count = 0;
    Guard(&errorText, [&] { count = CRdoCollectionDriver(folders.Object()).GetCount(); });
    // A later name must be strictly longer: of equally long names the first wins.
    std::int32_t longest = 0;
    std::size_t longestLength = 0;
    for (std::int32_t index = 1; index <= count; ++index) {
        std::wstring name;
        Guard(&errorText, [&] { name = CRdoFolderDriver(folders.GetItem(Variant(index))).GetDefaultName(); });
        if (name.size() > longestLength) {
            longest = index;
            longestLength = name.size();
        }
    }
    if (longest > 0) {
        CRdoStoreHelper::ReleaseDriver(root);
        Guard(&errorText, [&] { root.AttachDispatch(folders.GetItem(Variant(longest))); });
    }
    CRdoStoreHelper::ReleaseDriver(folders);
}

}  // namespace

void CExchangeTarget::FindTargetRoot(std::wstring& errorText) {
    if (m_session.IsEmpty() || HasTargetRoot()) return;
    if (m_mailboxName.empty()) ReadMailboxName();
    if (m_exportMode == 0 && !m_defaultStore.IsEmpty()) {
        TakeStoreRoot(m_defaultStore, m_targetRoot, errorText, true);
    } else if (IsPublicFolderMode(m_exportMode)) {
        // The public folders or nothing: the mailbox is never taken in their place.
        if (m_publicFolderStore.IsEmpty()) {
            if (errorText.empty()) errorText = kNoPublicFoldersText;
            return;
        }
        TakeStoreRoot(m_publicFolderStore, m_targetRoot, errorText, false);
        if (!m_targetRoot.IsEmpty()) TakeLongestNamedFolder(m_targetRoot, errorText);
    } else if (IsArchiveMode(m_exportMode)) {
        if (m_archiveStore.IsEmpty()) {
            if (errorText.empty()) errorText = kNoArchiveText;
            return;
        }
        TakeStoreRoot(m_archiveStore, m_targetRoot, errorText, false);
    } else if (!m_mailboxStore.IsEmpty()) {
        TakeStoreRoot(m_mailboxStore, m_targetRoot, errorText, true);
    }
}

bool CExchangeTarget::OpenTargetFolderPath(const std::wstring& folderPath, const std::wstring& classPath,
                                           std::wstring& errorText) {
    if (folderPath.empty()) return false;
    // The text tells only this walk's failure: one left by an earlier call must not fail it.
    errorText.clear();
    FindTargetRoot(errorText);
    if (!HasTargetRoot()) return false;
    const std::wstring token(FolderPathSeparator);
    bool reached = false;
    bool formatted = false;
    if (folderPath == m_mailboxName + token) {
        m_targetHelper.SetTargetFolder(m_targetRoot);
        reached = true;
    } else {
        CRdoFolderDriver none;
        m_targetHelper.SetTargetFolder(none);
        CRdoFoldersDriver folders;
        Guard(&errorText, [&] { folders.AttachDispatch(m_targetRoot.GetFolders()); });
        if (!folders.IsEmpty()) {
            // A walk that stops short leaves no target folder, so nothing is filed into an ancestor.
            reached = m_targetHelper.OpenFolderPath(folderPath, classPath, token, folders);
            errorText = platform::Trim(m_targetHelper.FolderError());
            if (!errorText.empty()) {
                errorText = FolderErrorText(folderPath, errorText);
                formatted = true;
            }
            ReleaseDriver(folders);
        }
    }
    if (!reached && errorText.empty()) errorText = kNoFolderText;
    if (errorText.empty()) return true;
    if (!formatted) errorText = FolderErrorText(folderPath, errorText);
    CRdoFolderDriver none;
    m_targetHelper.SetTargetFolder(none);
    return false;
}

bool CExchangeTarget::GetProfileNames(std::list<std::wstring>& names, std::wstring& defaultName,
                                      std::wstring& errorText) {
    if (!StartSession(errorText, platform::WindowHandle::Null, false)) return false;
    CRdoProfileNamesDriver profiles;
    Guard(nullptr, [&] { profiles.AttachDispatch(m_session.GetProfileNames()); });
    std::int32_t count = 0;
    if (!profiles.IsEmpty()) Guard(nullptr, [&] { count = profiles.GetCount(); });
    for (std::int32_t index = 1; index <= count; ++index) {
        std::wstring name;
        Guard(nullptr, [&] { name = profiles.GetItem(index); });
        if (!name.empty()) names.push_back(name);
    }
    if (!profiles.IsEmpty()) Guard(nullptr, [&] { defaultName = profiles.GetDefaultProfileName(); });
    ReleaseDriver(profiles);
    Logoff();
    return true;
}
