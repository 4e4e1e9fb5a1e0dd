// The new store as it is put together in memory: bytes stored at fixed offsets, the image
// growing (zero filled) to hold them, and the little-endian stores every record is made with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pst {

using Bytes = std::vector<std::uint8_t>;

class FileImage {
public:
    void Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        Reserve(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void Reserve(std::uint64_t size) {
        if (m_bytes.size() < size) m_bytes.resize(static_cast<std::size_t>(size), 0);
    }
    const Bytes& Contents() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Stores the low `width` bytes of the value at the offset, least significant first; the buffer
// must hold them (callers lay out fixed-size records).
inline void StoreLe(std::span<std::uint8_t> at, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) at[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The `width` bytes at the offset as a little-endian value; the buffer must hold them.
inline std::uint64_t LoadLe(std::span<const std::uint8_t> at, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{at[offset + i]} << (8 * i);
    return value;
}

}  // namespace pst
