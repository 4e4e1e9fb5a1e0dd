// A heap on a committed node changed in place, a few blocks at a time: a block is read when first
// needed and edited as the list of its allocations, so allocations keep their HIDs (a HID names a
// block and a page-map index, not an offset) while their bytes grow, shrink or are freed, and new
// allocations go to the last block or to new blocks. Blocks never touched stay as they are; the
// changed ones are given back whole with their page maps and the fill levels of the heap header
// (blocks 0-7) and the bitmap headers (blocks 8, 136, 264, ...) updated.
//
// Validated on reading a block: its page map lies inside it, its allocation starts run forward
// from after the header to the page map. Every failure throws std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace pst {

class HeapEdit {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A heap of blockCount blocks (at least one); readBlock gives the plain bytes of block i.
    HeapEdit(std::function<Bytes(std::size_t)> readBlock, std::size_t blockCount);

    std::size_t BlockCount() const { return m_blockCount; }
    // The heap header's client signature and user root HID (block 0).
    std::uint8_t ClientSignature();
    std::uint32_t UserRoot();
    // A copy of an allocation's bytes. Throws std::runtime_error for a HID the heap doesn't hold.
    Bytes Allocation(std::uint32_t hid);
    // Gives the allocation these bytes; false (nothing changed) when its block can't hold them.
    bool Replace(std::uint32_t hid, std::span<const std::uint8_t> bytes);
    // A new allocation in the last block, or in a new block when it does not fit. Throws
    // std::invalid_argument for empty bytes or more than kMaxHeapAllocation, std::length_error
    // past the blocks a HID can name.
    std::uint32_t Allocate(std::span<const std::uint8_t> bytes);
    // Frees the allocation (its page-map entry stays, empty).
    void Free(std::uint32_t hid);
    // Every block changed or added, by index, with its bytes; fill levels written.
    std::map<std::size_t, Bytes> ChangedBlocks();

private:
    struct Block {
        Bytes header;  // the bytes before the first allocation
        std::vector<Bytes> allocations;
        std::size_t freeCount = 0;
        bool changed = false;
    };

    Block& Load(std::size_t index);
    Block& BlockOf(std::uint32_t hid, std::size_t& index);
    static Block Parse(const Bytes& bytes, std::size_t index);
    static Bytes Serialize(const Block& block);
    static std::size_t SizeOf(const Block& block);
    void WriteFillLevels();

    std::function<Bytes(std::size_t)> m_readBlock;
    std::size_t m_blockCount;
    std::map<std::size_t, Block> m_blocks;  // those read or added
};

}  // namespace pst
