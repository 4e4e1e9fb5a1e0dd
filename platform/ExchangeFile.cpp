#include "platform/ExchangeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/Text.h"

namespace platform {

ExchangeFile::~ExchangeFile() { Close(); }

bool ExchangeFile::Open(const std::wstring& path, Mode mode) {
    Close();
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode == Mode::CreateOrOpen) flags |= O_CREAT;
    if (mode == Mode::CreateNew) flags |= O_CREAT | O_EXCL;
    const int fd = ::open(Utf8FromWide(path).c_str(), flags, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool ExchangeFile::Lock(std::chrono::milliseconds timeout) {
    if (m_fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ExchangeFile::Unlock() {
    if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
}

void ExchangeFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::int64_t ExchangeFile::Size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool ExchangeFile::ReadExactly(std::size_t expected, std::size_t maxBytes,
                               std::vector<std::uint8_t>& out) const {
    struct stat st {};
    if (expected > maxBytes || m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0 ||
        st.st_size != static_cast<off_t>(expected)) {
        out.clear();
        return false;
    }
    // A buffer reused between exchanges is read over as it stands: only the part it grows by is
    // zeroed first (zeroing the whole of it each time cost more than the read).
    out.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t got = ::pread(m_fd, out.data() + done, expected - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool ExchangeFile::Replace(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> pieces[] = {bytes};
    return Replace(pieces);
}

bool ExchangeFile::Replace(std::span<const std::span<const std::uint8_t>> pieces) {
    if (m_fd < 0) return false;
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (const auto piece : pieces)
        if (!piece.empty()) left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    // Written over the old content and then cut to length, so a file of the same size keeps
    // its pages. A write that stops short goes on from where it stopped.
    std::size_t first = 0;
    off_t done = 0;
    while (first < left.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        const ssize_t put = ::pwritev(m_fd, left.data() + first, count, done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += put;
        auto written = static_cast<std::size_t>(put);
        for (; first < left.size() && written >= left[first].iov_len; ++first) written -= left[first].iov_len;
        if (written > 0) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + written;
            left[first].iov_len -= written;
        }
    }
    int rc;
    do {
        rc = ::ftruncate(m_fd, done);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool ExchangeFile::IsRemoved() const {
    struct stat st {};
    return m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0;
}

bool ExchangeFile::Empty() {
    if (m_fd < 0) return false;
    int rc;
    do {
        rc = ::ftruncate(m_fd, 0);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace platform
