// One TCP connection to a mail server, plain or in TLS: connecting with a time limit, reads and
// writes with a time limit for each wait and an optional deadline for all of them, and TLS (from the start or
// later, for STARTTLS) that always checks the server's certificate against the system's authorities (and an
// extra CA file) and the host name or IP address. Plain connections are only made to loopback addresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ssl_st;

namespace live {

// A failure of the connection or of the server: the text is for the user and never holds a
// secret. A server's refusal of a command (the connection still usable) is a `ServerAnswer()`
// with its IMAP response code (such as "ALREADYEXISTS") as `Code()`.
class NetError : public std::runtime_error {
public:
    explicit NetError(const std::string& text) : std::runtime_error(text) {}
    NetError(const std::string& text, std::string code)
        : std::runtime_error(text), m_code(std::move(code)), m_serverAnswer(true) {}
    const std::string& Code() const { return m_code; }
    bool ServerAnswer() const { return m_serverAnswer; }

private:
    std::string m_code;
    bool m_serverAnswer = false;
};

// True for an IPv4 address in 127.0.0.0/8, for ::1 and for IPv4-mapped loopback addresses,
// given as numeric text; false for names and anything else.
bool IsLoopbackAddress(const std::string& address);

class NetConnection {
public:
    // Connects to the host (a name or an address) within the time limit, which also applies to
    // each later read and write. `requireLoopback`: every address the host has must be
    // a loopback one, checked before connecting. NetError when it can't connect.
    NetConnection(const std::string& host, int port, int timeoutSeconds, bool requireLoopback);
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Starts TLS on the connection, checking the certificate chain (the system's authorities plus
    // the CA files) and the host name or address. NetError with the reason.
    void StartTls(const std::string& host, const std::vector<std::string>& caFiles);
    bool IsEncrypted() const;

    // A time by which every later read, write and TLS start must be done (none: only the time
    // limit of each wait applies). Past it they throw NetError with kDeadlineText, even while the
    // server keeps sending.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);

    // Reads what has arrived (at most `size` bytes, at least one); NetError on a time-out or a
    // closed connection.
    std::size_t Read(char* buffer, std::size_t size);
    void Write(const std::string& bytes);

    static constexpr char kDeadlineText[] =
        "The server took too long to answer; the connection was given up.";

private:
    struct Tls;
    // Waits until the socket is ready for the poll events, within the time limit and the deadline.
    void Wait(short events) const;
    void CheckDeadline() const;
    // Waits as OpenSSL asks after a call that returned `result`; false when it failed for good.
    bool WaitForTls(ssl_st* ssl, int result) const;

    int m_socket = -1;
    int m_timeoutMs = 0;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::unique_ptr<Tls> m_tls;
};

}  // namespace live
