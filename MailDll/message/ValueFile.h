// A large value left in the file it was saved to rather than read into memory: the file is held
// open, so the value stays readable when the file is removed (as the parser's work files are
// once the record they belong to is released), and is read in pieces by the writers that stream
// it (message files and Internet messages). Every other user reads it whole first.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mail {

class ValueFile {
public:
    // The regular file at the path (not through a link), held open; null when it can't be opened.
    static std::shared_ptr<const ValueFile> Open(const std::wstring& path);
    ~ValueFile();
    ValueFile(const ValueFile&) = delete;
    ValueFile& operator=(const ValueFile&) = delete;

    // The value's bytes: the file's size when it was opened.
    std::uint64_t Size() const { return m_size; }
    // Fills `into` from the offset on; false when the file no longer holds those bytes.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
    bool ReadAll(std::vector<std::uint8_t>& out) const;

private:
    ValueFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::uint64_t m_size;
};

}  // namespace mail
