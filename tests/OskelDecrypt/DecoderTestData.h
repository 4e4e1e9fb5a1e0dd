// Test data for the block decoder: zlib streams made with zlib itself, reproducible
// pseudo-random bytes, and a real cyclic-encoded block of a fixture store whose decoded form is
// known.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace decodertest {

// Bytes that barely compress (a linear congruential sequence).
inline std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// Text-like bytes that compress well.
inline std::vector<std::uint8_t> TextBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + (i * 7 + i / 13) % 26);
    return bytes;
}

inline std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) !=
        Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// A heap-on-node block of the cyclic-encoded ("high") fixture store, with its block id's low
// 32 bits as key. Decoded, it starts with the heap header below and its page map lies at
// kHeapPageMapOffset with kHeapAllocations entries.
inline constexpr const char* kCyclicStore = "pst2john-2003_high-encryption_quickquick.pst";
inline constexpr std::int64_t kCyclicBlockOffset = 0x1EDD80;
inline constexpr std::size_t kCyclicBlockLength = 5666;
inline constexpr std::uint32_t kCyclicBlockKey = 0x31A0;
inline constexpr std::uint8_t kCyclicBlockDecodedStart[16] = {0x12, 0x15, 0xEC, 0x7C, 0x40, 0x00, 0x00, 0x00,
                                                              0x02, 0x00, 0x00, 0x00, 0xB5, 0x04, 0x04, 0x00};
inline constexpr std::size_t kHeapPageMapOffset = 0x1512;
inline constexpr std::uint16_t kHeapAllocations = 133;

inline std::vector<std::uint8_t> ReadCyclicFixtureBlock() {
    platform::ReadWriteFile file;
    std::vector<std::uint8_t> block(kCyclicBlockLength);
    if (!file.Open(testsupport::FixturePath(kCyclicStore), platform::ReadWriteFile::Mode::OpenForReading) ||
        file.ReadAt(kCyclicBlockOffset, block.data(), block.size()) != block.size()) {
        return {};
    }
    return block;
}

// True when the bytes are the decoded fixture block: the known header, and a page map whose
// allocation count and final offset agree with the header.
inline bool IsDecodedFixtureBlock(const std::vector<std::uint8_t>& block) {
    if (block.size() != kCyclicBlockLength) return false;
    if (!std::equal(std::begin(kCyclicBlockDecodedStart), std::end(kCyclicBlockDecodedStart),
                    block.begin())) {
        return false;
    }
    auto u16 = [&block](std::size_t at) {
        return static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8));
    };
    const std::size_t lastEntry = kHeapPageMapOffset + 4 + 2 * std::size_t{kHeapAllocations};
    return u16(kHeapPageMapOffset) == kHeapAllocations && lastEntry + 2 <= block.size() &&
           u16(lastEntry) == kHeapPageMapOffset;
}

}  // namespace decodertest
