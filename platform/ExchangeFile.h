// A small work file through which two cooperating processes of one user hand data to each other
// (the block decoder's exchange files). It is opened without following a symbolic link and used
// only when it is a regular file; a created file is private (0600). A client holds an exclusive
// lock on it for a whole exchange, so two clients never mix their data in it. Reads are bounded
// by the caller's limit, so a grown file can't make the reader allocate without bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

class ExchangeFile {
public:
    enum class Mode { CreateOrOpen, OpenExisting, CreateNew };

    ExchangeFile() = default;
    ~ExchangeFile();
    ExchangeFile(const ExchangeFile&) = delete;
    ExchangeFile& operator=(const ExchangeFile&) = delete;

    // Opens for reading and writing. CreateOrOpen creates a missing file but never empties an
    // existing one (its lock may belong to someone else until Lock succeeds); CreateNew fails
    // when the name is taken.
    bool Open(const std::wstring& path, Mode mode);
    // Takes the exclusive lock, waiting at most the timeout; Unlock gives it back.
    bool Lock(std::chrono::milliseconds timeout);
    void Unlock();
    // Closes the file, which also releases the lock.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The file length; -1 when it can't be read.
    std::int64_t Size() const;
    // Reads the whole file when it holds exactly `expected` bytes (at most maxBytes) and still
    // has its name: `out` then holds exactly those bytes (whatever it held before); it is empty
    // after a failure.
    bool ReadExactly(std::size_t expected, std::size_t maxBytes, std::vector<std::uint8_t>& out) const;
    // Makes the bytes the file's whole content.
    bool Replace(std::span<const std::uint8_t> bytes);
    // Makes the pieces, one after the other, the file's whole content (written from where they
    // are, with no copy joining them first).
    bool Replace(std::span<const std::span<const std::uint8_t>> pieces);
    bool Empty();
    // True when the open file no longer has a name (its folder was cleared).
    bool IsRemoved() const;

private:
    int m_fd = -1;
};

}  // namespace platform
