// Reading a heap on a node that another program wrote, and the B-trees kept in it. A heap block
// starts with the offset of its page map (allocation count, free count, then count + 1 start
// offsets); block 0 also holds the signature 0xEC, the client signature and the user root HID. A
// HID names a block (bits 16-31) and a 1-based allocation of that block's page map (bits 5-15);
// its bits 0-4 are 0.
//
// A B-tree on a heap starts with an 8-byte header (type 0xB5, key size, data size, index levels,
// HID of the top level); the levels above the leaves hold (key, HID of the next level) records.
//
// Validated here: a HID's block and index exist, its page-map entries and its allocation lie
// inside the block and run forward; a B-tree has a sane key and data size, at most
// kMaxBthLevels index levels, and allocations that hold whole records. Every failure throws
// std::runtime_error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "MailDll/pst/NodeContent.h"

namespace pst {

inline constexpr int kMaxBthLevels = 8;

// Little-endian unsigned number of width bytes at an offset. Throws std::runtime_error when the
// bytes end first.
std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width);

// The bytes of a heap allocation (a view into data). Throws std::runtime_error for a HID the heap
// does not hold or an allocation outside its block.
std::span<const std::uint8_t> HeapAllocationBytes(const NodeData& data, std::uint32_t hid);

// The user root HID of a heap with that client signature. Throws std::runtime_error when block 0
// is not such a heap's first block.
std::uint32_t HeapUserRoot(const NodeData& data, std::uint8_t clientSignature);

struct BthRecord {
    std::span<const std::uint8_t> key;
    std::span<const std::uint8_t> data;
};

// The leaf records of the B-tree whose header is at headerHid, in key order as stored. Throws
// std::runtime_error when the key size differs from keySize, the data size is not one of
// dataSizes, or the tree is damaged.
std::vector<BthRecord> ReadBthRecords(const NodeData& data, std::uint32_t headerHid, std::size_t keySize,
                                      std::span<const std::size_t> dataSizes);

// The bytes a value reference names: none for 0, a heap allocation for a HID, else the joined
// data blocks of the node's subnode with that NID. Throws std::runtime_error when it names
// nothing.
std::vector<std::uint8_t> ResolveValueReference(const NodeContent& node, std::uint32_t reference);

}  // namespace pst
