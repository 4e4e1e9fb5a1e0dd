// Stores of live mailboxes: the log-ons to a saved account (its password from the token store), to
// a mailbox by server and to Office 365 (whose device code the session shows while it waits),
// the folder lists of a live folder (the server's folders, and new ones made there), messages
// stored in a live folder, and the back-ends' connections closed when the session logs off. All
// network I/O runs without the session's lock held, so writer threads don't wait on each other.
#include <algorithm>
#include <optional>
#include <vector>

#include "MailDll/live/AccountList.h"
#include "MailDll/live/LiveOpeners.h"
#include "MailDll/objects/LiveOpenersOfObjects.h"
#include "MailDll/objects/MailObjects.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

std::wstring Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// Just the texts "none" and "starttls", in lower case, weaken the choice. Everything else, an
// empty or unknown text included, falls through to Tls, so a mistyped setting ends in an encrypted
// connection and not in a plain one.
live::ImapSecurity SecurityOf(const std::string& security) {
    if (security == "none") return live::ImapSecurity::None;
    if (security == "starttls") return live::ImapSecurity::StartTls;
    return live::ImapSecurity::Tls;
}

// Compares the names exactly, case included, in UTF-8 as the account list holds them. Gives a copy
// of the account, so the caller doesn't depend on the list, which ends with this call.
live::Account FindAccount(const std::wstring& profile) {
    const live::AccountList list = live::ReadAccounts();
    const std::string name = platform::Utf8FromWide(profile);
    const auto found = std::find_if(list.accounts.begin(), list.accounts.end(),
                                    [&](const live::Account& account) { return account.name == name; });
    if (found != list.accounts.end()) return *found;
    // The list's read error counts only when the name wasn't found: an account that could be read
    // is used even if the list reports an error. Without this order a failed read would be
    // reported as a missing profile.
    if (!list.error.empty()) throw DispatchException(Wide(list.error));
    throw DispatchException(L"There is no mail profile named " + profile + L".");
}

std::string Narrow(const std::wstring& text) { return platform::Utf8FromWide(text); }

// Returns a copy made under the lock, so that callers can use the path during network calls
// without holding it. The caller must not hold the lock: a std::mutex can't be taken twice by one
// thread.
std::wstring SessionCaFile(const Session& session) {
    std::lock_guard guard(session->lock);
    return session->caFile;
}

// The CA file of the session, else of the account.
std::string CaFileOf(const std::wstring& sessionCaFile, const std::string& accountCaFile) {
    return sessionCaFile.empty() ? accountCaFile : Narrow(sessionCaFile);
}

// Signs in to Office 365 as the user with the session's cloud settings, telling the session the
// device code while it waits (only when `prompting`), and remembers why EWS could not be reached.
std::vector<std::shared_ptr<live::LiveBackend>> OpenCloud(const Session& session, const std::string& user,
                                                          const std::string& accountCaFile, bool prompting) {
    live::CloudSettings settings;
    {
        // The settings are copied under the lock and the sign-in works on the copy, since it may
        // wait long for the user. The account's CA file comes in here, in the copy, and leaves the
        // session's own cloud settings as they were. A prompt left from an earlier sign-in goes at
        // the same time.
        std::lock_guard guard(session->lock);
        settings = session->cloud;
        settings.caFile = CaFileOf(session->caFile, accountCaFile);
        session->signInPrompt.clear();
    }
    // Reset before the sign-in starts, or a cancel meant for an earlier one would stop this one at
    // once. The opener gets the atomic itself and not its present value, so another thread can set
    // it during the wait.
    session->cancelSignIn = false;
    live::OAuthDeviceFlow::Prompt prompt;
    if (prompting) {
        // Runs while the opener waits and takes the lock itself, which is one reason why OpenCloud
        // must be called without it. The text has three lines: the code ABC with 900 seconds to go
        // gives "ABC", the address and "900". When not prompting, `prompt` stays as default-made
        // and no code reaches the session.
        prompt = [&session](const live::DeviceCodePrompt& shown) {
            std::lock_guard guard(session->lock);
            session->signInPrompt = Wide(shown.userCode + "\n" + shown.verificationUri + "\n" +
                                         std::to_string(shown.expiresIn.count()));
        };
    }
    // Clears the prompt on every way out, also when the opener throws, so the session doesn't go
    // on showing a code nobody waits for. It is declared before the guard at the end of the
    // function and so destroyed after it: the guard has let go of the lock by the time this
    // destructor takes it. The other order would deadlock.
    struct PromptClearer {
        const Session& session;
        ~PromptClearer() {
            std::lock_guard guard(session->lock);
            session->signInPrompt.clear();
        }
    } clearer{session};
    live::CloudMailbox mailbox =
        LiveOpenersOfObjects().OpenCloud(user, settings, prompt, session->cancelSignIn);
    std::lock_guard guard(session->lock);
    // Assigned even when empty, so that a sign-in that reached everything wipes the reason an
    // earlier one left. LiveStoreOfKind shows this text when it finds no store.
    session->liveStoresFailure = mailbox.ewsFailure;
    // The back-ends are a member of a local, which a plain return would copy; the move hands the
    // vector over.
    return std::move(mailbox.backends);
}

// A password given by the caller wins and the token store isn't asked. An empty one means "use the
// saved one", looked up by the account's name and not by its user, and having none saved is an
// error here, before any connection is tried.
std::string SavedSecret(const live::Account& account, const std::wstring& password) {
    std::string secret = Narrow(password);
    if (!secret.empty()) return secret;
    const auto saved = LiveOpenersOfObjects().SavedSecret(account.name);
    if (!saved) throw DispatchException(L"There is no password saved for " + Wide(account.name) + L".");
    return *saved;
}

// Chooses the back-end by the account's kind, compared exactly. Both single-server kinds give a
// list of one, so that AddLiveStores can treat them like the cloud's list. Must be called without
// the session's lock, which OpenCloud and SessionCaFile take.
std::vector<std::shared_ptr<live::LiveBackend>> OpenBackends(const Session& session,
                                                             const live::Account& account,
                                                             const std::wstring& password) {
    // A saved account signs in without prompting, so no device code is put into the session. The
    // password argument plays no part for this kind.
    if (account.kind == "office365") return OpenCloud(session, account.user, account.caFile, false);
    const std::wstring sessionCaFile = SessionCaFile(session);
    if (account.kind == "ews") {
        live::ServerLogon logon;
        logon.mailbox = account.user;
        logon.user = account.user;
        logon.password = SavedSecret(account, password);
        logon.server = account.server;
        logon.caFile = CaFileOf(sessionCaFile, account.caFile);
        return {LiveOpenersOfObjects().OpenEws(logon)};
    }
    if (account.kind != "imap")
        throw DispatchException(L"Logging on to a live mailbox of the kind \"" + Wide(account.kind) +
                                L"\" is not supported.");
    live::ImapEndpoint endpoint;
    endpoint.host = account.server;
    endpoint.port = account.port;
    endpoint.security = SecurityOf(account.security);
    // Unlike EWS, where the session's CA file replaces the account's, IMAP takes both, the
    // session's first. With "a.pem" in the session and "b.pem" in the account the list is a.pem,
    // b.pem; empty names are left out, so with neither set it stays empty.
    for (const std::string& caFile : {Narrow(sessionCaFile), account.caFile})
        if (!caFile.empty()) endpoint.caFiles.push_back(caFile);
    return {
        LiveOpenersOfObjects().OpenImap(std::move(endpoint), account.user, SavedSecret(account, password))};
}

// The mailbox is the default case, so a role without a case of its own is shown as a mailbox.
std::int32_t KindOf(live::StoreRole role) {
    switch (role) {
        case live::StoreRole::PublicFolders:
            return id::kStoreKindPublicFolders;
        case live::StoreRole::Archive:
            return id::kStoreKindArchive;
        default:
            return id::kStoreKindMailbox;
    }
}

// Makes a fresh state on each call, so two look-ups of one server folder give two states that
// share the back-end. Setting `live` is what marks the folder as live: CopyTo, Save and
// AddLiveMessage go by it, and the state's own folder and item lists stay empty.
std::shared_ptr<FolderState> NewLiveFolder(const std::shared_ptr<live::LiveBackend>& backend,
                                           const live::LiveFolder& folder) {
    auto state = std::make_shared<FolderState>();
    state->name = folder.name;
    state->containerClass = folder.containerClass;
    state->live = backend;
    state->liveFolder = folder;
    return state;
}

// A live folder's sub-folders as the server lists them, with its own place for walking them first
// to last. The list is asked for once per folders object (a walk makes one per level), not once
// per call, and folders added through the object join it.
class LiveFoldersObject final : public platform::Dispatch {
public:
    LiveFoldersObject(Session session, std::shared_ptr<FolderState> parent)
        : m_session(std::move(session)), m_parent(std::move(parent)) {}

    // Takes no session lock, as most operations may ask the server. The list and the walking place
    // are this object's own, so one thread at a time may use it. The count is the one property;
    // the methods that find or make a folder leave it in `folder` for the shared return at the
    // end.
    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        auto& backend = *m_parent->live;
        if (operation == id::kCollectionCount && kind == InvokeKind::PropertyGet)
            return static_cast<std::int32_t>(Children().size());
        if (kind != InvokeKind::Method) ThrowUnknownOperation();
        live::LiveFolder folder;
        switch (operation) {
            case id::kFoldersAdd: {
                const std::wstring& name = Argument(arguments, 0).AsText();
                // A missing second argument is treated like an empty one: both make a mail folder
                // of class IPF.Note.
                const Variant& containerClass = arguments.size() > 1 ? arguments[1] : Variant();
                folder =
                    backend.CreateFolder(m_parent->liveFolder, name,
                                         containerClass.IsEmpty() ? L"IPF.Note" : containerClass.AsText());
                // Only a list already fetched is extended. Before that there is nothing to add to,
                // and starting a list here would make Children() take the one new folder for the
                // whole list; left unset, it is asked for from the server when first needed.
                if (m_children) m_children->push_back(folder);
                break;
            }
            case id::kFoldersFirst:
                // First is Next from the start. It moves the place back but doesn't ask for the
                // list again, so folders made elsewhere meanwhile show up in a new folders object
                // and not here.
                m_next = 0;
                [[fallthrough]];
            case id::kFoldersNext: {
                const auto& children = Children();
                // The end of the walk is an empty result, not an error. With two children, First
                // gives number 0, Next gives number 1, and the Next after that is empty. The place
                // stays at the end, so a folder added then is given by the following Next.
                if (m_next >= children.size()) return {};
                folder = children[m_next++];
                break;
            }
            case id::kFoldersItem: {
                const std::int32_t index = Argument(arguments, 0).AsInt();
                const auto& children = Children();
                // Numbers start at 1: with three children 1 to 3 are valid, and 0 and 4 throw. The
                // check for less than 1 comes first, so that a negative number is never turned
                // into a huge unsigned one.
                if (index < 1 || static_cast<std::size_t>(index) > children.size())
                    throw DispatchException(L"There is no folder with this number.");
                folder = children[static_cast<std::size_t>(index) - 1];
                break;
            }
            default:
                ThrowUnknownOperation();
        }
        return NewFolderObject(m_session, NewLiveFolder(m_parent->live, folder));
    }

private:
    const std::vector<live::LiveFolder>& Children() {
        // If the server call throws, the list stays unset and the next call asks again. An empty
        // list counts as fetched and isn't asked for twice.
        if (!m_children) m_children = m_parent->live->Children(m_parent->liveFolder);
        return *m_children;
    }

    Session m_session;
    std::shared_ptr<FolderState> m_parent;
    std::optional<std::vector<live::LiveFolder>> m_children;
    std::size_t m_next = 0;
};

// The stores of the back-ends join the session, the mailbox first as its default store. A role
// a back-end before gave already is not taken again. Asks the servers without the lock held.
void AddLiveStores(const Session& session, const std::vector<std::shared_ptr<live::LiveBackend>>& backends) {
    // The stores are gathered here first and join the session in one step at the end. If a server
    // fails half way, the exception leaves the session's stores and its logged-on state as they
    // were.
    std::vector<std::shared_ptr<StoreState>> stores;
    std::vector<live::StoreRole> taken;
    for (const auto& backend : backends) {
        for (const live::StoreRole role : backend->Stores()) {
            // Earlier back-ends win: if the first gives mailbox and archive and the second mailbox
            // and public folders, the session gets the first's mailbox and archive and the
            // second's public folders.
            if (std::find(taken.begin(), taken.end(), role) != taken.end()) continue;
            taken.push_back(role);
            auto store = std::make_shared<StoreState>();
            store->name = backend->MailboxName();
            store->kind = KindOf(role);
            store->root = NewLiveFolder(backend, backend->Root(role));
            stores.push_back(std::move(store));
        }
    }
    std::lock_guard guard(session->lock);
    // Inserted at the front in their own order, so the first of them becomes the default store,
    // also ahead of the stores of earlier log-ons.
    session->stores.insert(session->stores.begin(), stores.begin(), stores.end());
    session->loggedOn = true;
}

}  // namespace

// Without a second argument, or with an empty one, an empty password goes on to SavedSecret, which
// then looks in the token store. The account is looked up before anything connects, so an unknown
// profile fails without network I/O.
void LogonLiveStores(const Session& session, std::span<const Variant> arguments) {
    const std::wstring& profile = Argument(arguments, 0).AsText();
    const Variant& password = arguments.size() > 1 ? arguments[1] : Variant();
    AddLiveStores(session,
                  OpenBackends(session, FindAccount(profile), password.IsEmpty() ? L"" : password.AsText()));
}

// Leaves the logon's user and password empty, which tells this log-on from the hosted one that
// fills both. There is no saved account here, so the session's CA file is the only one.
void LogonExchangeStores(const Session& session, std::span<const Variant> arguments) {
    live::ServerLogon logon;
    logon.mailbox = Narrow(Argument(arguments, 0).AsText());
    logon.server = Narrow(Argument(arguments, 1).AsText());
    logon.caFile = Narrow(SessionCaFile(session));
    if (logon.server.empty()) throw DispatchException(L"The name of the Exchange server is missing.");
    AddLiveStores(session, {LiveOpenersOfObjects().OpenEws(logon)});
}

void LogonHostedStores(const Session& session, std::span<const Variant> arguments) {
    live::ServerLogon logon;
    logon.mailbox = Narrow(Argument(arguments, 0).AsText());
    logon.user = Narrow(Argument(arguments, 1).AsText());
    logon.password = Narrow(Argument(arguments, 2).AsText());
    if (arguments.size() > 3 && !arguments[3].IsEmpty()) logon.server = Narrow(arguments[3].AsText());
    bool cloud = false;
    {
        // Both the choice and the CA file are read under one lock, which must end before OpenCloud
        // or AddLiveStores takes it again. A server given by the caller rules the cloud out even
        // when cloud sign-in is set.
        std::lock_guard guard(session->lock);
        cloud = session->cloudSignIn && logon.server.empty();
        logon.caFile = Narrow(session->caFile);
    }
    if (cloud) {
        // Prompting is on, as here a user may have to enter the device code. There is no account
        // and so no CA file of one.
        AddLiveStores(session, OpenCloud(session, logon.user, std::string(), true));
        return;
    }
    // Checked after the cloud branch, since a cloud sign-in needs no password. The server may be
    // empty.
    if (logon.user.empty() || logon.password.empty())
        throw DispatchException(L"The mailbox's logon name and password are needed.");
    AddLiveStores(session, {LiveOpenersOfObjects().OpenEws(logon)});
}

platform::DispatchPtr LiveStoreOfKind(const Session& session, std::int32_t kind) {
    std::shared_ptr<StoreState> found;
    std::wstring failure;
    {
        std::lock_guard guard(session->lock);
        // The test of the root's `live` keeps PST and memory stores out, whatever kind they carry.
        // The shared pointer keeps the store alive after the lock is released, even if a log-off
        // drops it meanwhile.
        for (const auto& store : session->stores)
            if (store->kind == kind && store->root && store->root->live) found = store;
        failure = session->liveStoresFailure;
    }
    if (found) return NewStoreObject(session, found);
    if (!failure.empty()) throw DispatchException(failure);
    throw DispatchException(kind == id::kStoreKindArchive
                                ? L"This mailbox has no archive."
                                : L"No public folders were found for this mailbox.");
}

// One back-end often stands behind several stores, such as a mailbox and its archive, so it is
// listed once and the caller doesn't close it twice. The lock stays with the caller; taking it
// here would deadlock. Stores without a live root stay in the session in their order.
std::vector<std::shared_ptr<live::LiveBackend>> TakeLiveBackends(SessionState& session) {
    std::vector<std::shared_ptr<live::LiveBackend>> backends;
    std::erase_if(session.stores, [&](const std::shared_ptr<StoreState>& store) {
        const auto& backend = store->root ? store->root->live : nullptr;
        if (!backend) return false;
        if (std::find(backends.begin(), backends.end(), backend) == backends.end())
            backends.push_back(backend);
        return true;
    });
    return backends;
}

// Tests the folder first because a PST or memory folder has no back-end to call. The message goes
// to the server and the folder's item list isn't touched.
void AddLiveMessage(const FolderState& folder, const mail::MailMessage& message) {
    if (!folder.live) throw DispatchException(L"The folder is not in a live mailbox.");
    folder.live->AddMessage(folder.liveFolder, message);
}

std::vector<std::wstring> LiveProfileNames(std::wstring& defaultName) {
    std::vector<std::wstring> names;
    defaultName.clear();
    for (const live::Account& account : live::ReadAccounts().accounts) {
        names.push_back(Wide(account.name));
        // If several accounts are marked, the first one counts. The name is cleared at the start,
        // so a text the caller passed in can't be taken for a default.
        if (account.isDefault && defaultName.empty()) defaultName = names.back();
    }
    return names;
}

platform::DispatchPtr NewLiveFoldersObject(Session session, std::shared_ptr<FolderState> parent) {
    return std::make_shared<LiveFoldersObject>(std::move(session), std::move(parent));
}

}  // namespace mailobj
