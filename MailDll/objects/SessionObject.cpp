// The session: its stores, messages opened from files, the log-ons and the options the main
// program sets. Stores are in memory or in PST files it logged on to; log-ons to mail profiles
// and to live mailboxes answer with an error text.
#include <algorithm>

#include "MailDll/objects/MailObjects.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

// The version text of the mail objects, read as "major.minor...".
const wchar_t kVersionText[] = L"16.0.0.0";

// An object the session hands out for look-ups it does not offer; it has no operations.
class OpaqueObject final : public platform::Dispatch {
public:
    Variant Invoke(std::uint32_t, InvokeKind, std::span<const Variant>) override { ThrowUnknownOperation(); }
};

// The list of mail profiles: this system has none.
class ProfileNamesObject final : public platform::Dispatch {
public:
    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (operation == id::kProfileNamesCount && kind == InvokeKind::PropertyGet) return std::int32_t{0};
        if (operation == id::kProfileNamesDefault && kind == InvokeKind::PropertyGet) return std::wstring();
        if (operation == id::kProfileNamesItem && kind == InvokeKind::Method) {
            Argument(arguments, 0);
            throw DispatchException(L"There is no mail profile with this number.");
        }
        ThrowUnknownOperation();
    }
};

class SessionObject final : public platform::Dispatch {
public:
    explicit SessionObject(Session session) : m_session(std::move(session)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (kind == InvokeKind::PropertyPut) {
            switch (operation) {
                case id::kSessionOption29:
                case id::kSessionOption2D:
                case id::kSessionOption30:
                case id::kSessionOption44:
                case id::kSessionParentWindow:
                    Argument(arguments, 0);
                    return {};
                default:
                    ThrowUnknownOperation();
            }
        }
        if (kind == InvokeKind::PropertyGet) {
            switch (operation) {
                case id::kSessionLoggedOn: {
                    std::lock_guard guard(m_session->lock);
                    return m_session->loggedOn;
                }
                case id::kSessionStores:
                    return NewStoresObject(m_session);
                case id::kSessionTable:
                    return platform::DispatchPtr(std::make_shared<OpaqueObject>());
                case id::kSessionProfileNames:
                    return platform::DispatchPtr(std::make_shared<ProfileNamesObject>());
                case id::kSessionOutlookVersion:
                    return std::wstring(kVersionText);
                default:
                    ThrowUnknownOperation();
            }
        }
        switch (operation) {
            case id::kSessionLogon:
                Argument(arguments, 5);
                throw DispatchException(L"No mail profile is set up on this system.");
            case id::kSessionLogonExchangeMailbox:
                Argument(arguments, 1);
                throw DispatchException(L"Logging on to a live mailbox is not supported.");
            case id::kSessionLogonHostedExchangeMailbox:
                Argument(arguments, 2);
                throw DispatchException(L"Logging on to a live mailbox is not supported.");
            case id::kSessionLogonPstStore:
                return NewStoreObject(m_session, LogonPstStore(m_session, arguments));
            case id::kSessionFolderFor:
                Argument(arguments, 2);
                throw DispatchException(L"The folder was not found.");
            case id::kSessionLogoff: {
                std::lock_guard guard(m_session->lock);
                m_session->loggedOn = false;
                // A PST file that could not be completed: the caller gets the reason.
                if (const std::wstring failures = ClosePstStores(*m_session); !failures.empty())
                    throw DispatchException(failures);
                return {};
            }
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
    Session m_session;
};

}  // namespace

const Variant& Argument(std::span<const Variant> arguments, std::size_t index) {
    if (index >= arguments.size()) throw DispatchException(L"Invalid number of parameters.");
    return arguments[index];
}

void ThrowUnknownOperation() { throw DispatchException(L"Unknown name."); }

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
