#include "platform/LocalEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Text.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Fills the address; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Waits until the descriptor is ready for the events or the deadline passes.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return false;
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool IsPeerGoneError(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

}  // namespace

LocalSocket::~LocalSocket() { Close(); }

LocalSocket::LocalSocket(LocalSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void LocalSocket::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

LocalSocket::Transfer LocalSocket::SendAll(const void* data, std::size_t size,
                                           std::chrono::milliseconds timeout) {
    if (m_fd < 0) return Transfer::Failed;
    const auto deadline = Clock::now() + timeout;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t sent = ::send(m_fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(m_fd, POLLOUT, deadline)) return Transfer::TimedOut;
            continue;
        }
        return IsPeerGoneError(errno) ? Transfer::PeerGone : Transfer::Failed;
    }
    return Transfer::Complete;
}

LocalSocket::Transfer LocalSocket::ReceiveAll(void* data, std::size_t size,
                                              std::chrono::milliseconds timeout) {
    if (m_fd < 0) return Transfer::Failed;
    const auto deadline = Clock::now() + timeout;
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(m_fd, bytes + done, size - done, MSG_DONTWAIT);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) return done == 0 ? Transfer::PeerGone : Transfer::Failed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(m_fd, POLLIN, deadline)) return Transfer::TimedOut;
            continue;
        }
        if (IsPeerGoneError(errno)) return done == 0 ? Transfer::PeerGone : Transfer::Failed;
        return Transfer::Failed;
    }
    return Transfer::Complete;
}

bool LocalSocket::PeerHasClosed() const {
    if (m_fd < 0) return true;
    pollfd entry{m_fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    char probe = 0;
    return ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

LocalSocket ConnectToEndpoint(const std::wstring& path) {
    sockaddr_un address{};
    if (!MakeAddress(Utf8FromWide(path), address)) return {};
    LocalSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.IsOpen()) return {};
    int rc;
    do {
        rc = ::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || !PeerIsSameUser(socket.Fd())) return {};
    return socket;
}

LocalEndpointServer::~LocalEndpointServer() { Close(); }

bool LocalEndpointServer::Listen(const std::wstring& path) {
    Close();
    const std::string native = Utf8FromWide(path);
    sockaddr_un address{};
    if (!MakeAddress(native, address)) return false;
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || ::unlink(native.c_str()) != 0) return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(native.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        ::unlink(native.c_str());
        return false;
    }
    m_fd = fd;
    m_path = native;
    return true;
}

LocalSocket LocalEndpointServer::Accept(bool& refused) {
    refused = false;
    if (m_fd < 0) return {};
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return {};
        }
        LocalSocket peer(fd);
        if (PeerIsSameUser(fd)) return peer;
        refused = true;
        return {};
    }
}

void LocalEndpointServer::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

}  // namespace platform
