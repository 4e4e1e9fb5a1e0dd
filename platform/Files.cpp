#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Text.h"

namespace platform {

namespace {

std::string Native(const std::wstring& path) { return Utf8FromWide(path); }

std::size_t PreadFully(int fd, std::int64_t offset, void* buffer, std::size_t count) {
    if (count == 0) return 0;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (fd >= 0 && offset >= 0 && done < count) {
        const ssize_t got = ::pread(fd, out + done, count - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // What was not read reads as zero; the bytes read are not written twice.
    std::memset(out + done, 0, count - done);
    return done;
}

std::int64_t SizeOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::wstring& path) {
    Close();
    const int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        m_lastError = EISDIR;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_lastError = (errno == EWOULDBLOCK) ? kErrorSharingViolation : errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_lastError = 0;
    return true;
}

void ReadOnlyFile::Close() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

std::int64_t ReadOnlyFile::Size() const { return SizeOf(m_fd); }

std::size_t ReadOnlyFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    return PreadFully(m_fd, offset, buffer, count);
}

ReadWriteFile::~ReadWriteFile() { Close(); }

ReadWriteFile::ReadWriteFile(ReadWriteFile&& other) noexcept
    : m_fd(other.m_fd), m_lastError(other.m_lastError) {
    other.m_fd = -1;
}

ReadWriteFile& ReadWriteFile::operator=(ReadWriteFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_lastError = other.m_lastError;
        other.m_fd = -1;
    }
    return *this;
}

bool ReadWriteFile::Open(const std::wstring& path, Mode mode, unsigned permissions) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
        // Files opened for writing are never reached through a symbolic link.
        case Mode::OpenExisting:
            flags |= O_RDWR | O_NOFOLLOW;
            break;
        case Mode::CreateAlways:
            flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
            break;
        case Mode::OpenForReading:
            flags |= O_RDONLY;
            break;
        case Mode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
    }
    const int fd = ::open(Native(path).c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = fd;
    m_lastError = 0;
    return true;
}

void ReadWriteFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::int64_t ReadWriteFile::Size() const { return SizeOf(m_fd); }

std::size_t ReadWriteFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    return PreadFully(m_fd, offset, buffer, count);
}

bool ReadWriteFile::WriteAt(std::int64_t offset, const void* data, std::size_t count) {
    if (m_fd < 0 || offset < 0) return false;
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < count) {
        const ssize_t put = ::pwrite(m_fd, in + done, count - done,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadWriteFile::Append(const void* data, std::size_t count) {
    const std::int64_t end = Size();
    if (end < 0) return false;
    return WriteAt(end, data, count);
}

bool ReadWriteFile::Truncate(std::int64_t length) {
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(length)) == 0;
}

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& out) {
    out.clear();
    ReadWriteFile file;
    if (!file.Open(path, ReadWriteFile::Mode::OpenForReading)) return false;
    const std::int64_t size = file.Size();
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    if (size > 0) out.resize(file.ReadAt(0, out.data(), out.size()));
    return true;
}

bool PathExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::lstat(Native(path).c_str(), &st) == 0;
}

bool IsSameFile(const std::wstring& first, const std::wstring& second) {
    struct stat one {};
    struct stat other {};
    if (first.empty() || second.empty() || ::stat(Native(first).c_str(), &one) != 0 ||
        ::stat(Native(second).c_str(), &other) != 0)
        return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRealDirectory(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::lstat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryLevel(const std::wstring& path, unsigned permissions) {
    if (path.empty()) return false;
    if (::mkdir(Native(path).c_str(), static_cast<mode_t>(permissions)) == 0) return true;
    return IsDirectory(path);
}

bool RemoveDirectoryLevel(const std::wstring& path) { return ::rmdir(Native(path).c_str()) == 0; }

bool DeleteFileAt(const std::wstring& path) { return !path.empty() && ::unlink(Native(path).c_str()) == 0; }

std::vector<DirectoryEntry> ListDirectory(const std::wstring& path) {
    std::vector<DirectoryEntry> entries;
    const std::string native = Native(path);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool isDir = ::lstat((native + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back({WideFromUtf8(name), isDir});
    }
    ::closedir(dir);
    return entries;
}

namespace {

// FILETIME counts 100-ns intervals from 1601-01-01; Unix time starts 11644473600 s later.
timespec TimespecOfFileTime(std::uint64_t fileTime) {
    constexpr std::uint64_t kEpochDelta = 116444736000000000ULL;
    timespec ts{};
    const std::uint64_t unix100ns = fileTime > kEpochDelta ? fileTime - kEpochDelta : 0;
    ts.tv_sec = static_cast<time_t>(unix100ns / 10000000ULL);
    ts.tv_nsec = static_cast<long>((unix100ns % 10000000ULL) * 100);
    return ts;
}

}  // namespace

bool SetFileTimes(const std::wstring& path, std::uint64_t accessFileTime, std::uint64_t writeFileTime) {
    const timespec times[2] = {TimespecOfFileTime(accessFileTime), TimespecOfFileTime(writeFileTime)};
    return ::utimensat(AT_FDCWD, Native(path).c_str(), times, 0) == 0;
}

bool ReadWriteFile::SetTimes(std::uint64_t accessFileTime, std::uint64_t writeFileTime) {
    const timespec times[2] = {TimespecOfFileTime(accessFileTime), TimespecOfFileTime(writeFileTime)};
    return m_fd >= 0 && ::futimens(m_fd, times) == 0;
}

}  // namespace platform
