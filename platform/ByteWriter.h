// Little-endian writes, the counterpart of ByteReader for every record this system writes:
// appended to a growing buffer, or stored at a fixed place of a buffer whose layout is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    ByteWriter& U8(std::uint8_t value) {
        m_out.push_back(value);
        return *this;
    }
    ByteWriter& U16(std::uint16_t value) { return Le(value, 2); }
    ByteWriter& U32(std::uint32_t value) { return Le(value, 4); }
    ByteWriter& U64(std::uint64_t value) { return Le(value, 8); }
    ByteWriter& Bytes(std::span<const std::uint8_t> bytes) {
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Stores the low `width` bytes of the value at [offset, offset + width) of a fixed buffer;
    // nothing when that range does not lie inside it.
    static void Store(std::span<std::uint8_t> buffer, std::size_t offset, std::uint64_t value,
                      std::size_t width) {
        if (offset > buffer.size() || width > buffer.size() - offset) return;
        for (std::size_t i = 0; i < width; ++i)
            buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

private:
    ByteWriter& Le(std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) m_out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<std::uint8_t>& m_out;
};
