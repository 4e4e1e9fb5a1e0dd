// Helpers for reading what the store writer's builders produce back through the parser's own
// heap, property and table readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MailDll/pst/NodeContent.h"

namespace readback {

// The bytes of the subnode with this NID, its blocks joined; fails the test when there is none.
inline std::vector<std::uint8_t> SubnodeBytes(const std::vector<pst::SubnodeContent>& subnodes,
                                              std::uint32_t nid) {
    for (const auto& subnode : subnodes) {
        if (subnode.nid != nid) continue;
        std::vector<std::uint8_t> bytes;
        for (const auto& block : subnode.data.blocks) bytes.insert(bytes.end(), block.begin(), block.end());
        return bytes;
    }
    ADD_FAILURE() << "no subnode " << std::hex << nid;
    return {};
}

// Every block of the data within the block size limit, and subnodes with distinct value-subnode NIDs.
inline void ExpectWellFormed(const pst::NodeContent& content) {
    for (const auto& block : content.data.blocks) EXPECT_LE(block.size(), pst::kMaxBlockData);
    for (std::size_t i = 0; i < content.subnodes.size(); ++i) {
        const pst::SubnodeContent& subnode = content.subnodes[i];
        EXPECT_EQ(subnode.nid & 0x1F, 0x1Fu);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(content.subnodes[j].nid, subnode.nid);
        for (const auto& block : subnode.data.blocks) {
            EXPECT_FALSE(block.empty());
            EXPECT_LE(block.size(), pst::kMaxBlockData);
        }
    }
}

inline std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

}  // namespace readback
