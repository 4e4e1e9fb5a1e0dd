// What the store writer stores for one node: the plain (not yet encoded) bytes of its data,
// already cut into the data blocks they will occupy, and its subnodes, each with data of the
// same kind and subnodes of its own. The table and property builders produce these; the node
// database writer turns them into blocks, data trees, subnode trees and B-tree entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pst {

// Bytes of user data a data block can hold (a block is at most 8 KiB with its trailer).
inline constexpr std::size_t kMaxBlockData = 8176;
// The same in ANSI stores, whose block trailer is 4 bytes shorter. Readers count the rows of a
// table's row-matrix blocks against this size there, so those blocks are filled up to it.
inline constexpr std::size_t kMaxAnsiBlockData = 8180;

// A node's data: the contents of its data blocks in order; no block holds more than
// kMaxBlockData bytes. Empty: the node has no data block.
struct NodeData {
    std::vector<std::vector<std::uint8_t>> blocks;
};

struct SubnodeContent {
    std::uint32_t nid = 0;
    NodeData data;
    std::vector<SubnodeContent> subnodes;
};

struct NodeContent {
    std::uint32_t nid = 0;
    std::uint32_t parentNid = 0;
    NodeData data;
    std::vector<SubnodeContent> subnodes;
};

}  // namespace pst
