// The checked store held in memory, its width-dependent layout (ANSI 32-bit or Unicode 64-bit),
// bounded little-endian reads, the CRC and signature the format uses, and the shared check state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/pstcheck/PstChecker.h"

namespace pstcheck {

inline constexpr std::uint64_t kPageSize = 512;
inline constexpr std::uint64_t kFirstAMap = 0x4400;
inline constexpr std::uint64_t kAMapSpan = 496 * 8 * 64;  // bytes one AMap page's bitmap covers
inline constexpr std::uint64_t kFirstPMap = 0x4600;
inline constexpr std::uint64_t kPMapSpan = 8 * kAMapSpan;  // one PMap page every eight AMaps
inline constexpr std::uint64_t kDensityList = 0x4200;
inline constexpr std::size_t kMaxFindings = 2000;
// A node id is a 5-bit type and a 27-bit index; index 0 names no node of the node B-tree.
inline constexpr std::uint64_t kLastNidIndex = 0x07FFFFFF;

enum PageType : std::uint8_t {
    kBbtPage = 0x80,
    kNbtPage = 0x81,
    kFMapPage = 0x82,
    kPMapPage = 0x83,
    kAMapPage = 0x84,
    kFPMapPage = 0x85,
    kDListPage = 0x86,
};

// Field sizes and offsets that differ between the two widths.
struct Layout {
    bool unicode = true;
    unsigned idSize = 8;             // size of a block or page id, and of a B-tree key
    unsigned pageCrcBytes = 496;     // bytes of a page the trailer's CRC covers
    unsigned pageTrailer = 496;      // offset of the page trailer
    unsigned entriesBytes = 488;     // room for B-tree entries in a page
    unsigned blockTrailerSize = 16;  // size of a block trailer
    unsigned intermediateEntry = 24, nbtLeafEntry = 32, bbtLeafEntry = 24;
    static Layout For(bool unicode);
};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
// The signature of a page or block: the low and high halves of (offset xor id) xored together.
std::uint16_t Signature(std::uint64_t offset, std::uint64_t id);
std::string Hex(std::uint64_t value);

// A page or block the walk found in use.
struct LiveObject {
    std::uint64_t offset, size;
    std::string what;
};

struct BbtEntry {
    std::uint64_t offset;
    std::uint16_t size, refCount;
    bool trailerOk;
};

struct NbtEntry {
    std::uint32_t nid;
    std::uint64_t dataBid, subBid;
    std::uint32_t parent;
};

// The file, its layout and what the check has gathered so far.
struct StoreImage {
    std::vector<std::uint8_t> bytes;
    Layout layout;
    std::uint64_t fileEof = 0, amapLast = 0, amapFree = 0, nbtRootBid = 0, nbtRootOffset = 0, bbtRootBid = 0,
                  bbtRootOffset = 0;
    bool amapValid = false;  // the header's AMap-valid flag; maps marked invalid are not checked
    Report* report = nullptr;
    std::vector<LiveObject> live;
    std::map<std::uint64_t, BbtEntry> bbt;
    std::vector<NbtEntry> nbt;
    std::set<std::uint64_t> pagesSeen;

    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    }
    std::uint64_t U8(std::uint64_t at) const { return Has(at, 1) ? bytes[at] : 0; }
    std::uint64_t U16(std::uint64_t at) const;
    std::uint64_t U32(std::uint64_t at) const;
    std::uint64_t U64(std::uint64_t at) const;
    // An id or key of the layout's width.
    std::uint64_t Id(std::uint64_t at) const { return layout.unicode ? U64(at) : U32(at); }
    void Find(std::string where, std::string what);
};

void CheckHeader(StoreImage& store);       // magic, versions, CRCs, root structure
void CheckBTrees(StoreImage& store);       // every page from both B-tree roots
void CheckBlocks(StoreImage& store);       // block trailers, node references, trees of blocks
void CheckAllocation(StoreImage& store);   // AMap/PMap pages, allocated space, overlaps, free total
void CheckFreeMaps(StoreImage& store);     // FMap and FPMap pages: places, trailers, contents
void CheckDensityList(StoreImage& store);  // the density list page of Unicode stores
void CheckFolders(StoreImage& store);      // store and folder nodes, folder tables' row counts
void CheckNameMap(StoreImage& store);      // the name-to-id map's hash buckets
// Where the bitmap of the map page at `map` starts (ANSI pages put four bytes of padding first).
std::uint64_t BitmapStart(const StoreImage& store, std::uint64_t map);
// The AMap bit for the 64 bytes at offset, or true when no readable AMap covers it.
bool Allocated(const StoreImage& store, std::uint64_t offset);
// Checks a page trailer's type, repeated type, signature (when signed), CRC and id.
bool CheckPageTrailer(StoreImage& store, std::uint64_t offset, std::uint8_t type, bool signedPage,
                      std::uint64_t expectedId, const std::string& where);

}  // namespace pstcheck
