/*
 * Reads a value from a file held open by its descriptor. The size is fixed at opening, and ReadAt
 * checks each request against it; ReadAll is one such read of everything.
 */
#include "MailDll/message/ValueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Text.h"

namespace mail {

std::shared_ptr<const ValueFile> ValueFile::Open(const std::wstring& path) {
    const int fd = ::open(platform::Utf8FromWide(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checks the opened descriptor, not the path, which could meanwhile name another file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const ValueFile>(new ValueFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

ValueFile::~ValueFile() { ::close(m_fd); }

bool ValueFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    // Subtracting avoids the overflow that offset plus length could have: with size 10 and offset
    // 8, 3 bytes exceed the 2 left.
    if (offset > m_size || into.size() > m_size - offset) return false;
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            ::pread(m_fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file is shorter than it was
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool ValueFile::ReadAll(std::vector<std::uint8_t>& out) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_size));
    // Reads into a local vector, so `out` is unchanged on failure.
    if (!ReadAt(0, bytes)) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace mail
