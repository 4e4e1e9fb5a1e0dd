// The allocation maps: an AMap page every 253,952 bytes from 0x4400 up to the file end, each a
// bitmap with one bit per 64 bytes (most significant bit first) of the range it starts (ANSI pages
// put four bytes of padding before the bitmap); a PMap page every eight AMap ranges from 0x4600.
// Checks their trailers, that every map page and every live page and block lies in space its AMap
// marks allocated, that no two live objects overlap, and that the header's AMap free-byte total
// equals the free bits counted. When the header marks the maps invalid only the overlaps are
// checked. Also the density list page at 0x4200 of Unicode stores, when present. The FMap and
// FPMap pages are checked in their own file.
#include <algorithm>
#include <bit>

#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
constexpr std::uint64_t kBitmapBytes = 496;
}  // namespace

std::uint64_t BitmapStart(const StoreImage& s, std::uint64_t map) { return map + (s.layout.unicode ? 0 : 4); }

bool Allocated(const StoreImage& s, std::uint64_t offset) {
    if (offset < kFirstAMap) return true;
    const std::uint64_t map = kFirstAMap + (offset - kFirstAMap) / kAMapSpan * kAMapSpan;
    const std::uint64_t unit = (offset - map) / 64;
    const std::uint64_t byte = BitmapStart(s, map) + unit / 8;
    if (!s.Has(byte, 1)) return true;
    return (s.bytes[byte] >> (7 - unit % 8)) & 1;
}

namespace {
void CheckAllocated(StoreImage& s, const LiveObject& object) {
    for (std::uint64_t at = object.offset; at < object.offset + object.size; at += 64)
        if (!Allocated(s, at)) {
            s.Find(object.what, "space at " + Hex(at) + " is not marked allocated in the AMap");
            return;
        }
}

// Checks the map pages' trailers and returns the free bytes their bitmaps show.
std::uint64_t CheckMapPages(StoreImage& s) {
    std::uint64_t freeBytes = 0;
    for (std::uint64_t map = kFirstAMap; map < s.fileEof && s.Has(map, kPageSize); map += kAMapSpan) {
        const std::string where = "AMap page at " + Hex(map);
        CheckPageTrailer(s, map, kAMapPage, false, map, where);
        for (std::uint64_t i = 0; i < kBitmapBytes; ++i)
            freeBytes += 64 * (8 - std::popcount(s.bytes[BitmapStart(s, map) + i]));
        CheckAllocated(s, {map, kPageSize, where});
    }
    for (std::uint64_t map = kFirstPMap; map < s.fileEof && s.Has(map, kPageSize); map += kPMapSpan) {
        const std::string where = "PMap page at " + Hex(map);
        CheckPageTrailer(s, map, kPMapPage, false, map, where);
        CheckAllocated(s, {map, kPageSize, where});
    }
    return freeBytes;
}

void CheckOverlaps(StoreImage& s) {
    std::sort(s.live.begin(), s.live.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < s.live.size(); ++i)
        if (s.live[i].offset < s.live[i - 1].offset + s.live[i - 1].size)
            s.Find(s.live[i].what, "overlaps " + s.live[i - 1].what);
}
}  // namespace

void CheckAllocation(StoreImage& store) {
    CheckOverlaps(store);
    if (!store.amapValid) return;  // the header already says the maps are stale
    const std::uint64_t freeBytes = CheckMapPages(store);
    if (freeBytes != store.amapFree)
        store.Find("header root", "AMap free total " + std::to_string(store.amapFree) +
                                      " but the AMap pages show " + std::to_string(freeBytes) +
                                      " free bytes");
    for (const auto& object : store.live) CheckAllocated(store, object);
    CheckFreeMaps(store);
}

void CheckDensityList(StoreImage& store) {
    if (!store.layout.unicode || !store.Has(kDensityList, kPageSize)) return;
    const auto* page = store.bytes.data() + kDensityList;
    if (std::all_of(page, page + kPageSize, [](std::uint8_t b) { return b == 0; })) return;  // older layout
    const std::uint64_t id = store.U64(kDensityList + store.layout.pageTrailer + 8);
    CheckPageTrailer(store, kDensityList, kDListPage, true, id, "density list page at " + Hex(kDensityList));
}

}  // namespace pstcheck
