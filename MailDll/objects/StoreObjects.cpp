// The session's list of stores and a store: its name, kind (PST or memory, or a live mailbox's
// store by its role) and root folder.
#include "MailDll/objects/MailObjects.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

// Reads the session's list at each call and keeps no copy, so a store's number holds only until
// the list changes: after a PST log-on, which inserts at the front, the store that was number 1 is
// number 2.
class StoresObject final : public platform::Dispatch {
public:
    explicit StoresObject(Session session) : m_session(std::move(session)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        std::shared_ptr<StoreState> store;
        {
            // Covers the look-up only. The shared_ptr copied out keeps the chosen store alive
            // after the lock is released, even if a log-off removes it from the list before the
            // object is made.
            std::lock_guard guard(m_session->lock);
            const auto& stores = m_session->stores;
            if (operation == id::kStoresCount && kind == InvokeKind::PropertyGet)
                return static_cast<std::int32_t>(stores.size());
            if (operation == id::kStoresDefaultStore && kind == InvokeKind::PropertyGet) {
                if (stores.empty()) throw DispatchException(L"The session has no store.");
                // The front is where LogonPstStore puts its store, so a PST file just logged on to
                // is the default.
                store = stores.front();
            } else if (operation == id::kStoresItem && kind == InvokeKind::Method) {
                const std::int32_t index = Argument(arguments, 0).AsInt();
                // Numbers start at 1: with two stores, 2 gives stores[1], and 0 or 3 throws.
                if (index < 1 || static_cast<std::size_t>(index) > stores.size())
                    throw DispatchException(L"There is no store with this number.");
                store = stores[static_cast<std::size_t>(index) - 1];
            } else {
                ThrowUnknownOperation();
            }
        }
        return NewStoreObject(m_session, std::move(store));
    }

private:
    Session m_session;
};

// Shares ownership of its store, so the name, kind and root folder can still be asked for after a
// log-off has dropped the store from the session.
class StoreObject final : public platform::Dispatch {
public:
    StoreObject(Session session, std::shared_ptr<StoreState> store)
        : m_session(std::move(session)), m_store(std::move(store)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (kind == InvokeKind::PropertyGet) {
            switch (operation) {
                case id::kStoreName:
                    return m_store->name;
                case id::kStoreKind:
                    return m_store->kind;
                case id::kStoreRootFolder67:
                // Both operation numbers give the same root folder, in a new folder object at each
                // get.
                case id::kStoreRootFolder68:
                    return NewFolderObject(m_session, m_store->root);
                default:
                    ThrowUnknownOperation();
            }
        }
        switch (operation) {
            case id::kStoreInvoke60040001:
                return {};
            case id::kStoreFolder11:
                // The archive of the store's mailbox, the only look-up asked of a store.
                Argument(arguments, 2);
                return LiveStoreOfKind(m_session, id::kStoreKindArchive);
            // An empty value is also how a PST folder list answers this operation at its end, so a
            // caller walking on from a store finds nothing further.
            case id::kFoldersNext:
                return {};
            default:
                ThrowUnknownOperation();
        }
    }

private:
    Session m_session;
    std::shared_ptr<StoreState> m_store;
};

}  // namespace

platform::DispatchPtr NewStoresObject(Session session) {
    return std::make_shared<StoresObject>(std::move(session));
}

platform::DispatchPtr NewStoreObject(Session session, std::shared_ptr<StoreState> store) {
    return std::make_shared<StoreObject>(std::move(session), std::move(store));
}

}  // namespace mailobj
