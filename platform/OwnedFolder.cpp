#include "platform/OwnedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace platform {

namespace {

constexpr char kMarkName[] = ".quintaro-owner";
constexpr int kMaxDepth = 256;

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), 0 when
// the process does not exist.
unsigned long long ProcessStartTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    // Fields after the command name start with field 3 (the state).
    const char* cursor = line.c_str() + close + 1;
    for (int field = 3; field < 22; ++field) {
        while (*cursor == ' ') ++cursor;
        while (*cursor != ' ' && *cursor != '\0') ++cursor;
    }
    return std::strtoull(cursor, nullptr, 10);
}

// This process's start time, given its id, read once per process id (a forked child reads its
// own).
unsigned long long OwnStartTime(long pid) {
    static thread_local long knownPid = 0;
    static thread_local unsigned long long knownStart = 0;
    if (pid != knownPid) {
        knownStart = ProcessStartTime(pid);
        knownPid = pid;
    }
    return knownStart;
}

std::string OwnMark() {
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + " " + std::to_string(OwnStartTime(pid)) + "\n";
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A real folder of this user that nobody else can reach.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool WriteMark(const std::string& folder) {
    const Descriptor fd(::open((folder + "/" + kMarkName).c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return false;
    const std::string mark = OwnMark();
    return ::write(fd.Get(), mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
}

// Removes `name` in the folder open as dirFd, and everything below it, never following a link.
bool RemoveAt(int dirFd, const char* name, int depth) {
    if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    if (depth >= kMaxDepth) return false;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    bool removed = true;
    for (const std::string& child : names)
        removed = RemoveAt(::dirfd(dir), child.c_str(), depth + 1) && removed;
    ::closedir(dir);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && removed;
}

// Splits a path into its parent and last level; false for a path without a parent.
bool SplitPath(const std::string& path, std::string& parent, std::string& name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash + 1 >= trimmed.size()) return false;
    parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    name = trimmed.substr(slash + 1);
    return name != "." && name != "..";
}

// The names in the folder open as fd from its current position (its start when just opened or
// sought back), read straight from its handle (no directory stream, which would take a second
// handle and three more calls); false when it can't be read.
bool ListFolderEntries(int fd, std::vector<std::string>& names) {
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
        if (length < 0) return false;
        if (length == 0) return true;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
}

// Removes every entry of the folder open as fd (at its start) except the owner mark; false when
// something could not be removed.
bool RemoveEntriesBut(int fd, const char* kept) {
    std::vector<std::string> listed;
    if (!ListFolderEntries(fd, listed)) return false;
    std::vector<std::string> names;
    for (std::string& child : listed) {
        if (child != "." && child != ".." && (kept == nullptr || child != kept))
            names.push_back(std::move(child));
    }
    bool emptied = true;
    for (const std::string& child : names) emptied = RemoveAt(fd, child.c_str(), 1) && emptied;
    return emptied;
}

// Who the owner mark open as fd names: None when it can't be read or names nobody.
FolderOwner OwnerOfMark(int fd) {
    if (fd < 0) return FolderOwner::None;
    char text[64] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    long pid = 0;
    unsigned long long started = 0;
    if (length <= 0 || std::sscanf(text, "%ld %llu", &pid, &started) != 2 || pid <= 0)
        return FolderOwner::None;
    const long own = static_cast<long>(::getpid());
    if (pid == own) return started == OwnStartTime(own) ? FolderOwner::ThisProcess : FolderOwner::Gone;
    return ProcessStartTime(pid) == started ? FolderOwner::OtherRunning : FolderOwner::Gone;
}

// Who owns the folder open as fd, checked through that handle: it is the folder any later
// call through the handle reaches, whatever its path names by then.
FolderOwner OwnerOfOpenFolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return FolderOwner::None;
    const Descriptor mark(::openat(fd, kMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return OwnerOfMark(mark.Get());
}

// Empties a folder this process is taking over, then marks it as its own.
bool TakeOver(const std::string& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd.Get() >= 0 && RemoveEntriesBut(fd.Get(), nullptr) && WriteMark(folder);
}

}  // namespace

FolderOwner OwnerOfFolder(const std::wstring& path) {
    const std::string folder = Utf8FromWide(path);
    if (!IsPrivateFolder(folder)) return FolderOwner::None;
    const Descriptor fd(::open((folder + "/" + kMarkName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return OwnerOfMark(fd.Get());
}

bool ClaimOwnedFolder(const std::wstring& path) {
    const std::string folder = Utf8FromWide(path);
    if (folder.empty()) return false;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (IsPrivateFolder(folder) && WriteMark(folder)) return true;
        ::rmdir(folder.c_str());
        return false;
    }
    if (errno != EEXIST) return false;
    switch (OwnerOfFolder(path)) {
        case FolderOwner::ThisProcess:
            return true;
        case FolderOwner::Gone:
            return TakeOver(folder);
        default:
            return false;
    }
}

std::wstring MakeOwnedFolder(const std::wstring& parent, const std::wstring& prefix) {
    std::string pattern = Utf8FromWide(parent) + "/" + Utf8FromWide(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    if (!WriteMark(pattern)) {
        ::rmdir(pattern.c_str());
        return {};
    }
    return WideFromUtf8(pattern);
}

bool EmptyOwnedFolder(const std::wstring& path) {
    // Opened first, then checked and emptied through the one handle: the folder emptied is the
    // one whose mark was read, even when its path is changed in between.
    const Descriptor fd(::open(Utf8FromWide(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd.Get() >= 0 && OwnerOfOpenFolder(fd.Get()) == FolderOwner::ThisProcess &&
           RemoveEntriesBut(fd.Get(), kMarkName);
}

bool OwnedFolderHandle::Empty(const std::wstring& path) {
    if (m_fd >= 0 && StillNamedBy(path)) {
        // Listed again from its start, through the handle checked when it was opened.
        if (::lseek(m_fd, 0, SEEK_SET) != 0) return false;
    } else if (!Open(path)) {
        return false;
    }
    return RemoveEntriesBut(m_fd, kMarkName);
}

void OwnedFolderHandle::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool OwnedFolderHandle::Open(const std::wstring& path) {
    Close();
    const int fd = ::open(Utf8FromWide(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || OwnerOfOpenFolder(fd) != FolderOwner::ThisProcess || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

bool OwnedFolderHandle::StillNamedBy(const std::wstring& path) const {
    struct stat st {};
    return path == m_path && ::lstat(Utf8FromWide(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == m_device && st.st_ino == m_inode;
}

bool RemoveOwnedFolderIfEmpty(const std::wstring& path) {
    if (OwnerOfFolder(path) != FolderOwner::ThisProcess) return false;
    const std::string folder = Utf8FromWide(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool onlyMark = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != kMarkName) onlyMark = false;
    }
    ::closedir(dir);
    return onlyMark && RemoveOwnedFolder(path);
}

bool RemoveOwnedFolder(const std::wstring& path) {
    const std::string folder = Utf8FromWide(path);
    struct stat st {};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0) return true;
    if (OwnerOfFolder(path) != FolderOwner::ThisProcess) return false;
    std::string parent;
    std::string name;
    return SplitPath(folder, parent, name) && RemoveTreeNoFollow(WideFromUtf8(parent), WideFromUtf8(name));
}

int RemoveLeftoverFolders(const std::wstring& parentPath, const std::wstring& prefix) {
    const std::string parent = Utf8FromWide(parentPath);
    const std::string start = Utf8FromWide(prefix);
    DIR* dir = ::opendir(parent.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(start) && name != "." && name != "..") candidates.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : candidates) {
        if (OwnerOfFolder(WideFromUtf8(parent + "/" + name)) != FolderOwner::Gone) continue;
        if (RemoveTreeNoFollow(parentPath, WideFromUtf8(name))) ++removed;
    }
    return removed;
}

bool RemoveTreeNoFollow(const std::wstring& parentPath, const std::wstring& namePath) {
    const std::string name = Utf8FromWide(namePath);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    const Descriptor parent(::open(Utf8FromWide(parentPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Get() < 0) return false;
    return RemoveAt(parent.Get(), name.c_str(), 0);
}

}  // namespace platform
