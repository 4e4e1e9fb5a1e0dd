// Checked little-endian reads from a byte range. Every number in a store is hostile: a read
// that would pass the end of the range gives 0 instead of touching memory outside it, and
// Has() tells callers whether a field lies wholly inside before they trust it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit ByteReader(std::span<const std::uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::size_t Size() const { return m_size; }
    const std::uint8_t* Data() const { return m_data; }

    // True when [offset, offset + count) lies inside the range.
    bool Has(std::size_t offset, std::size_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }

    std::uint8_t U8(std::size_t offset) const { return Has(offset, 1) ? m_data[offset] : 0; }
    std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(Le(offset, 2)); }
    std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(Le(offset, 4)); }
    std::uint64_t U64(std::size_t offset) const { return Le(offset, 8); }

    // The sub-range [offset, offset + count), empty when it does not lie inside.
    std::span<const std::uint8_t> Slice(std::size_t offset, std::size_t count) const {
        return Has(offset, count) ? std::span<const std::uint8_t>(m_data + offset, count)
                                  : std::span<const std::uint8_t>();
    }

private:
    std::uint64_t Le(std::size_t offset, std::size_t width) const {
        if (!Has(offset, width)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = width; i > 0; --i) value = (value << 8) | m_data[offset + i - 1];
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
};
