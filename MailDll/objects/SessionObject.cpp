// The session: its stores, messages opened from files, the log-ons and the options the main
// program sets. Stores are in memory, in PST files it logged on to, or in live mailboxes: of saved
// accounts (the mail profiles here), on an Exchange server, hosted, or in Office 365.
#include <algorithm>

#include "MailDll/objects/MailObjects.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

// The version text of the mail objects, read as "major.minor...".
const wchar_t kVersionText[] = L"16.0.0.0";

// The window handle the main program passes as a number; none for an empty value.
platform::WindowHandle WindowOf(const Variant& value) {
    if (value.IsEmpty()) return platform::WindowHandle::Null;
    // Going through uint32_t keeps a negative number from being sign-extended should the handle
    // type be wider than 32 bits: -2 becomes 0xFFFFFFFE, not a value with all the upper bits set.
    return static_cast<platform::WindowHandle>(static_cast<std::uint32_t>(value.AsInt()));
}

// An object the session hands out for look-ups it does not offer; it has no operations.
class OpaqueObject final : public platform::Dispatch {
public:
    Variant Invoke(std::uint32_t, InvokeKind, std::span<const Variant>) override { ThrowUnknownOperation(); }
};

// The list of mail profiles: the saved live mailbox accounts, as they were when it was made.
class ProfileNamesObject final : public platform::Dispatch {
public:
    ProfileNamesObject() : m_names(LiveProfileNames(m_default)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (operation == id::kProfileNamesCount && kind == InvokeKind::PropertyGet)
            return static_cast<std::int32_t>(m_names.size());
        if (operation == id::kProfileNamesDefault && kind == InvokeKind::PropertyGet) return m_default;
        if (operation == id::kProfileNamesItem && kind == InvokeKind::Method) {
            // Numbers start at 1. With three names, 3 gives m_names[2], while 0 and 4 throw; 0 has
            // to be refused before the subtraction, which would wrap round in an unsigned type.
            const std::int32_t index = Argument(arguments, 0).AsInt();
            if (index < 1 || static_cast<std::size_t>(index) > m_names.size())
                throw DispatchException(L"There is no mail profile with this number.");
            return m_names[static_cast<std::size_t>(index) - 1];
        }
        ThrowUnknownOperation();
    }

private:
    // Must stay declared before m_names: members are initialised in this order, and the
    // constructor hands this string to LiveProfileNames while m_names is being initialised.
    std::wstring m_default;
    std::vector<std::wstring> m_names;
};

// The object behind the main program's session calls. It keeps no state of its own: everything
// sits in the shared SessionState, which the store, folder and message objects made here receive
// too, so a change made through one is seen by the others. Fields are read and written under the
// session's lock, held for the access alone, with the exception of the cancel flag.
class SessionObject final : public platform::Dispatch {
public:
    explicit SessionObject(Session session) : m_session(std::move(session)) {}

    // Puts and gets are answered by their own switches, which return or throw in every case, so
    // the last switch sees the remaining kinds only. An operation number used with the wrong kind
    // therefore ends as an unknown name.
    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (kind == InvokeKind::PropertyPut) {
            switch (operation) {
                case id::kSessionOption29:
                case id::kSessionOption2D:
                case id::kSessionOption30:
                case id::kSessionOption44:
                    // These options are accepted without being kept. The call is there for its
                    // check: a put without a value still throws.
                    Argument(arguments, 0);
                    return {};
                case id::kSessionParentWindow: {
                    // Converted before the lock is taken, so a missing value throws without
                    // touching the session. OpenStore copies the handle when a PST log-on begins,
                    // so a window set later is not asked for that file's password.
                    const platform::WindowHandle window = WindowOf(Argument(arguments, 0));
                    std::lock_guard guard(m_session->lock);
                    m_session->parentWindow = window;
                    return {};
                }
                case id::kSessionCaFile: {
                    const Variant& path = Argument(arguments, 0);
                    std::lock_guard guard(m_session->lock);
                    // An empty value clears the path set earlier.
                    m_session->caFile = path.IsEmpty() ? std::wstring() : path.AsText();
                    return {};
                }
                case id::kSessionCloudClientId:
                    return PutCloudText(arguments, &live::CloudSettings::clientId);
                case id::kSessionCloudTenant:
                    return PutCloudText(arguments, &live::CloudSettings::tenant);
                case id::kSessionCloudAuthority:
                    return PutCloudText(arguments, &live::CloudSettings::authority);
                case id::kSessionCloudGraphUrl:
                    return PutCloudText(arguments, &live::CloudSettings::graphUrl);
                case id::kSessionCloudEwsUrl:
                    return PutCloudText(arguments, &live::CloudSettings::ewsUrl);
                case id::kSessionCloudSignIn: {
                    const bool on = Argument(arguments, 0).AsBool();
                    std::lock_guard guard(m_session->lock);
                    m_session->cloudSignIn = on;
                    return {};
                }
                default:
                    ThrowUnknownOperation();
            }
        }
        if (kind == InvokeKind::PropertyGet) {
            switch (operation) {
                case id::kSessionLoggedOn: {
                    std::lock_guard guard(m_session->lock);
                    // The returned Variant is built before the guard is destroyed, so the flag is
                    // still read under the lock.
                    return m_session->loggedOn;
                }
                case id::kSessionStores:
                    return NewStoresObject(m_session);
                case id::kSessionTable:
                    return platform::DispatchPtr(std::make_shared<OpaqueObject>());
                case id::kSessionProfileNames:
                    // Made anew at each get, so asking again picks up accounts saved since, while
                    // a list already handed out stays as it was.
                    return platform::DispatchPtr(std::make_shared<ProfileNamesObject>());
                case id::kSessionOutlookVersion:
                    return std::wstring(kVersionText);
                case id::kSessionSignInPrompt: {
                    std::lock_guard guard(m_session->lock);
                    return m_session->signInPrompt;
                }
                default:
                    ThrowUnknownOperation();
            }
        }
        switch (operation) {
            case id::kSessionLogon:
                // Demands at least six arguments before any log-on work starts; five throw here.
                Argument(arguments, 5);
                LogonLiveStores(m_session, arguments);
                return {};
            case id::kSessionLogonExchangeMailbox:
                LogonExchangeStores(m_session, arguments);
                return {};
            case id::kSessionLogonHostedExchangeMailbox:
                LogonHostedStores(m_session, arguments);
                return {};
            case id::kSessionCancelSignIn:
                // Doesn't wait for the session's lock, so the request gets through even while
                // another thread holds it.
                m_session->cancelSignIn = true;
                return {};
            case id::kSessionLogonPstStore:
                // LogonPstStore takes the lock itself, once the file is open. If the file can't be
                // opened or made, it throws before adding a store, and the session's list stays as
                // it was.
                return NewStoreObject(m_session, LogonPstStore(m_session, arguments));
            case id::kSessionFolderFor:
                // The public folders' store, the only look-up asked of a session.
                Argument(arguments, 2);
                return LiveStoreOfKind(m_session, id::kStoreKindPublicFolders);
            case id::kSessionLogoff:
                Logoff();
                return {};
            case id::kSessionMessageFromFile: {
                auto message =
                    std::make_shared<mail::MailMessage>(ReadMessageFile(Argument(arguments, 0).AsText()));
                return NewMessageObject(m_session, nullptr, std::move(message), false);
            }
            default:
                ThrowUnknownOperation();
        }
    }

private:
    // The pointer to member lets the text settings share one body: a put of the tenant passes
    // &CloudSettings::tenant, and cloud.tenant receives the text as UTF-8. An empty value resets
    // the field to an empty string.
    Variant PutCloudText(std::span<const Variant> arguments, std::string live::CloudSettings::*field) {
        const Variant& value = Argument(arguments, 0);
        std::lock_guard guard(m_session->lock);
        m_session->cloud.*field = value.IsEmpty() ? std::string() : platform::Utf8FromWide(value.AsText());
        return {};
    }

    // Logs off in three steps: the shared state is cleared under the lock, the live connections
    // are closed outside it, and a PST failure is thrown last, so that it can't keep the
    // connections from being closed.
    void Logoff() {
        std::wstring failures;
        std::vector<std::shared_ptr<live::LiveBackend>> backends;
        {
            std::lock_guard guard(m_session->lock);
            m_session->loggedOn = false;
            m_session->liveStoresFailure.clear();
            // Needs the lock held by the caller, as it removes stores from the list and closes
            // their writers without locking. Folder objects still held elsewhere keep their
            // PstStore, but its writer is gone, so using them throws "The PST store is closed."
            failures = ClosePstStores(*m_session);
            backends = TakeLiveBackends(*m_session);
        }
        // The live connections log out without the lock held (network I/O).
        for (const auto& backend : backends) backend->Close();
        // A PST file that could not be completed: the caller gets the reason.
        if (!failures.empty()) throw DispatchException(failures);
    }

    Session m_session;
};

}  // namespace

// Besides fetching a value, this serves as a count check: asking for index 2 demands three
// arguments, and extra ones are ignored. The reference points into the caller's arguments and must
// not outlive them.
const Variant& Argument(std::span<const Variant> arguments, std::size_t index) {
    if (index >= arguments.size()) throw DispatchException(L"Invalid number of parameters.");
    return arguments[index];
}

// Has to throw on every path: the Invoke methods end in this call with no return value after it.
void ThrowUnknownOperation() { throw DispatchException(L"Unknown name."); }

// Appends the store, whereas LogonPstStore inserts at the front. With memory store A present, a
// PST log-on P gives the order P, A, and P becomes the default. The logged-on flag is left alone.
std::shared_ptr<StoreState> AddMemoryStore(const Session& session, const std::wstring& name) {
    auto store = std::make_shared<StoreState>();
    store->name = name;
    store->root = std::make_shared<FolderState>();
    store->root->name = L"Root";
    std::lock_guard guard(session->lock);
    session->stores.push_back(store);
    return store;
}

platform::DispatchPtr NewSessionObject(Session session) {
    return std::make_shared<SessionObject>(std::move(session));
}

}  // namespace mailobj
