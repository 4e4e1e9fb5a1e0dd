// A scripted stand-in for the mail objects' session, for tests of the live export: registered
// under the session's class name while it lives, it answers log-ons, store lists, folder trees,
// profile names and the public-folder and archive look-ups from a description, creates folders
// and takes imported messages, and records every call and every stored message. Several sessions
// may be made while it lives (each log-on makes one); they share its stores, which a session's
// store list shows only once it has logged on. Safe to call from several threads at once.
//
// Messages reach it the way a message of the real mail objects can reach a foreign session: a
// new post item is refused (its Items.Add answers nothing for "IPM.Post", so the writer goes on
// without a text), the message is saved to a message file, and the file is opened through this
// session (MessageFromFile) and copied into the folder, or else imported into a new item that is
// saved. The subject is read from that file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct FakeFolder {
    std::wstring name;
    std::wstring containerClass = L"IPF.Note";
    std::vector<FakeFolder> folders;
};

struct FakeStore {
    std::wstring name;
    std::int32_t kind = 1;  // 1 mailbox, 5 public folders, 6 archive
    FakeFolder root{L"Root", L"IPF.Note", {}};
    bool listed = true;  // false: left out of the session's store list (reached by a look-up only)
};

// What a message with a given subject does when it is stored.
struct FakeMessageRule {
    int delayMs = 0;       // each storing step waits this long first
    std::wstring failure;  // not empty: each storing step then fails with this text
};

struct FakeLiveScript {
    std::vector<FakeStore> stores;
    // The indexes below count every store, listed or not.
    int defaultStore = 0;        // index into stores; -1: the session has no default store
    bool creationFails = false;  // no session can be made (the creation's text is "Class not registered")
    // Operations that fail with the text, by the name they have in the call log (without the
    // object), e.g. "Logon", "LogonExchangeMailbox", "LogonHostedExchangeMailbox", "Stores",
    // "Table", "FolderFor", "Folder11", "RootFolder68".
    std::map<std::wstring, std::wstring> failures;
    std::vector<std::wstring> profiles;
    std::wstring defaultProfile;
    int folderForStore = -1;  // the store the session's FolderFor answers; -1: nothing
    int folder11Store = -1;   // the store a store's Folder11 answers; -1: nothing
    // Folder names whose creation (Folders.Add) fails with the text.
    std::map<std::wstring, std::wstring> folderFailures;
    // By subject: delays and failures of the storing steps (CopyTo into a folder, Save of a new
    // item).
    std::map<std::wstring, FakeMessageRule> messages;
};

struct FakeStoredMessage {
    std::wstring folderPath;  // store name, then each folder name below the root, joined by "\"
    std::wstring subject;
    bool operator==(const FakeStoredMessage&) const = default;
};

class FakeLiveSession {
public:
    // Registers the fake under the session's class name; only one may live at a time.
    explicit FakeLiveSession(FakeLiveScript script);
    // Unregisters it: a class name that names a library loads it again on the next creation.
    ~FakeLiveSession();
    FakeLiveSession(const FakeLiveSession&) = delete;
    FakeLiveSession& operator=(const FakeLiveSession&) = delete;

    // Every call in order, as "Object.Operation(arguments)" with the arguments as text (numbers
    // in decimal, truth values as -1 and 0, texts as they are, "<object>", "" for nothing), e.g.
    // "Session.LogonExchangeMailbox(someone, server)" or "Store[Online Archive].Kind()".
    // Objects: Session, Stores, Store[name], Folder[path], Folders[path], Items[path],
    // Message[subject], ProfileNames, Table. A password (the third argument of the hosted
    // log-on) is recorded as "<secret>" when it is not empty.
    std::vector<std::wstring> Calls() const;
    // The calls whose text starts with the prefix, in order.
    std::vector<std::wstring> CallsStartingWith(const std::wstring& prefix) const;
    std::vector<FakeStoredMessage> StoredMessages() const;
    // The class of the folder at the path (as in FakeStoredMessage); nothing when there is none.
    std::optional<std::wstring> FolderClass(const std::wstring& folderPath) const;
    int SessionsMade() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace testsupport
