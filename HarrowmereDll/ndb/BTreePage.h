// The pages of the two page B-trees (node B-tree and block B-tree) in the three store layouts:
// where a page keeps its counts and type, which entry size and capacity each page kind must
// show, and the entries as the walks use them, already widened to 64 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "HarrowmereDll/ndb/StoreLayout.h"
#include "platform/ByteReader.h"

// Page types.
inline constexpr std::uint8_t kNbtPageType = 0x81;
inline constexpr std::uint8_t kBbtPageType = 0x80;

// Largest page of any layout; every page is read into a buffer of this size.
inline constexpr std::size_t kMaxPageSize = 4096;

// Largest block the library reads, and the size of every block buffer.
inline constexpr std::size_t kMaxBlockSize = 65536;

// NID types (the low five bits of a node id).
inline constexpr std::uint32_t kNidTypeMask = 0x1F;
// Block ids: bit 0 is ignored, bit 1 marks an internal block (a data or subnode tree).
inline constexpr std::uint64_t kBidIgnoredBit = 1;
inline constexpr std::uint64_t kBidInternalBit = 2;
inline constexpr std::uint32_t kNidTypeNormalFolder = 2;
inline constexpr std::uint32_t kNidTypeNormalMessage = 4;

// The counts of one page, as its trailer gives them.
struct BtPageCounts {
    int entries = 0;     // cEnt: entries in use
    int maxEntries = 0;  // cEntMax
    int entrySize = 0;   // cbEnt
    int level = 0;       // cLevel: 0 for a leaf
};

// A leaf entry of the node B-tree.
struct NbtLeafEntry {
    std::uint32_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    std::uint32_t parentNid = 0;
};

// A leaf entry of the block B-tree.
struct BbtLeafEntry {
    std::uint64_t bid = 0;
    std::int64_t offset = 0;  // ib: file offset of the block
    std::uint16_t size = 0;   // cb: stored size of the block
};

// An entry of an intermediate page of either tree.
struct BtIntermediateEntry {
    std::uint64_t key = 0;       // lowest NID or BID below the child
    std::int64_t childPage = 0;  // ib: file offset of the child page
};

// A buffer that holds one page of any layout; only the page's own bytes are read and used.
using PageBuffer = std::array<std::uint8_t, kMaxPageSize>;

// Where a page of one layout keeps its counts and type.
struct PageForm {
    std::size_t pageSize;
    std::size_t entriesOffset;     // cEnt
    std::size_t maxEntriesOffset;  // cEntMax
    std::size_t entrySizeOffset;   // cbEnt
    std::size_t levelOffset;       // cLevel
    std::size_t typeOffset;        // ptype
    bool wideCounts;               // cEnt and cEntMax are 16-bit
    int nbtLeafSize, nbtLeafMax;   // node B-tree leaf entries
    int indexSize, indexMax;       // block B-tree leaf and intermediate entries
};

inline constexpr PageForm kAnsiForm{512, 496, 497, 498, 499, 500, false, 16, 31, 12, 41};
inline constexpr PageForm kUnicodeForm{512, 488, 489, 490, 491, 496, false, 32, 15, 24, 20};
inline constexpr PageForm kFourKForm{4096, 4056, 4058, 4060, 4061, 4072, true, 32, 126, 24, 169};

inline const PageForm& FormOf(StoreLayout layout) {
    switch (layout) {
        case StoreLayout::Ansi:
            return kAnsiForm;
        case StoreLayout::FourK:
            return kFourKForm;
        case StoreLayout::Unicode:
            break;
    }
    return kUnicodeForm;
}

inline NbtLeafEntry ReadNbtLeafEntry(const ByteReader& entry, bool ansi) {
    NbtLeafEntry result;
    if (ansi) {
        result.nid = entry.U32(0);
        result.dataBid = entry.U32(4);
        result.subnodeBid = entry.U32(8);
        result.parentNid = entry.U32(12);
    } else {
        result.nid = entry.U32(0);
        result.dataBid = entry.U64(8);
        result.subnodeBid = entry.U64(16);
        result.parentNid = entry.U32(24);
    }
    return result;
}

inline BbtLeafEntry ReadBbtLeafEntry(const ByteReader& entry, bool ansi) {
    BbtLeafEntry result;
    result.bid = ansi ? entry.U32(0) : entry.U64(0);
    result.offset = ansi ? static_cast<std::int64_t>(entry.U32(4)) : static_cast<std::int64_t>(entry.U64(8));
    result.size = entry.U16(ansi ? 8 : 16);
    return result;
}

inline BtIntermediateEntry ReadIntermediateEntry(const ByteReader& entry, bool ansi) {
    BtIntermediateEntry result;
    result.key = ansi ? entry.U32(0) : entry.U64(0);
    result.childPage =
        ansi ? static_cast<std::int64_t>(entry.U32(8)) : static_cast<std::int64_t>(entry.U64(16));
    return result;
}

// The entry at an index, as a reader over exactly its bytes (empty when it does not fit).
inline ByteReader EntryAt(std::span<const std::uint8_t> entries, int index, int entrySize) {
    const ByteReader all(entries);
    const auto slice = all.Slice(static_cast<std::size_t>(index) * static_cast<std::size_t>(entrySize),
                                 static_cast<std::size_t>(entrySize));
    return ByteReader(slice);
}
