// The IMAP back-end: the connection pool, the mailbox tree from LIST, CREATE of new folders and
// APPEND of messages. Network I/O runs without the pool's lock held; the lock only guards the
// list of idle connections and their count.
#include "MailDll/live/ImapBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "MailDll/live/ImapMessageFacts.h"
#include "MailDll/live/ModifiedUtf7.h"
#include "MailDll/mime/MimeWriter.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live {

namespace {

using platform::DispatchException;

[[noreturn]] void ThrowFor(const NetError& error) {
    throw DispatchException(platform::WideFromUtf8(error.what()));
}

std::wstring DisplayName(const std::string& serverName) {
    if (auto decoded = DecodeMailboxName(serverName)) return *decoded;
    return platform::WideFromUtf8(serverName);  // shown as it came; its id stays the server's name
}

// The header field that marks a message the export appended when it has no usable Message-ID.
constexpr char kExportIdField[] = "X-Quintaro-Export-Id";

// The value of the first header field of the name in the message (unfolded, trimmed); empty when
// the header has none.
std::string HeaderField(const std::string& message, const std::string& name) {
    std::string value;
    bool inField = false;
    for (std::size_t pos = 0; pos < message.size();) {
        std::size_t end = message.find('\n', pos);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;  // the end of the header
        if (line[0] == ' ' || line[0] == '\t') {
            if (inField) value += line;
            continue;
        }
        if (inField) break;
        const std::size_t colon = line.find(':');
        inField =
            colon == name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            });
        if (inField) value = line.substr(colon + 1);
    }
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// How a message the export appends is found again: a header field and a text it holds.
struct AppendMark {
    std::string field;
    std::string text;
};

// The message's Message-ID when it has one that can be searched for as it stands (printable
// ASCII, of a sane length); else a new random mark in a header field of the export's own, added
// at the top of the message.
AppendMark MarkMessage(std::string& message) {
    const std::string messageId = HeaderField(message, "Message-ID");
    const bool usable = messageId.size() >= 3 && messageId.size() <= 900 &&
                        std::all_of(messageId.begin(), messageId.end(), [](unsigned char c) {
                            return c > 0x20 && c < 0x7F && c != '"' && c != '\\';
                        });
    if (usable) return {"Message-ID", messageId};
    std::random_device random;
    std::string mark;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        mark += part;
    }
    message.insert(0, std::string(kExportIdField) + ": " + mark + "\r\n");
    return {kExportIdField, mark};
}

bool IsInbox(const std::string& name) {
    return name.size() == 5 && std::equal(name.begin(), name.end(), "INBOX", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

// A connection taken from the pool for one task; it goes back when the lease ends, unless the
// task broke it.
class ImapBackend::Lease {
public:
    Lease(ImapBackend& owner, std::unique_ptr<ImapClient> client)
        : m_owner(owner), m_client(std::move(client)) {}
    ~Lease() { m_owner.Release(std::move(m_client), m_usable); }
    ImapClient& operator*() { return *m_client; }
    void Broken() { m_usable = false; }

private:
    ImapBackend& m_owner;
    std::unique_ptr<ImapClient> m_client;
    bool m_usable = true;
};

ImapBackend::ImapBackend(ImapEndpoint endpoint, std::string user, std::string password)
    : m_endpoint(std::move(endpoint)), m_user(std::move(user)), m_password(std::move(password)) {
    auto client = Connect();
    try {
        m_delimiter = client->Delimiter();
    } catch (const NetError& error) {
        ThrowFor(error);
    }
    m_idle.push_back(std::move(client));
    m_open = 1;
}

ImapBackend::~ImapBackend() { Close(); }

std::unique_ptr<ImapClient> ImapBackend::Connect() {
    try {
        auto client = std::make_unique<ImapClient>(m_endpoint);
        client->Login(m_user, m_password);
        return client;
    } catch (const NetError& error) {
        ThrowFor(error);
    }
}

std::unique_ptr<ImapClient> ImapBackend::Acquire(bool& reused) {
    {
        std::unique_lock guard(m_lock);
        m_released.wait(guard, [&] { return !m_idle.empty() || m_open < kMaxConnections; });
        reused = !m_idle.empty();
        if (reused) {
            auto client = std::move(m_idle.back());
            m_idle.pop_back();
            return client;
        }
        ++m_open;
    }
    try {
        return Connect();
    } catch (...) {
        Release(nullptr, false);
        throw;
    }
}

template <class Task>
void ImapBackend::Use(const Task& task) {
    for (std::size_t attempt = 0;; ++attempt) {
        bool reused = false;
        Lease client(*this, Acquire(reused));
        try {
            task(*client);
            return;
        } catch (const NetError& error) {
            if (error.ServerAnswer()) throw;
            client.Broken();
            // Every pooled connection may have been dropped; a new one fails for good.
            if (!reused || attempt >= kMaxConnections) throw;
        }
    }
}

void ImapBackend::Release(std::unique_ptr<ImapClient> client, bool usable) {
    {
        std::lock_guard guard(m_lock);
        if (client && usable) {
            m_idle.push_back(std::move(client));
        } else {
            --m_open;
        }
    }
    m_released.notify_one();
}

void ImapBackend::Close() {
    std::vector<std::unique_ptr<ImapClient>> closing;
    {
        std::lock_guard guard(m_lock);
        closing.swap(m_idle);
        m_open -= closing.size();
    }
    m_released.notify_all();
    for (auto& client : closing) client->Logout();
}

std::wstring ImapBackend::MailboxName() { return platform::WideFromUtf8(m_user); }

std::vector<StoreRole> ImapBackend::Stores() { return {StoreRole::Mailbox}; }

LiveFolder ImapBackend::Root(StoreRole role) {
    if (role != StoreRole::Mailbox) throw DispatchException(L"An IMAP mailbox has no store of this kind.");
    return {"", MailboxName(), L""};
}

std::vector<LiveFolder> ImapBackend::Children(const LiveFolder& parent) {
    const std::string prefix = parent.id.empty() ? std::string() : parent.id + m_delimiter;
    // Only the level below the parent is listed (the filter below still checks every name, as a
    // parent's own name may hold wildcards).
    const std::string pattern = m_delimiter != 0 ? prefix + "%" : std::string("*");
    std::vector<ImapMailbox> mailboxes;
    try {
        Use([&](ImapClient& client) { mailboxes = client.List(pattern); });
    } catch (const NetError& error) {
        ThrowFor(error);
    }
    std::vector<LiveFolder> children;
    for (const ImapMailbox& mailbox : mailboxes) {
        if (mailbox.name.size() <= prefix.size() || mailbox.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = mailbox.name.substr(prefix.size());
        if (m_delimiter != 0 && rest.find(m_delimiter) != std::string::npos) continue;
        if (!parent.id.empty() && m_delimiter == 0) continue;
        children.push_back({mailbox.name, DisplayName(rest), L"IPF.Note"});
    }
    std::stable_partition(children.begin(), children.end(),
                          [](const LiveFolder& f) { return IsInbox(f.id); });
    return children;
}

std::string ImapBackend::MailboxPart(const std::wstring& name) const {
    std::wstring usable = name;
    for (wchar_t& c : usable) {
        const bool control = c < 0x20 || c == 0x7F;
        if (control || c == L'*' || c == L'%' || (m_delimiter != 0 && c == static_cast<wchar_t>(m_delimiter)))
            c = L'_';
    }
    return EncodeMailboxName(usable);
}

LiveFolder ImapBackend::CreateFolder(const LiveFolder& parent, const std::wstring& name,
                                     const std::wstring& containerClass) {
    if (name.find_first_not_of(L" \t") == std::wstring::npos)
        throw DispatchException(L"A folder needs a name.");
    if (!parent.id.empty() && m_delimiter == 0)
        throw DispatchException(L"The server's mailboxes can't have sub-folders.");
    const std::string part = MailboxPart(name);
    const std::string full = parent.id.empty() ? part : parent.id + m_delimiter + part;
    try {
        Use([&](ImapClient& client) { client.Create(full); });
    } catch (const NetError& error) {
        if (error.Code() != "ALREADYEXISTS") ThrowFor(error);
    }
    return {full, DisplayName(part), containerClass.empty() ? L"IPF.Note" : containerClass};
}

void ImapBackend::AddMessage(const LiveFolder& folder, const mail::MailMessage& message) {
    std::wstring messageClass = message.properties.GetText(mail::pid::kMessageClass);
    if (messageClass.empty()) messageClass = L"IPM.Note";
    if (!IsMailClass(messageClass))
        throw DispatchException(L"Items of class " + messageClass + L" can't be stored in an IMAP mailbox.");
    std::string bytes;
    std::wstring error;
    if (!mime::WriteMime(message, bytes, error)) throw DispatchException(error);
    const std::vector<std::string> flags = AppendFlags(message);
    const std::optional<std::string> date = InternalDate(message);
    const AppendMark mark = MarkMessage(bytes);
    bool mayBeStored = false;
    for (std::size_t attempt = 0;; ++attempt) {
        bool reused = false;
        Lease client(*this, Acquire(reused));
        try {
            if (mayBeStored && !(*client).FindByHeader(folder.id, mark.field, mark.text).empty()) return;
            (*client).Append(folder.id, flags, date, bytes);
            return;
        } catch (const NetError& failure) {
            if (!failure.ServerAnswer()) client.Broken();
            if (failure.ServerAnswer() || attempt >= kMaxConnections) ThrowFor(failure);
            mayBeStored = true;
        }
    }
}

}  // namespace live
