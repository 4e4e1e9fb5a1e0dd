// Heap-on-node (HN) and B-tree-on-heap (BTH): the allocations of a node's data, addressed by
// heap ids (HIDs), and the sorted records that property and table contexts keep in them.
//
// A heap is the node's data as a list of decoded blocks. Every block starts with ibHnpm, the
// offset of its own page map (HNHDR in block 0, HNPAGEHDR or HNBITMAPHDR in the others); block 0
// also carries the signature 0xEC, the client signature and hidUserRoot. A HID names a block
// (bits 16-31) and a 1-based allocation in that block's page map (bits 5-15); its bits 0-4 are 0.
//
// Validated here: the page-map entries of a HID lie inside its block, its index is neither 0
// nor past the block's allocation count, and the allocation runs forward inside the block. A
// BTH is followed through at most kMaxBthLevels index levels. Nothing here reads past a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The decoded blocks of one node's data, in data-tree order.
using HeapBlockList = std::vector<std::vector<std::uint8_t>>;

namespace heap {

inline constexpr std::uint8_t kHeapSignature = 0xEC;          // HNHDR bSig
inline constexpr std::size_t kHeapSignatureOffset = 2;        // where bSig lies in block 0
inline constexpr std::uint8_t kClientPropertyContext = 0xBC;  // bClientSig of a property context
inline constexpr std::uint8_t kClientTableContext = 0x7C;     // bClientSig of a table context
inline constexpr std::size_t kHeapHeaderSize = 12;            // HNHDR
inline constexpr std::size_t kBthHeaderSize = 8;              // BTHHEADER
inline constexpr int kMaxBthLevels = 8;                       // deepest BTH index followed

// True when the bytes start like the first block of a heap (a readable, decoded block).
inline bool StartsLikeHeap(std::span<const std::uint8_t> block) {
    return block.size() > kHeapSignatureOffset && block[kHeapSignatureOffset] == kHeapSignature;
}

// Parts of a HID.
constexpr std::uint32_t HidType(std::uint32_t hid) { return hid & 0x1F; }
constexpr std::uint32_t HidIndex(std::uint32_t hid) { return (hid >> 5) & 0x7FF; }
constexpr std::uint32_t HidBlockIndex(std::uint32_t hid) { return hid >> 16; }

// An HNID (the value reference of a property or a table cell) whose node-id type bits are 0
// is a HID; any other non-zero HNID is the id of a subnode of the node.
constexpr bool IsHid(std::uint32_t hnid) { return hnid != 0 && HidType(hnid) == 0; }
constexpr bool IsSubnodeId(std::uint32_t hnid) { return HidType(hnid) != 0; }

// Appends, in order, every one of the count 16-bit entries of rgibAlloc that is not above the
// limit (ibHnpm) as an allocation start. Entries outside the bytes are not read.
void ReadHeapPageMap(std::span<const std::uint8_t> rgibAlloc, std::size_t count, std::uint16_t limit,
                     std::vector<std::uint16_t>& starts);

// Resolves a HID's index inside one block (its block index is not looked at): the allocation
// runs from rgibAlloc[n - 1] up to rgibAlloc[n]. False, with start and end 0, when the index is
// 0 or above the block's cAlloc, when the two entries do not lie inside the block, or when the
// allocation is empty, runs backwards or passes the block's end.
bool ResolveHid(std::span<const std::uint8_t> block, std::uint32_t hid, std::size_t& start, std::size_t& end);

// BTHHEADER.
struct BthHeader {
    std::uint8_t type = 0;       // bType, 0xB5
    std::uint8_t keySize = 0;    // cbKey
    std::uint8_t entrySize = 0;  // cbEnt: data bytes of a leaf record
    std::uint8_t levels = 0;     // bIdxLevels: index levels above the leaf records
    std::uint32_t hidRoot = 0;   // allocation of the top-level records; index 0: no records
};

// Reads a BTHHEADER from the first 8 bytes; false when there are fewer.
bool ReadBthHeader(std::span<const std::uint8_t> bytes, BthHeader& header);

}  // namespace heap

// One heap over a node's decoded blocks. Holds a reference to the blocks, which must outlive it.
class CHeapOnNode {
public:
    explicit CHeapOnNode(const HeapBlockList& blocks) : m_blocks(blocks) {}

    // True when block 0 holds an HNHDR with the signature 0xEC and room for its page map.
    bool IsValid() const;
    // Block 0 (empty when there is none).
    std::span<const std::uint8_t> FirstBlock() const;
    std::uint8_t ClientSignature() const;
    std::uint32_t UserRoot() const;

    // The bytes of the allocation the HID names (in the block its block index names); empty when
    // it does not resolve (a HNID of another kind, a block that is not there, a bad page map).
    std::span<const std::uint8_t> Allocation(std::uint32_t hid) const;

    // The leaf records of a BTH, in order, each keySize + entrySize bytes long; index levels are
    // followed (at most kMaxBthLevels) through their keySize + 4 byte records. Records that do
    // not fit their allocation whole are left out; a hidRoot of index 0 gives none. Never reads
    // more allocation bytes in all than the heap holds.
    void CollectBthRecords(const heap::BthHeader& header,
                           std::vector<std::span<const std::uint8_t>>& records) const;

private:
    void CollectBthLevel(std::uint32_t hid, int level, const heap::BthHeader& header, std::size_t& budget,
                         std::vector<std::span<const std::uint8_t>>& records) const;

    const HeapBlockList& m_blocks;
};
