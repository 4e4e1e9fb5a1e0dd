#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "shared/PstCrypt.h"

namespace {

using pstcrypt::kCryptTable;

TEST(PstCrypt, TablePartsArePermutationsAndInvertEachOther) {
    for (int part = 0; part < 3; ++part) {
        std::array<bool, 256> seen{};
        for (int i = 0; i < 256; ++i) seen[kCryptTable[part * 256 + i]] = true;
        for (int v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << "part " << part << " misses " << v;
    }
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(kCryptTable[512 + kCryptTable[b]], b) << "I(R(b)) at " << b;
        EXPECT_EQ(kCryptTable[kCryptTable[512 + b]], b) << "R(I(b)) at " << b;
        EXPECT_EQ(kCryptTable[256 + kCryptTable[256 + b]], b) << "S is not its own inverse at " << b;
    }
}

TEST(PstCrypt, EncodingsRoundTripAndChangeTheBytes) {
    std::vector<std::uint8_t> plain(1000);
    std::iota(plain.begin(), plain.end(), std::uint8_t{0});

    auto permuted = plain;
    pstcrypt::PermuteEncode(permuted.data(), permuted.size());
    EXPECT_NE(permuted, plain);
    pstcrypt::PermuteDecode(permuted.data(), permuted.size());
    EXPECT_EQ(permuted, plain);

    // Keys whose two halves cancel, keys with the key stream wrapping past 0xFFFF within the block.
    for (std::uint32_t key : {0u, 1u, 0x00010001u, 0x12345678u, 0xFFFFFFFFu, 0x0000FFF0u}) {
        auto cyclic = plain;
        pstcrypt::CyclicEncode(cyclic.data(), cyclic.size(), key);
        EXPECT_NE(cyclic, plain) << key;
        pstcrypt::CyclicDecode(cyclic.data(), cyclic.size(), key);
        EXPECT_EQ(cyclic, plain) << key;
    }
    // The key matters: decoding with a neighbouring key gives other bytes.
    auto cyclic = plain;
    pstcrypt::CyclicEncode(cyclic.data(), cyclic.size(), 0x204);
    pstcrypt::CyclicDecode(cyclic.data(), cyclic.size(), 0x208);
    EXPECT_NE(cyclic, plain);
}

// The cyclic encoding gives, byte for byte, the three table steps that define it, for key streams
// starting at every high byte and running on into the next one (and past 0xFFFF).
TEST(PstCrypt, CyclicEncodingFollowsItsThreeTableSteps) {
    std::vector<std::uint8_t> plain(600);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::uint32_t high = 0; high < 256; ++high) {
        const std::uint32_t key = high << 8 | 0xF0;  // its upper half is zero: the stream starts at key
        auto cyclic = plain;
        pstcrypt::CyclicEncode(cyclic.data(), cyclic.size(), key);
        auto w = static_cast<std::uint16_t>(key);
        for (std::size_t i = 0; i < plain.size(); ++i, w = static_cast<std::uint16_t>(w + 1)) {
            const auto low = static_cast<std::uint8_t>(w);
            const auto top = static_cast<std::uint8_t>(w >> 8);
            std::uint8_t b = kCryptTable[static_cast<std::uint8_t>(plain[i] + low)];
            b = kCryptTable[256 + static_cast<std::uint8_t>(b + top)];
            b = kCryptTable[512 + static_cast<std::uint8_t>(b - top)];
            ASSERT_EQ(cyclic[i], static_cast<std::uint8_t>(b - low)) << "key " << key << ", byte " << i;
        }
    }
}

}  // namespace
