// POSIX pread/pwrite/ftruncate/fsync, retried on interruption and on short transfers.
#include "MailDll/pst/DiskFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MailDll/pst/StoreIo.h"

namespace pst {
namespace {

// The path as the system takes it: UTF-8.
std::string NativePath(const std::wstring& path) {
    std::string out;
    for (const wchar_t wide : path) {
        const auto c = static_cast<std::uint32_t>(wide);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: the top five bits go in the lead byte, the low six in the continuation.
            // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Reached only where wchar_t is wider than 16 bits, so one element holds the whole
            // code point: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An error of 0 means the file ended early, a case for which the system sets no errno.
[[noreturn]] void Fail(const char* what, std::uint64_t offset, int error) {
    throw StoreIoError(std::string("store file ") + what + " at offset " + std::to_string(offset) +
                       " failed: " + (error ? std::strerror(error) : "the file ends there"));
}

// Called before every change to a file; tests stop the process there.
void (*g_changeHook)() = nullptr;

void BeforeChange() {
    if (g_changeHook != nullptr) g_changeHook();
}

}  // namespace

void SetDiskFileHookForTests(void (*hook)()) { g_changeHook = hook; }

DiskFile::~DiskFile() {
    // Closing also drops the lock taken in Open, unless a forked child still shares the
    // descriptor.
    if (m_fd >= 0) ::close(m_fd);
}

bool DiskFile::Open(const std::wstring& path, std::string& errorText) {
    // Without O_CREAT a missing file is an error, and O_NOFOLLOW refuses a path whose last
    // component is a symbolic link.
    m_fd = ::open(NativePath(path).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        errorText = "the store file could not be opened for writing: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat info {};
    // Checks the opened descriptor, not the path, which could name another file by now. On failure
    // m_fd stays set and the destructor closes it.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errorText = "the store path is not a regular file";
        return false;
    }
    // A store being read is locked by its reader (exclusively, here or in another program) and is
    // never written to; the shared lock taken here also keeps readers off while this file is open.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // LOCK_NB makes a conflicting lock fail at once instead of waiting for its holder.
        errorText =
            "the store file is open as a store being read, and a store that is read is never written to";
        return false;
    }
    return true;
}

std::uint64_t DiskFile::Size() const {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) Fail("size", 0, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

void DiskFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got =
            ::pread(m_fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means end of file: reading 8 bytes at offset 6 of a 10-byte file gets 4, then
        // 0, and the error names offset 10.
        if (got <= 0) Fail("read", offset + done, got < 0 ? errno : 0);
        done += static_cast<std::size_t>(got);
    }
}

void DiskFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Runs once per call, ahead of the loop, so a transfer continued after a short write doesn't
    // trigger the hook again.
    BeforeChange();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        // A write that makes no progress is reported as EIO, since retrying it could loop forever.
        // Bytes written before a failure stay in the file.
        if (put <= 0) Fail("write", offset + done, put < 0 ? errno : EIO);
        done += static_cast<std::size_t>(put);
    }
}

void DiskFile::Resize(std::uint64_t size) {
    BeforeChange();
    while (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) Fail("resize", size, errno);
}

void DiskFile::Sync() {
    BeforeChange();
    while (::fsync(m_fd) != 0)
        if (errno != EINTR) Fail("flush", 0, errno);
}

}  // namespace pst
