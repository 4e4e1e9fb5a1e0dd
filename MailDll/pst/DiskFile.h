// A store file opened for reading and writing at absolute offsets, with the flushes the commit
// protocol orders its writes by. Every failure throws StoreIoError naming the operation, the
// offset and the system's reason. The descriptor is not inherited across exec, but a forked child
// can go on using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pst {

class DiskFile {
public:
    DiskFile() = default;
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Opens an existing file read-write and holds a shared lock on it while open; false with a
    // text when it can't, or when a reader of stores holds the file (a store being read).
    bool Open(const std::wstring& path, std::string& errorText);

    std::uint64_t Size() const;
    // Fills the buffer from the offset; throws when the file ends before it is full.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Sets the file's length (growing leaves a hole that reads as zeros).
    void Resize(std::uint64_t size);
    // Makes everything written so far durable.
    void Sync();

private:
    int m_fd = -1;
};

// Tests: a function called right before every write, resize and sync of any file in the process,
// where a test can end the process to see what a store cut off at that point looks like. Null
// for none.
void SetDiskFileHookForTests(void (*hook)());

}  // namespace pst
