// The free maps, needed once the header's 128 bytes of each no longer cover the file. An FMap
// page stands in the range of AMap 128 and then of every 496th AMap after it, at the third page
// of the range (after the AMap and PMap); its byte k holds, for the k-th AMap from its own, the
// longest run of free 64-byte units that AMap shows, at most 255. An FPMap page stands in the
// range of AMap 8192 and then of every 31,744th AMap after it, at the fourth page of the range;
// its bit k (most significant first) is set when the k-th PMap from the one in its own range has
// no free page (no clear bit). Both carry signature 0 and their own offset as id, and must lie in
// space their AMap marks allocated. Only bytes and bits for AMaps and PMaps inside the file are
// checked.
#include <bit>

#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
constexpr std::uint64_t kBitmapBytes = 496;
constexpr std::uint64_t kFirstFMapRange = 128, kFMapEvery = kBitmapBytes;
constexpr std::uint64_t kFirstFPMapRange = 8192, kFPMapEvery = kBitmapBytes * 8 * 8;

std::uint64_t RangeStart(std::uint64_t index) { return kFirstAMap + index * kAMapSpan; }

std::uint64_t LongestFreeRun(const StoreImage& s, std::uint64_t amap) {
    std::uint64_t longest = 0, run = 0;
    const std::uint64_t bits = BitmapStart(s, amap);
    for (std::uint64_t unit = 0; unit < kBitmapBytes * 8; ++unit) {
        if ((s.bytes[bits + unit / 8] >> (7 - unit % 8)) & 1) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return std::max(longest, run);
}

bool PMapFull(const StoreImage& s, std::uint64_t pmap) {
    const std::uint64_t bits = BitmapStart(s, pmap);
    for (std::uint64_t i = 0; i < kBitmapBytes; ++i)
        if (s.bytes[bits + i] != 0xFF) return false;
    return true;
}

void CheckFMap(StoreImage& s, std::uint64_t range, std::uint64_t ranges) {
    const std::uint64_t page = RangeStart(range) + 2 * kPageSize;
    const std::string where = "FMap page at " + Hex(page);
    if (!CheckPageTrailer(s, page, kFMapPage, false, page, where)) return;
    if (!Allocated(s, page)) s.Find(where, "is not marked allocated in the AMap");
    for (std::uint64_t k = 0; k < kFMapEvery && range + k < ranges; ++k) {
        const std::uint64_t run = LongestFreeRun(s, RangeStart(range + k));
        const std::uint64_t want = run < 255 ? run : 255;
        const std::uint64_t found = s.bytes[BitmapStart(s, page) + k];
        if (found != want)
            s.Find(where, "byte " + std::to_string(k) + " is " + std::to_string(found) + ", the AMap at " +
                              Hex(RangeStart(range + k)) + " shows a longest free run of " +
                              std::to_string(want));
    }
}

void CheckFPMap(StoreImage& s, std::uint64_t range, std::uint64_t ranges) {
    const std::uint64_t page = RangeStart(range) + 3 * kPageSize;
    const std::string where = "FPMap page at " + Hex(page);
    if (!CheckPageTrailer(s, page, kFPMapPage, false, page, where)) return;
    if (!Allocated(s, page)) s.Find(where, "is not marked allocated in the AMap");
    for (std::uint64_t k = 0; k < kBitmapBytes * 8 && range + 8 * k < ranges; ++k) {
        const std::uint64_t pmap = RangeStart(range + 8 * k) + kPageSize;
        const bool set = (s.bytes[BitmapStart(s, page) + k / 8] >> (7 - k % 8)) & 1;
        if (set != PMapFull(s, pmap))
            s.Find(where, "bit " + std::to_string(k) + (set ? " says" : " does not say") + " the PMap at " +
                              Hex(pmap) + " has no free page");
    }
}
}  // namespace

void CheckFreeMaps(StoreImage& store) {
    if (store.fileEof <= kFirstAMap || store.fileEof > store.bytes.size()) return;
    const std::uint64_t ranges = (store.fileEof - kFirstAMap + kAMapSpan - 1) / kAMapSpan;
    if (RangeStart(ranges) > store.bytes.size())
        return;  // a cut-off last range: pages outside are found elsewhere
    for (std::uint64_t range = kFirstFMapRange; range < ranges; range += kFMapEvery)
        CheckFMap(store, range, ranges);
    for (std::uint64_t range = kFirstFPMapRange; range < ranges; range += kFPMapEvery)
        CheckFPMap(store, range, ranges);
}

}  // namespace pstcheck
