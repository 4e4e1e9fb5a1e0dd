// A live mailbox on an IMAP server: one store (the mailbox), whose root is the server's top level
// and whose folders are its mailboxes, known by their full names. Messages are stored with
// APPEND as Internet messages. Up to four connections are kept and shared by every thread; a
// thread that finds them all busy waits for one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MailDll/live/ImapClient.h"
#include "MailDll/live/LiveBackend.h"

namespace live {

class ImapBackend final : public LiveBackend {
public:
    static constexpr std::size_t kMaxConnections = 4;

    // Connects and logs on once, so that a wrong password or an unreachable server fails here.
    // platform::DispatchException with the reason (the server's text for a refused log-on).
    ImapBackend(ImapEndpoint endpoint, std::string user, std::string password);
    ~ImapBackend() override;

    std::wstring MailboxName() override;
    std::vector<StoreRole> Stores() override;
    LiveFolder Root(StoreRole role) override;
    std::vector<LiveFolder> Children(const LiveFolder& parent) override;
    // CREATE of the parent's name, the delimiter and the name (the delimiter and characters a
    // mailbox name can't hold replaced by "_"); a mailbox that exists already is taken.
    LiveFolder CreateFolder(const LiveFolder& parent, const std::wstring& name,
                            const std::wstring& containerClass) override;
    // Mail-like classes only; the message as written for an EML file, with its flags and date.
    // A connection lost during the APPEND leaves it unknown whether the server stored the message:
    // the next attempt, on a new connection, looks for it by its Message-ID (or, for a message
    // without a usable one, by a header of its own added for this) and appends only when it is not
    // there, so a message is stored once. Up to kMaxConnections attempts follow the first.
    void AddMessage(const LiveFolder& folder, const mail::MailMessage& message) override;
    // Logs every idle connection out; later calls connect anew.
    void Close() override;

private:
    class Lease;
    std::unique_ptr<ImapClient> Connect();
    // A connection from the pool, or a new one; `reused` tells which.
    std::unique_ptr<ImapClient> Acquire(bool& reused);
    // Runs the task on a pooled connection. A reused connection that turns out broken (servers
    // drop idle ones) is dropped and the task runs again, at last on a new connection; NetError of
    // the last attempt goes out.
    template <class Task>
    void Use(const Task& task);
    void Release(std::unique_ptr<ImapClient> client, bool usable);
    // The folder's part of a full mailbox name: "_" for the delimiter and unusable characters.
    std::string MailboxPart(const std::wstring& name) const;

    ImapEndpoint m_endpoint;
    std::string m_user;
    std::string m_password;
    char m_delimiter = '/';
    std::mutex m_lock;  // guards the two members below
    std::condition_variable m_released;
    std::vector<std::unique_ptr<ImapClient>> m_idle;
    std::size_t m_open = 0;  // connections made and not yet dropped, idle or in use
};

}  // namespace live
