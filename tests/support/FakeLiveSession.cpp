// The scripted session's objects: each knows its operations by number and kind, records every
// call under its own label, fails an operation the script names, and otherwise answers from the
// shared state (stores, folder trees, the records).
#include "tests/support/FakeLiveSession.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "MailDll/MailExports.h"
#include "MailDll/message/MailMessage.h"
#include "MailDll/mime/MimeReader.h"
#include "MailDll/msg/MsgReader.h"
#include "platform/Dispatch.h"
#include "shared/MailDispatchIds.h"

namespace testsupport {

namespace {

namespace id = maildispatch;
using platform::DispatchException;
using platform::DispatchPtr;
using platform::InvokeKind;
using platform::Variant;

constexpr auto kGet = InvokeKind::PropertyGet;
constexpr auto kPut = InvokeKind::PropertyPut;
constexpr auto kMethod = InvokeKind::Method;

struct Node {
    std::wstring name;
    std::wstring containerClass;
    std::wstring path;  // store name, then the folder names below the root, joined by "\"
    std::vector<std::shared_ptr<Node>> folders;
};
using NodePtr = std::shared_ptr<Node>;

struct StoreEntry {
    std::wstring name;
    std::int32_t kind;
    NodePtr root;
    bool listed;
};

NodePtr MakeNode(const FakeFolder& folder, const std::wstring& path) {
    auto node = std::make_shared<Node>(Node{folder.name, folder.containerClass, path, {}});
    for (const FakeFolder& child : folder.folders)
        node->folders.push_back(MakeNode(child, path + L"\\" + child.name));
    return node;
}

}  // namespace

struct FakeLiveSession::State {
    FakeLiveScript script;
    mutable std::mutex lock;  // guards everything below
    std::vector<StoreEntry> stores;
    std::vector<std::wstring> calls;
    std::vector<FakeStoredMessage> stored;
    int sessionsMade = 0;
};

namespace {

using StatePtr = std::shared_ptr<FakeLiveSession::State>;

std::mutex g_currentLock;
StatePtr g_current;

struct Operation {
    std::uint32_t number;
    InvokeKind kind;
    const wchar_t* name;
};

// An argument as the call record shows it; a truth value has no kind of its own there and shows
// as the number it stands for (-1 or 0).
std::wstring ArgumentText(const Variant& value) {
    if (value.IsEmpty()) return L"";
    try {
        return value.AsText();
    } catch (const DispatchException&) {
    }
    try {
        return value.AsObject() ? L"<object>" : L"";
    } catch (const DispatchException&) {
    }
    return std::to_wstring(value.AsInt());
}

// The base of every object: the call record, the scripted failures and the dispatch by name.
class FakeObject : public platform::Dispatch {
public:
    explicit FakeObject(StatePtr state) : m_state(std::move(state)) {}

    Variant Invoke(std::uint32_t number, InvokeKind kind, std::span<const Variant> arguments) override {
        const wchar_t* name = nullptr;
        for (const Operation& operation : Operations())
            if (operation.number == number && operation.kind == kind) name = operation.name;
        const std::wstring operation = name != nullptr ? name : L"Unknown" + std::to_wstring(number);
        const std::wstring call = Label() + L"." + operation;  // the label may take the lock itself
        std::wstring failure;
        {
            std::lock_guard guard(m_state->lock);
            m_state->calls.push_back(call + L"(" + ArgumentsText(operation, arguments) + L")");
            if (const auto found = m_state->script.failures.find(operation);
                found != m_state->script.failures.end())
                failure = found->second;
        }
        if (name == nullptr) throw DispatchException(L"Unknown name.");
        if (!failure.empty()) throw DispatchException(failure);
        return Answer(operation, arguments);
    }

protected:
    virtual std::span<const Operation> Operations() const = 0;
    virtual std::wstring Label() const = 0;
    virtual Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) = 0;

    static const Variant& Arg(std::span<const Variant> arguments, std::size_t index) {
        if (index >= arguments.size()) throw DispatchException(L"Invalid number of parameters.");
        return arguments[index];
    }

    StatePtr m_state;

private:
    static std::wstring ArgumentsText(const std::wstring& operation, std::span<const Variant> arguments) {
        std::wstring text;
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            if (index > 0) text += L", ";
            std::wstring value = ArgumentText(arguments[index]);
            const bool secret = (operation == L"LogonHostedExchangeMailbox" && index == 2) ||
                                (operation == L"Logon" && index == 1);
            text += secret && !value.empty() ? L"<secret>" : value;
        }
        return text;
    }
};

DispatchPtr NewFolder(const StatePtr& state, NodePtr node);
DispatchPtr NewStore(const StatePtr& state, std::size_t index);

// A storing step of a message with the subject: its scripted delay, then its failure.
void RunMessageRule(const StatePtr& state, const std::wstring& subject) {
    FakeMessageRule rule;
    {
        std::lock_guard guard(state->lock);
        if (const auto found = state->script.messages.find(subject); found != state->script.messages.end())
            rule = found->second;
    }
    if (rule.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
    if (!rule.failure.empty()) throw DispatchException(rule.failure);
}

void RecordStored(const StatePtr& state, const NodePtr& folder, const std::wstring& subject) {
    std::lock_guard guard(state->lock);
    state->stored.push_back({folder->path, subject});
}

std::wstring SubjectOfFile(const std::wstring& path) {
    mail::MailMessage message;
    std::wstring error;
    if (!msg::ReadMsgFile(path, message, error) && !mime::ReadMimeFile(path, message, error))
        throw DispatchException(error);
    return message.properties.GetText(mail::pid::kSubject);
}

class FolderObject;

// A message opened from a file, or a new item of a folder (stored by its Save).
class MessageObject final : public FakeObject {
public:
    MessageObject(StatePtr state, NodePtr folder, std::wstring subject)
        : FakeObject(std::move(state)), m_folder(std::move(folder)), m_subject(std::move(subject)) {}

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kMessageCopyTo, kMethod, L"CopyTo"},
                                               {id::kMessageSave, kMethod, L"Save"},
                                               {id::kMessageImport, kMethod, L"Import"}};
        return operations;
    }
    std::wstring Label() const override { return L"Message[" + Subject() + L"]"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override;

private:
    std::wstring Subject() const {
        std::lock_guard guard(m_lock);
        return m_subject;
    }

    NodePtr m_folder;  // null for a message opened from a file
    mutable std::mutex m_lock;
    std::wstring m_subject;
    bool m_saved = false;
};

class ItemsObject final : public FakeObject {
public:
    ItemsObject(StatePtr state, NodePtr folder) : FakeObject(std::move(state)), m_folder(std::move(folder)) {}

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kCollectionCount, kGet, L"Count"},
                                               {id::kItemsAdd, kMethod, L"Add"}};
        return operations;
    }
    std::wstring Label() const override { return L"Items[" + m_folder->path + L"]"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override {
        if (operation == L"Count") {
            std::lock_guard guard(m_state->lock);
            std::int32_t count = 0;
            for (const FakeStoredMessage& message : m_state->stored)
                count += message.folderPath == m_folder->path;
            return count;
        }
        // No posts: a real message can't be copied into an object of this session, so the writer
        // goes on, without a text, to the message file this session reads.
        if (Arg(arguments, 0).AsText() == L"IPM.Post") return {};
        return DispatchPtr(std::make_shared<MessageObject>(m_state, m_folder, L""));
    }

private:
    NodePtr m_folder;
};

// A folder's sub-folder list, with its own cursor for First and Next.
class FoldersObject final : public FakeObject {
public:
    FoldersObject(StatePtr state, NodePtr parent)
        : FakeObject(std::move(state)), m_parent(std::move(parent)) {}

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kCollectionCount, kGet, L"Count"},
                                               {id::kFoldersAdd, kMethod, L"Add"},
                                               {id::kFoldersFirst, kMethod, L"First"},
                                               {id::kFoldersNext, kMethod, L"Next"},
                                               {id::kFoldersItem, kMethod, L"Item"}};
        return operations;
    }
    std::wstring Label() const override { return L"Folders[" + m_parent->path + L"]"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override {
        if (operation == L"Add") return Add(Arg(arguments, 0).AsText(), Arg(arguments, 1).AsText());
        std::lock_guard guard(m_state->lock);
        const auto& folders = m_parent->folders;
        if (operation == L"Count") return static_cast<std::int32_t>(folders.size());
        std::size_t index = 0;
        if (operation == L"Item") {
            const std::int32_t wanted = Arg(arguments, 0).AsInt();
            if (wanted < 1 || static_cast<std::size_t>(wanted) > folders.size())
                throw DispatchException(L"Array index out of bounds.");
            index = static_cast<std::size_t>(wanted - 1);
        } else {
            m_cursor = operation == L"First" ? 0 : m_cursor + 1;
            if (m_cursor >= folders.size()) return {};
            index = m_cursor;
        }
        return NewFolder(m_state, folders[index]);
    }

private:
    Variant Add(const std::wstring& name, const std::wstring& containerClass) {
        std::lock_guard guard(m_state->lock);
        if (const auto found = m_state->script.folderFailures.find(name);
            found != m_state->script.folderFailures.end())
            throw DispatchException(found->second);
        auto node = std::make_shared<Node>(Node{name, containerClass, m_parent->path + L"\\" + name, {}});
        m_parent->folders.push_back(node);
        return NewFolder(m_state, node);
    }

    NodePtr m_parent;
    std::size_t m_cursor = 0;
};

class FolderObject final : public FakeObject {
public:
    FolderObject(StatePtr state, NodePtr node) : FakeObject(std::move(state)), m_node(std::move(node)) {}
    const NodePtr& TreeNode() const { return m_node; }

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kFolderDefaultName, kGet, L"Name"},
                                               {id::kFolderItems, kGet, L"Items"},
                                               {id::kFolderFolders, kGet, L"Folders"},
                                               {id::kFolderSession, kGet, L"Session"},
                                               {id::kMessageSave, kMethod, L"Save"}};
        return operations;
    }
    std::wstring Label() const override { return L"Folder[" + m_node->path + L"]"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant>) override;

private:
    NodePtr m_node;
};

Variant MessageObject::Answer(const std::wstring& operation, std::span<const Variant> arguments) {
    if (operation == L"Import") {
        const std::wstring subject = SubjectOfFile(Arg(arguments, 0).AsText());
        std::lock_guard guard(m_lock);
        m_subject = subject;
        return {};
    }
    if (operation == L"CopyTo") {
        const auto* target = dynamic_cast<const FolderObject*>(Arg(arguments, 0).AsObject().get());
        if (target == nullptr) throw DispatchException(L"Type mismatch.");
        RunMessageRule(m_state, Subject());
        RecordStored(m_state, target->TreeNode(), Subject());
        return {};
    }
    // Save: a new item of a folder is stored once.
    if (m_folder == nullptr || m_saved) return {};
    RunMessageRule(m_state, Subject());
    RecordStored(m_state, m_folder, Subject());
    m_saved = true;
    return {};
}

class StoreObject final : public FakeObject {
public:
    StoreObject(StatePtr state, std::size_t index) : FakeObject(std::move(state)), m_index(index) {}

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kStoreName, kGet, L"Name"},
                                               {id::kStoreKind, kGet, L"Kind"},
                                               {id::kStoreRootFolder68, kGet, L"RootFolder68"},
                                               {id::kStoreRootFolder67, kGet, L"RootFolder67"},
                                               {id::kStoreInvoke60040001, kMethod, L"Invoke60040001"},
                                               {id::kStoreFolder11, kMethod, L"Folder11"}};
        return operations;
    }
    std::wstring Label() const override { return L"Store[" + Entry().name + L"]"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant>) override {
        const StoreEntry entry = Entry();
        if (operation == L"Name") return entry.name;
        if (operation == L"Kind") return entry.kind;
        if (operation == L"RootFolder68" || operation == L"RootFolder67")
            return NewFolder(m_state, entry.root);
        if (operation == L"Folder11") {
            const int answer = m_state->script.folder11Store;
            return answer < 0 ? Variant() : NewStore(m_state, static_cast<std::size_t>(answer));
        }
        return {};
    }

private:
    StoreEntry Entry() const {
        std::lock_guard guard(m_state->lock);
        return m_state->stores.at(m_index);
    }

    std::size_t m_index;
};

class StoresObject final : public FakeObject {
public:
    using FakeObject::FakeObject;

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kStoresCount, kGet, L"Count"},
                                               {id::kStoresItem, kMethod, L"Item"},
                                               {id::kStoresDefaultStore, kGet, L"DefaultStore"}};
        return operations;
    }
    std::wstring Label() const override { return L"Stores"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override {
        if (operation == L"DefaultStore") {
            const int index = m_state->script.defaultStore;
            return index < 0 ? Variant() : NewStore(m_state, static_cast<std::size_t>(index));
        }
        // The stores are fixed after construction; the list shows the listed ones.
        std::vector<std::size_t> listed;
        for (std::size_t index = 0; index < m_state->stores.size(); ++index)
            if (m_state->stores[index].listed) listed.push_back(index);
        if (operation == L"Count") return static_cast<std::int32_t>(listed.size());
        const std::int32_t index = Arg(arguments, 0).AsInt();
        if (index < 1 || static_cast<std::size_t>(index) > listed.size())
            throw DispatchException(L"Array index out of bounds.");
        return NewStore(m_state, listed[static_cast<std::size_t>(index - 1)]);
    }
};

class ProfileNamesObject final : public FakeObject {
public:
    using FakeObject::FakeObject;

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {{id::kProfileNamesCount, kGet, L"Count"},
                                               {id::kProfileNamesItem, kMethod, L"Item"},
                                               {id::kProfileNamesDefault, kGet, L"Default"}};
        return operations;
    }
    std::wstring Label() const override { return L"ProfileNames"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override {
        const auto& names = m_state->script.profiles;
        if (operation == L"Count") return static_cast<std::int32_t>(names.size());
        if (operation == L"Default") return m_state->script.defaultProfile;
        const std::int32_t index = Arg(arguments, 0).AsInt();
        if (index < 1 || static_cast<std::size_t>(index) > names.size())
            throw DispatchException(L"Array index out of bounds.");
        return names[static_cast<std::size_t>(index - 1)];
    }
};

// The session's object the public-folder and archive look-ups are given; it answers nothing.
class TableObject final : public FakeObject {
public:
    using FakeObject::FakeObject;

protected:
    std::span<const Operation> Operations() const override { return {}; }
    std::wstring Label() const override { return L"Table"; }
    Variant Answer(const std::wstring&, std::span<const Variant>) override { return {}; }
};

class SessionObject final : public FakeObject {
public:
    using FakeObject::FakeObject;

protected:
    std::span<const Operation> Operations() const override {
        static const Operation operations[] = {
            {id::kSessionLoggedOn, kGet, L"LoggedOn"},
            {id::kSessionLogon, kMethod, L"Logon"},
            {id::kSessionLogonExchangeMailbox, kMethod, L"LogonExchangeMailbox"},
            {id::kSessionLogonHostedExchangeMailbox, kMethod, L"LogonHostedExchangeMailbox"},
            {id::kSessionStores, kGet, L"Stores"},
            {id::kSessionTable, kGet, L"Table"},
            {id::kSessionLogoff, kMethod, L"Logoff"},
            {id::kSessionMessageFromFile, kMethod, L"MessageFromFile"},
            {id::kSessionProfileNames, kGet, L"ProfileNames"},
            {id::kSessionOutlookVersion, kGet, L"Version"},
            {id::kSessionOption29, kPut, L"Option29"},
            {id::kSessionOption2D, kPut, L"Option2D"},
            {id::kSessionOption30, kPut, L"Option30"},
            {id::kSessionOption44, kPut, L"Option44"},
            {id::kSessionParentWindow, kPut, L"ParentWindow"},
            {id::kSessionCaFile, kPut, L"CaFile"},
            {id::kSessionCloudClientId, kPut, L"CloudClientId"},
            {id::kSessionCloudTenant, kPut, L"CloudTenant"},
            {id::kSessionCloudSignIn, kPut, L"CloudSignIn"},
            {id::kSessionFolderFor, kMethod, L"FolderFor"}};
        return operations;
    }
    std::wstring Label() const override { return L"Session"; }
    Variant Answer(const std::wstring& operation, std::span<const Variant> arguments) override {
        if (operation.starts_with(L"Logon")) {
            m_loggedOn = true;
            return {};
        }
        if (operation == L"Logoff") m_loggedOn = false;
        if (operation == L"LoggedOn") return m_loggedOn.load();
        if (operation == L"Version") return L"16.0.0.0";
        if (operation == L"ProfileNames") return DispatchPtr(std::make_shared<ProfileNamesObject>(m_state));
        if (operation == L"Table") return DispatchPtr(std::make_shared<TableObject>(m_state));
        if (operation == L"Stores") {
            if (!m_loggedOn) throw DispatchException(L"The session is not logged on.");
            return DispatchPtr(std::make_shared<StoresObject>(m_state));
        }
        if (operation == L"FolderFor") {
            const int answer = m_state->script.folderForStore;
            return answer < 0 ? Variant() : NewStore(m_state, static_cast<std::size_t>(answer));
        }
        if (operation == L"MessageFromFile")
            return DispatchPtr(
                std::make_shared<MessageObject>(m_state, nullptr, SubjectOfFile(Arg(arguments, 0).AsText())));
        return {};
    }

private:
    std::atomic<bool> m_loggedOn = false;
};

Variant FolderObject::Answer(const std::wstring& operation, std::span<const Variant>) {
    if (operation == L"Name") return m_node->name;
    if (operation == L"Items") return DispatchPtr(std::make_shared<ItemsObject>(m_state, m_node));
    if (operation == L"Folders") return DispatchPtr(std::make_shared<FoldersObject>(m_state, m_node));
    if (operation == L"Session") return DispatchPtr(std::make_shared<SessionObject>(m_state));
    return {};
}

DispatchPtr NewFolder(const StatePtr& state, NodePtr node) {
    return std::make_shared<FolderObject>(state, std::move(node));
}
DispatchPtr NewStore(const StatePtr& state, std::size_t index) {
    if (index >= state->stores.size()) return nullptr;
    return std::make_shared<StoreObject>(state, index);
}

DispatchPtr NewFakeSession(const wchar_t*) {
    std::lock_guard guard(g_currentLock);
    if (g_current == nullptr || g_current->script.creationFails) return nullptr;
    std::lock_guard stateGuard(g_current->lock);
    ++g_current->sessionsMade;
    return std::make_shared<SessionObject>(g_current);
}

}  // namespace

FakeLiveSession::FakeLiveSession(FakeLiveScript script) : m_state(std::make_shared<State>()) {
    for (const FakeStore& store : script.stores)
        m_state->stores.push_back({store.name, store.kind, MakeNode(store.root, store.name), store.listed});
    m_state->script = std::move(script);
    {
        std::lock_guard guard(g_currentLock);
        g_current = m_state;
    }
    platform::RegisterDispatchClass(kMailSessionProgId, &NewFakeSession);
}

FakeLiveSession::~FakeLiveSession() {
    platform::RegisterDispatchClass(kMailSessionProgId, nullptr);
    std::lock_guard guard(g_currentLock);
    g_current.reset();
}

std::vector<std::wstring> FakeLiveSession::Calls() const {
    std::lock_guard guard(m_state->lock);
    return m_state->calls;
}

std::vector<std::wstring> FakeLiveSession::CallsStartingWith(const std::wstring& prefix) const {
    std::vector<std::wstring> found;
    for (const std::wstring& call : Calls())
        if (call.starts_with(prefix)) found.push_back(call);
    return found;
}

std::vector<FakeStoredMessage> FakeLiveSession::StoredMessages() const {
    std::lock_guard guard(m_state->lock);
    return m_state->stored;
}

std::optional<std::wstring> FakeLiveSession::FolderClass(const std::wstring& folderPath) const {
    std::lock_guard guard(m_state->lock);
    std::vector<NodePtr> pending;
    for (const StoreEntry& store : m_state->stores) pending.push_back(store.root);
    while (!pending.empty()) {
        const NodePtr node = pending.back();
        pending.pop_back();
        if (node->path == folderPath) return node->containerClass;
        pending.insert(pending.end(), node->folders.begin(), node->folders.end());
    }
    return std::nullopt;
}

int FakeLiveSession::SessionsMade() const {
    std::lock_guard guard(m_state->lock);
    return m_state->sessionsMade;
}

}  // namespace testsupport
