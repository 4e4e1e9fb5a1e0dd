// A TCP connection through the socket calls and TLS through OpenSSL. The socket stays
// non-blocking: the connect, every read and write and the TLS handshake wait with poll() for the
// time limit and no later than the deadline, so neither a silent server nor one that trickles its
// bytes holds the caller longer than that.
#include "MailDll/live/NetConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace live {

struct NetConnection::Tls {
    ~Tls() {
        if (ssl != nullptr) SSL_free(ssl);
        if (context != nullptr) SSL_CTX_free(context);
    }
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
};

namespace {

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

struct AddressList {
    ~AddressList() {
        if (list != nullptr) freeaddrinfo(list);
    }
    addrinfo* list = nullptr;
};

// Connects one socket to the address within the time limit; -1 when it can't. The socket is left
// non-blocking.
int ConnectOne(const addrinfo& address, int timeoutSeconds) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = ETIMEDOUT;
        if (::poll(&waiting, 1, timeoutSeconds * 1000) == 1) {
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        result = error == 0 ? 0 : -1;
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsNumericAddress(const std::string& host) {
    in6_addr parsed{};
    return inet_pton(AF_INET, host.c_str(), &parsed) == 1 || inet_pton(AF_INET6, host.c_str(), &parsed) == 1;
}

// Holds back SIGPIPE on this thread while OpenSSL writes to a socket the server may have closed
// (OpenSSL writes without MSG_NOSIGNAL), and drops one raised meanwhile.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~PipeSignalBlock() {
        if (!m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe{}, m_old{};
    bool m_wasPending = false;
};

constexpr char kLostText[] = "The connection to the server was lost or timed out.";

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the connection was closed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    sockaddr_in v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return IsLoopback(reinterpret_cast<const sockaddr*>(&v4));
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return IsLoopback(reinterpret_cast<const sockaddr*>(&v6));
    }
    return false;
}

NetConnection::NetConnection(const std::string& host, int port, int timeoutSeconds, bool requireLoopback)
    : m_timeoutMs(std::max(timeoutSeconds, 1) * 1000) {
    if (host.empty() || port <= 0 || port > 65535) throw NetError("The server's name or port is not valid.");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.list) != 0 || addresses.list == nullptr)
        throw NetError("The server \"" + host + "\" was not found.");
    if (requireLoopback) {
        for (const addrinfo* a = addresses.list; a != nullptr; a = a->ai_next) {
            if (!IsLoopback(a->ai_addr))
                throw NetError(
                    "A connection without encryption is only allowed to this computer (a loopback "
                    "address); \"" +
                    host + "\" is not one.");
        }
    }
    for (const addrinfo* a = addresses.list; a != nullptr && m_socket < 0; a = a->ai_next)
        m_socket = ConnectOne(*a, timeoutSeconds);
    if (m_socket < 0) throw NetError("The server \"" + host + "\" can't be reached on port " + service + ".");
}

NetConnection::~NetConnection() {
    if (m_tls && m_tls->ssl != nullptr) {
        PipeSignalBlock quiet;
        SSL_shutdown(m_tls->ssl);
    }
    m_tls.reset();
    if (m_socket >= 0) ::close(m_socket);
}

void NetConnection::StartTls(const std::string& host, const std::vector<std::string>& caFiles) {
    auto tls = std::make_unique<Tls>();
    tls->context = SSL_CTX_new(TLS_client_method());
    if (tls->context == nullptr) throw NetError("TLS can't be set up: " + OpenSslError());
    SSL_CTX_set_min_proto_version(tls->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(tls->context);
    for (const std::string& caFile : caFiles) {
        if (!caFile.empty() && SSL_CTX_load_verify_locations(tls->context, caFile.c_str(), nullptr) != 1)
            throw NetError("The CA file \"" + caFile + "\" can't be read.");
    }
    tls->ssl = SSL_new(tls->context);
    if (tls->ssl == nullptr) throw NetError("TLS can't be set up: " + OpenSslError());
    X509_VERIFY_PARAM* check = SSL_get0_param(tls->ssl);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (IsNumericAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0);
        SSL_set_tlsext_host_name(tls->ssl, host.c_str());
    }
    SSL_set_fd(tls->ssl, m_socket);
    PipeSignalBlock quiet;
    int connected = 0;
    do {
        CheckDeadline();
        connected = SSL_connect(tls->ssl);
    } while (connected != 1 && WaitForTls(tls->ssl, connected));
    if (connected != 1) {
        const long verified = SSL_get_verify_result(tls->ssl);
        if (verified != X509_V_OK)
            throw NetError(std::string("The server's certificate is not trusted: ") +
                           X509_verify_cert_error_string(verified) + ".");
        throw NetError("The TLS connection failed: " + OpenSslError() + ".");
    }
    m_tls = std::move(tls);
}

bool NetConnection::IsEncrypted() const { return m_tls != nullptr; }

void NetConnection::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    m_deadline = deadline;
}

void NetConnection::CheckDeadline() const {
    if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline) throw NetError(kDeadlineText);
}

void NetConnection::Wait(short events) const {
    for (;;) {
        CheckDeadline();
        long waitMs = m_timeoutMs;
        if (m_deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - std::chrono::steady_clock::now());
            waitMs = std::min<long>(waitMs, std::max<long>(left.count(), 0));
        }
        pollfd waiting{m_socket, events, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(waitMs));
        if (ready > 0) return;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && waitMs < m_timeoutMs) continue;  // the deadline, thrown above
        throw NetError(kLostText);
    }
}

bool NetConnection::WaitForTls(SSL* ssl, int result) const {
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            Wait(POLLIN);
            return true;
        case SSL_ERROR_WANT_WRITE:
            Wait(POLLOUT);
            return true;
        default:
            return false;
    }
}

std::size_t NetConnection::Read(char* buffer, std::size_t size) {
    for (;;) {
        // Checked before every read, so a server that sends without pause is held to it too.
        CheckDeadline();
        if (m_tls) {
            const int read =
                SSL_read(m_tls->ssl, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            if (read > 0) return static_cast<std::size_t>(read);
            if (!WaitForTls(m_tls->ssl, read)) throw NetError(kLostText);
            continue;
        }
        const ssize_t read = ::recv(m_socket, buffer, size, 0);
        if (read > 0) return static_cast<std::size_t>(read);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0 && WouldBlock()) {
            Wait(POLLIN);
            continue;
        }
        throw NetError(kLostText);
    }
}

void NetConnection::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        CheckDeadline();
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1 << 20);
        if (m_tls) {
            PipeSignalBlock quiet;
            const int written = SSL_write(m_tls->ssl, bytes.data() + done, static_cast<int>(chunk));
            if (written > 0) {
                done += static_cast<std::size_t>(written);
            } else if (!WaitForTls(m_tls->ssl, written)) {
                throw NetError(kLostText);
            }
            continue;
        }
        const ssize_t written = ::send(m_socket, bytes.data() + done, chunk, MSG_NOSIGNAL);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && WouldBlock()) {
            Wait(POLLOUT);
        } else {
            throw NetError(kLostText);
        }
    }
}

}  // namespace live
