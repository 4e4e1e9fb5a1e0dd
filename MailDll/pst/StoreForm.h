// The two layouts a new store is written in and the fixed geometry they share: the widths of ids
// and offsets, the sizes and capacities of B-tree page entries, the page and block trailers,
// and where the allocation map pages stand in the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pst {

enum class StoreKind { Unicode, Ansi };
enum class BlockEncoding { None, Permute };

struct NewStoreOptions {
    StoreKind kind = StoreKind::Unicode;
    BlockEncoding encoding = BlockEncoding::Permute;
};

// What differs between the 64-bit (Unicode) and the 32-bit (ANSI) layout.
struct StoreForm {
    bool ansi;
    std::size_t idSize;            // width of a block id, page id, node id field and file offset
    std::size_t pageTrailerSize;   // ptype, ptypeRepeat, wSig, dwCRC and bid (order differs)
    std::size_t blockTrailerSize;  // cb, wSig, dwCRC and bid (order differs)
    std::size_t countsOffset;      // cEnt, then cEntMax, cbEnt and cLevel, one byte each
    std::size_t nbtLeafSize;       // node B-tree leaf entry
    int nbtLeafMax;
    std::size_t indexSize;  // block B-tree leaf entry and intermediate entry of both trees
    int indexMax;
    std::size_t mapBitsOffset;  // where the bitmap of an allocation map page starts
    std::size_t headerSize;
    std::uint16_t version;  // wVer as the usual client writes it
};

inline constexpr StoreForm kUnicodeStore{false, 8, 16, 16, 488, 32, 15, 24, 20, 0, 564, 23};
inline constexpr StoreForm kAnsiStore{true, 4, 12, 12, 496, 16, 31, 12, 41, 4, 512, 14};

inline const StoreForm& StoreFormOf(StoreKind kind) {
    return kind == StoreKind::Ansi ? kAnsiStore : kUnicodeStore;
}

inline constexpr std::size_t kPageSize = 512;
// Largest block with its trailer; blocks start on 64-byte boundaries.
inline constexpr std::size_t kMaxStoredBlock = 8192;
inline constexpr std::size_t kBlockAlignment = 64;

// Page types (ptype).
inline constexpr std::uint8_t kPageBbt = 0x80;
inline constexpr std::uint8_t kPageNbt = 0x81;
inline constexpr std::uint8_t kPagePMap = 0x83;
inline constexpr std::uint8_t kPageAMap = 0x84;
inline constexpr std::uint8_t kPageDList = 0x86;

// Allocation map geometry: an AMap page every 253,952 bytes from 0x4400, each covering the bytes
// from itself to the next one at one bit per 64 bytes; a PMap page right after every eighth.
inline constexpr std::uint64_t kFirstAMap = 0x4400;
inline constexpr std::uint64_t kAMapSpan = 496 * 8 * 64;
inline constexpr std::uint64_t kPMapEvery = 8;
inline constexpr std::uint64_t kDListOffset = 0x4200;

}  // namespace pst
