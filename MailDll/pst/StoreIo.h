// A store file opened to be changed in place: bounded reads and writes at file offsets, and the
// space the allocation maps hand out. New blocks and pages only ever go to space that is free in
// the store as last committed, and space the changes stop using is given back only after the
// next commit, so a store cut off at any point still reads as it was committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

// A read, write or allocation that failed; the text says what and why.
class StoreIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number as error texts show ids and offsets: "0x" and hexadecimal digits.
inline std::string HexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

class StoreIo {
public:
    virtual ~StoreIo() = default;

    virtual const StoreForm& Form() const = 0;
    virtual BlockEncoding Encoding() const = 0;

    // The bytes at the offset; throws StoreIoError when the file is shorter or cannot be read.
    virtual Bytes Read(std::uint64_t offset, std::size_t size) = 0;
    // Throws StoreIoError when the bytes cannot be written.
    virtual void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

    // A 512-byte page on a page boundary, marked allocated. Throws StoreIoError when the file
    // cannot grow (for example past the largest size of its layout).
    virtual std::uint64_t AllocatePage() = 0;
    // `size` bytes (a multiple of 64, at most kMaxStoredBlock) on a 64-byte boundary inside one
    // allocation map's range, marked allocated. Throws StoreIoError as AllocatePage does.
    virtual std::uint64_t AllocateBlock(std::size_t size) = 0;
    // Space the committed store uses and the next commit's store no longer does: marked free
    // only after that commit is on disk.
    virtual void Release(std::uint64_t offset, std::size_t size) = 0;
};

}  // namespace pst
