// The mail objects that the main program drives by numbered operations: a session with its
// stores, each store a tree of folders, each folder a list of items, each item a message. The
// stores live in memory, or in PST files the session logged on to; everything an object needs
// of a session is in the session's state, which all objects of the session share and which one
// lock guards, so objects of one session may be used from several threads (each object by one
// thread at a time).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MailDll/live/LiveBackend.h"
#include "MailDll/live/LiveLogons.h"
#include "MailDll/message/MailMessage.h"
#include "platform/Dispatch.h"
#include "platform/Window.h"

namespace mailobj {

// A PST file the session logged on to, with its writer until the session logs off.
struct PstStore;

struct FolderState {
    std::wstring name;
    std::wstring containerClass;
    std::vector<std::shared_ptr<FolderState>> folders;
    std::vector<std::shared_ptr<mail::MailMessage>> items;
    // A folder of a PST file: its store and node id. Its sub-folders and items are the file's
    // (the two lists above stay empty); null for a folder in memory.
    std::shared_ptr<PstStore> pst;
    std::uint32_t nid = 0;
    // A folder of a live mailbox: its back-end and the back-end's folder. Its sub-folders are the
    // server's and its items are stored there (the two lists above stay empty); null otherwise.
    std::shared_ptr<live::LiveBackend> live;
    live::LiveFolder liveFolder;
};

struct StoreState {
    std::wstring name;
    std::int32_t kind = 0;  // the kStoreKind answer: 0 for a PST or memory store
    std::shared_ptr<FolderState> root;
};

struct SessionState {
    std::mutex lock;  // guards the stores, their folders and their item lists
    bool loggedOn = false;
    std::vector<std::shared_ptr<StoreState>> stores;
    std::wstring caFile;        // trusted besides the system's authorities by later live log-ons
    live::CloudSettings cloud;  // the Office 365 sign-in's application, tenant and addresses
    bool cloudSignIn = false;   // hosted log-ons without a server sign in to Office 365
    // "code\naddress\nseconds" while a sign-in waits for the user to enter its code; else empty.
    std::wstring signInPrompt;
    std::atomic<bool> cancelSignIn{false};  // stops the sign-in that waits (read without the lock)
    // Why the log-on could not reach the mailbox's archive and public folders; empty when it could.
    std::wstring liveStoresFailure;
    // The window the main program named as its parent: what the log-ons ask the user goes to it.
    platform::WindowHandle parentWindow = platform::WindowHandle::Null;
};

using Session = std::shared_ptr<SessionState>;

// A store in memory with an empty root folder, added to the session.
std::shared_ptr<StoreState> AddMemoryStore(const Session& session, const std::wstring& name);

// Logs on to a PST file with the arguments of the session's operation (path, format, display
// name, password, encoding): the store joins the session as its default store. DispatchException
// with the reason when the file can't be made or opened.
std::shared_ptr<StoreState> LogonPstStore(const Session& session,
                                          std::span<const platform::Variant> arguments);
// Closes every PST store of the session (each commits what was added) and drops it from the
// session's stores; the texts of the closes that failed, empty when all went through. The caller
// holds the session's lock.
std::wstring ClosePstStores(SessionState& session);
// The bytes the store's PST file takes with everything added so far; DispatchException for a
// store in memory or a closed one. Takes the lock of the store's session.
// Stores the message as a new message of the PST folder; DispatchException with the writer's
// text. Takes the lock of the store's session: the caller must not hold it.
void AddPstMessage(const FolderState& folder, const mail::MailMessage& message);

// Logs on to a saved live mailbox account with the arguments of the session's Logon (profile =
// account name, password, ...; an empty password is taken from the token store): its stores join
// the session, the mailbox as the default store. DispatchException with the reason. Connects
// without holding the session's lock: the caller must not hold it.
void LogonLiveStores(const Session& session, std::span<const platform::Variant> arguments);
// Logs on to a mailbox on an Exchange server over EWS with the user's own Kerberos tickets
// (mailbox address, server).
void LogonExchangeStores(const Session& session, std::span<const platform::Variant> arguments);
// Logs on to a hosted mailbox (address, logon name, password[, server]) over EWS at the server,
// else where Autodiscover points; with cloud sign-in set and no server, signs in to Office 365
// instead (by device code when no saved sign-in serves). The same rules for the lock.
void LogonHostedStores(const Session& session, std::span<const platform::Variant> arguments);
// The live store of the kind (archive or public folders) for the stores' own look-ups;
// DispatchException when it is not there: why the log-on could not reach it, else that the
// mailbox has none.
platform::DispatchPtr LiveStoreOfKind(const Session& session, std::int32_t kind);
// Drops every live store from the session and gives their back-ends, for the caller to close
// once it no longer holds the session's lock (held by the caller here).
std::vector<std::shared_ptr<live::LiveBackend>> TakeLiveBackends(SessionState& session);
// Stores the message as a new item of the live folder; DispatchException with the reason. The
// caller must not hold the session's lock (network I/O runs without it).
void AddLiveMessage(const FolderState& folder, const mail::MailMessage& message);
// The names of the saved accounts and the default one's (empty when none is marked).
std::vector<std::wstring> LiveProfileNames(std::wstring& defaultName);

platform::DispatchPtr NewSessionObject(Session session);
platform::DispatchPtr NewStoresObject(Session session);
platform::DispatchPtr NewStoreObject(Session session, std::shared_ptr<StoreState> store);
// The folder list of a folder in memory or of a PST folder (whose list is the file's).
platform::DispatchPtr NewFoldersObject(Session session, std::shared_ptr<FolderState> parent);
platform::DispatchPtr NewPstFoldersObject(Session session, std::shared_ptr<FolderState> parent);
platform::DispatchPtr NewLiveFoldersObject(Session session, std::shared_ptr<FolderState> parent);
platform::DispatchPtr NewFolderObject(Session session, std::shared_ptr<FolderState> folder);
platform::DispatchPtr NewItemsObject(Session session, std::shared_ptr<FolderState> folder);
// A message of the folder: `saved` tells whether it is in the folder's item list already; an
// unsaved one joins it when it is saved. The folder may be null (a message opened from a file).
platform::DispatchPtr NewMessageObject(Session session, std::shared_ptr<FolderState> folder,
                                       std::shared_ptr<mail::MailMessage> message, bool saved);
// The folder a folder object stands for; null for any other object.
std::shared_ptr<FolderState> FolderOf(const platform::DispatchPtr& object);
// The message a message object holds; null for any other object.
std::shared_ptr<mail::MailMessage> MessageOf(const platform::DispatchPtr& object);

// Reads a message file, a message file proper or an Internet message (told apart by their first
// bytes); DispatchException with the reader's text when it is neither.
mail::MailMessage ReadMessageFile(const std::wstring& path);

// The argument at the index; DispatchException when the call has fewer.
const platform::Variant& Argument(std::span<const platform::Variant> arguments, std::size_t index);
// The exception for an operation an object does not have.
[[noreturn]] void ThrowUnknownOperation();

}  // namespace mailobj
