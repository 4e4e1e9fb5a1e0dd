// Files and folders. Store files are opened read-only with an exclusive advisory lock that
// stands in for opening without sharing: a second open of a locked store fails like a sharing
// violation. Every read names its absolute 64-bit offset and fills a buffer that was zeroed
// first, so a short read leaves zeros and no read depends on an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Error code for a file that another opener holds (the stand-in for a sharing violation).
inline constexpr int kErrorSharingViolation = 10032;

// A read-only file opened without sharing.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing file for reading and locks it exclusively. On failure returns false and
    // keeps the error code (errno, or kErrorSharingViolation).
    bool Open(const std::wstring& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int LastError() const { return m_lastError; }

    // The file length; -1 when it can't be read.
    std::int64_t Size() const;

    // Reads up to count bytes at offset into buffer; the bytes not read are zeroed. Returns the
    // number of bytes read; 0 on a failed read or an offset outside the file.
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;

private:
    int m_fd = -1;
    int m_lastError = 0;
};

// A plain read-write file (spill files, exchange files, snapshot files, index files).
class ReadWriteFile {
public:
    enum class Mode { OpenExisting, CreateAlways, OpenForReading, CreateNew };
    ReadWriteFile() = default;
    ~ReadWriteFile();
    ReadWriteFile(ReadWriteFile&& other) noexcept;
    ReadWriteFile& operator=(ReadWriteFile&& other) noexcept;
    ReadWriteFile(const ReadWriteFile&) = delete;
    ReadWriteFile& operator=(const ReadWriteFile&) = delete;

    // CreateAlways creates the file or empties an existing one; OpenExisting opens an existing
    // file for reading and writing (neither goes through a symbolic link); OpenForReading opens an
    // existing file for reading only; CreateNew creates a file that must not exist yet.
    // mode_t permissions for created files (default 0600: work files are private).
    bool Open(const std::wstring& path, Mode mode, unsigned permissions = 0600);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int LastError() const { return m_lastError; }

    std::int64_t Size() const;
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) const;
    bool WriteAt(std::int64_t offset, const void* data, std::size_t count);
    bool Append(const void* data, std::size_t count);
    bool Truncate(std::int64_t length);
    // Sets the open file's access and modification times (FILETIME values).
    bool SetTimes(std::uint64_t accessFileTime, std::uint64_t writeFileTime);

private:
    int m_fd = -1;
    int m_lastError = 0;
};

// Reads a whole file; false when it can't be opened or read.
bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& out);

bool PathExists(const std::wstring& path);
// True when both paths name one and the same file (the same device and inode), following
// symbolic links; false when either can't be reached, so a path that does not exist yet names no
// existing file.
bool IsSameFile(const std::wstring& first, const std::wstring& second);
bool IsDirectory(const std::wstring& path);
// True when the path itself is a folder (a symbolic link to one is not).
bool IsRealDirectory(const std::wstring& path);
// Creates one folder level (permissions before the umask); true when it exists afterwards.
bool CreateDirectoryLevel(const std::wstring& path, unsigned permissions = 0777);
bool RemoveDirectoryLevel(const std::wstring& path);
bool DeleteFileAt(const std::wstring& path);

struct DirectoryEntry {
    std::wstring name;
    bool isDirectory = false;
};
// The entries of a folder without "." and ".."; symbolic links are listed as files so that a
// folder walk never follows them.
std::vector<DirectoryEntry> ListDirectory(const std::wstring& path);

// Sets a file's access and modification times (100-ns intervals since 1601-01-01 UTC).
bool SetFileTimes(const std::wstring& path, std::uint64_t accessFileTime, std::uint64_t writeFileTime);

}  // namespace platform
