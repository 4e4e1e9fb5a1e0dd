// Builds heap-on-node blocks for tests: allocations laid out one after another behind the block
// header, followed by the page map, the way stores lay them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testheap {

inline void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    PutU16(bytes, at, static_cast<std::uint16_t>(value));
    PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void AppendU16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    PutU16(bytes, bytes.size(), value);
}
inline void AppendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    PutU32(bytes, bytes.size(), value);
}

constexpr std::uint32_t Hid(std::uint32_t blockIndex, std::uint32_t index) {
    return (blockIndex << 16) | (index << 5);
}

// One block of a heap. Block 0 gets an HNHDR with the client signature; later blocks an
// HNPAGEHDR (only ibHnpm).
class HeapBlockBuilder {
public:
    explicit HeapBlockBuilder(std::uint32_t blockIndex, std::uint8_t clientSignature = 0xBC)
        : m_blockIndex(blockIndex), m_clientSignature(clientSignature) {
        m_bytes.resize(blockIndex == 0 ? 12 : 2);
        m_starts.push_back(static_cast<std::uint16_t>(m_bytes.size()));
    }

    // Appends an allocation and returns its HID.
    std::uint32_t Add(const std::vector<std::uint8_t>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        m_starts.push_back(static_cast<std::uint16_t>(m_bytes.size()));
        return Hid(m_blockIndex, static_cast<std::uint32_t>(m_starts.size() - 1));
    }

    // The block with the page map behind the allocations (2-byte aligned).
    std::vector<std::uint8_t> Build(std::uint32_t userRoot = Hid(0, 1)) const {
        std::vector<std::uint8_t> block = m_bytes;
        if (block.size() % 2) block.push_back(0);
        const auto pageMap = static_cast<std::uint16_t>(block.size());
        PutU16(block, 0, pageMap);
        if (m_blockIndex == 0) {
            block[2] = 0xEC;
            block[3] = m_clientSignature;
            PutU32(block, 4, userRoot);
        }
        AppendU16(block, static_cast<std::uint16_t>(m_starts.size() - 1));  // cAlloc
        AppendU16(block, 0);                                                // cFree
        for (std::uint16_t start : m_starts) AppendU16(block, start);
        return block;
    }

private:
    std::uint32_t m_blockIndex;
    std::uint8_t m_clientSignature;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint16_t> m_starts;
};

// A BTHHEADER.
inline std::vector<std::uint8_t> BthHeader(std::uint8_t keySize, std::uint8_t entrySize, std::uint8_t levels,
                                           std::uint32_t hidRoot) {
    std::vector<std::uint8_t> bytes{0xB5, keySize, entrySize, levels};
    AppendU32(bytes, hidRoot);
    return bytes;
}

// One 8-byte property context record.
inline void AppendPcRecord(std::vector<std::uint8_t>& records, std::uint16_t id, std::uint16_t type,
                           std::uint32_t hnid) {
    AppendU16(records, id);
    AppendU16(records, type);
    AppendU32(records, hnid);
}

inline std::vector<std::uint8_t> Utf16(const char* text) {
    std::vector<std::uint8_t> bytes;
    for (const char* c = text; *c; ++c) AppendU16(bytes, static_cast<std::uint8_t>(*c));
    return bytes;
}

}  // namespace testheap
