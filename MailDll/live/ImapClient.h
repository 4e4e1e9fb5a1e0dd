// One IMAP connection (RFC 3501): the transport (TLS from the start, STARTTLS, or plain text to
// this computer only), and the commands the export needs: CAPABILITY, LOGIN, LIST, CREATE, APPEND
// and LOGOUT, and the search for a stored message by a header field. Every failure throws NetError
// with a text for the user: a server's refusal carries the server's own text and response code.
// The password goes into no text. What one command may keep of the server's answer and how long
// it may take are bounded, so a hostile or failing server can hold neither memory nor time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MailDll/live/NetConnection.h"

namespace live {

enum class ImapSecurity { Tls, StartTls, None };

// Bounds on one command, far above what a real server needs.
struct ImapLimits {
    // For the greeting and each command, from its start to its tagged reply; a command that sends
    // a literal (an APPEND) gets one more second for every 8 KiB of it.
    std::chrono::milliseconds commandTime = std::chrono::minutes(5);
    // The untagged data one command keeps (its LIST or SEARCH lines with their literals).
    std::size_t keptBytes = 64u << 20;
};

struct ImapEndpoint {
    std::string host;
    int port = 993;
    ImapSecurity security = ImapSecurity::Tls;
    std::vector<std::string> caFiles;  // trusted besides the system's authorities
    int timeoutSeconds = 30;           // for the connect and for each wait to read or write
    ImapLimits limits;
};

struct ImapMailbox {
    std::string name;    // as the server sends it (modified UTF-7)
    char delimiter = 0;  // 0 for a flat name space
    bool selectable = true;
};

class ImapClient {
public:
    // Connects, reads the greeting and, for STARTTLS, turns TLS on.
    explicit ImapClient(const ImapEndpoint& endpoint);
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // The server's capabilities (upper case), asked for when not known yet.
    const std::set<std::string>& Capabilities();
    // LOGIN; refused without sending over a plain connection to anything but loopback.
    void Login(const std::string& user, const std::string& password);
    // LIST "" "*" with the hierarchy delimiter of each mailbox.
    // The mailboxes whose names match the pattern ("*" all; "a/%" the children of a).
    std::vector<ImapMailbox> List(const std::string& pattern = "*");
    // The name space's hierarchy delimiter (LIST "" ""); 0 when flat.
    char Delimiter();
    void Create(const std::string& mailbox);
    // APPEND with the flags ("\\Seen" ...), the internal date text ("dd-Mon-yyyy hh:mm:ss +0000",
    // none for the server's time) and the message bytes.
    void Append(const std::string& mailbox, const std::vector<std::string>& flags,
                const std::optional<std::string>& internalDate, const std::string& message);
    // The UIDs of the mailbox's messages whose header field holds the text (EXAMINE, then UID
    // SEARCH HEADER); the mailbox stays selected read-only.
    std::vector<std::uint32_t> FindByHeader(const std::string& mailbox, const std::string& field,
                                            const std::string& text);
    // LOGOUT; failures are ignored, the connection ends either way.
    void Logout();

private:
    // A piece of a command: text sent as it stands, or a literal ({n} and its bytes).
    struct Part {
        std::string bytes;
        bool literal = false;
    };
    struct Reply {
        std::vector<std::string> untagged;  // the kept ones, each without its "* "
        std::string text;                   // the tagged OK's text
    };
    // An argument as a quoted string, or as a literal when quoting can't carry it.
    static void AddString(std::vector<Part>& parts, const std::string& value);
    // Sends the command under a new tag and reads to its tagged reply; NetError for NO and BAD,
    // and when the command runs past its time or keeps more than its bytes. Only the untagged
    // responses that start with the word `keep` are kept (none for an empty word). `secret`: text
    // the command sent that no error text may show.
    Reply Run(std::vector<Part> parts, const std::string& keep = {}, const std::string& secret = {});
    // The error of a refusal: the server's text, without any form the secret may take in it.
    static NetError Refusal(const std::string& text, const std::string& secret);
    void WaitForContinuation(const std::string& tag, const std::string& secret);
    // One response line with the server's literals folded in as quoted strings.
    std::string ReadResponse();
    std::string ReadLine();
    void ReadBytes(std::string& out, std::size_t count);
    void NoteCapabilities(const std::string& line);

    ImapEndpoint m_endpoint;
    std::unique_ptr<NetConnection> m_connection;
    std::string m_buffer;
    bool m_loopbackOnly = false;  // a plain connection, which the connect held to loopback
    std::set<std::string> m_capabilities;
    bool m_capabilitiesKnown = false;
    unsigned m_nextTag = 1;
};

}  // namespace live
