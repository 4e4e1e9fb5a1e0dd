// Writes a heap on a node: byte ranges ("allocations") placed in heap blocks, each named by a heap
// id (HID). A HID keeps the 1-based position of the allocation in its block's page map in bits
// 5-15 and the block's index in bits 16-31; bits 0-4 are 0.
//
// Each block starts with a header whose first two bytes give the offset of the block's page map:
// block 0 has the 12-byte heap header (signature 0xEC, client signature, the user root HID, fill
// levels of blocks 0-7), blocks 8, 136, 264, ... a 66-byte bitmap header (fill levels of the 128
// blocks from that one on), all others only the 2-byte offset. The allocations follow the header
// one after another; the page map (allocation count, free count 0, then count + 1 start offsets)
// closes the block on a 2-byte boundary. No block is longer than kMaxBlockData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "MailDll/pst/NodeContent.h"

namespace pst {

// Largest allocation a heap holds; larger values belong in subnodes.
inline constexpr std::size_t kMaxHeapAllocation = 3580;

constexpr std::uint32_t MakeHid(std::uint32_t blockIndex, std::uint32_t index) {
    return (blockIndex << 16) | (index << 5);
}

// Little-endian writing into a byte vector (grown as needed).
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
                     std::size_t width);
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t width);

// Fill level nibble of a heap block with this many unused bytes (0: at least 3584 free, 15: fewer
// than 8).
std::uint8_t HeapFillLevel(std::size_t freeBytes);

class HeapBuilder {
public:
    // Starts with an empty block 0.
    explicit HeapBuilder(std::uint8_t clientSignature);

    // Places a copy of bytes in the last block, or in a new block when it does not fit, and returns
    // its HID. Throws std::invalid_argument when bytes is empty or longer than kMaxHeapAllocation,
    // std::length_error when the heap would need more than 65536 blocks.
    std::uint32_t Allocate(std::span<const std::uint8_t> bytes);

    // Replaces the contents of an allocation with as many bytes. Throws std::invalid_argument for
    // a HID this heap did not hand out or bytes of another length.
    void Overwrite(std::uint32_t hid, std::span<const std::uint8_t> bytes);

    // The HID the heap header names as the root of the client's structure (0 until set).
    void SetUserRoot(std::uint32_t hid) { m_userRoot = hid; }

    // The blocks with headers, allocations and page maps, block 0 first.
    NodeData Build() const;

private:
    struct Block {
        std::size_t headerSize = 0;
        std::size_t used = 0;  // bytes of allocations
        std::vector<std::vector<std::uint8_t>> allocations;
    };

    bool Fits(const Block& block, std::size_t size) const;
    void AddBlock();
    std::vector<std::uint8_t> BlockBytes(std::size_t index) const;
    void WriteFillLevels(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t firstBlock,
                         std::size_t count, const std::vector<std::size_t>& sizes) const;

    std::uint8_t m_clientSignature;
    std::uint32_t m_userRoot = 0;
    std::vector<Block> m_blocks;
};

}  // namespace pst
