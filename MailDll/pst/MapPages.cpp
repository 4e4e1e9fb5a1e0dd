// Map page geometry and contents: the fixed slots of the PMap, FMap and FPMap pages in their
// ranges, the bitmap part (the 32-bit layout puts four bytes of padding before it), the AMap
// bits of the map pages themselves, and the free runs the FMap bytes record. The AMap bitmap
// gives the first 64 bytes of its range in the most significant bit of its first byte.
#include "MailDll/pst/MapPages.h"

#include <algorithm>
#include <bit>

#include "MailDll/pst/PageTrailer.h"

namespace pst {

std::uint64_t MapPagesEnd(std::uint64_t index) {
    if (HasFPMap(index)) return 4 * kPageSize;
    if (HasFMap(index)) return 3 * kPageSize;
    return HasPMap(index) ? 2 * kPageSize : kPageSize;
}

std::optional<MapSlot> FMapSlotOf(std::uint64_t amapIndex) {
    if (amapIndex < kFirstFMapRange) return std::nullopt;
    const std::uint64_t past = amapIndex - kFirstFMapRange;
    return MapSlot{kFirstFMapRange + past / kFMapEvery * kFMapEvery, past % kFMapEvery};
}

std::optional<MapSlot> FPMapSlotOf(std::uint64_t pmapRange) {
    if (pmapRange < kFirstFPMapRange) return std::nullopt;
    const std::uint64_t past = pmapRange - kFirstFPMapRange;
    return MapSlot{kFirstFPMapRange + past / kFPMapEvery * kFPMapEvery, past / kPMapEvery};
}

std::span<std::uint8_t> MapBits(std::span<std::uint8_t> page, const StoreForm& form) {
    return page.subspan(form.mapBitsOffset, kMapBitmapBytes);
}

std::span<const std::uint8_t> MapBits(std::span<const std::uint8_t> page, const StoreForm& form) {
    return page.subspan(form.mapBitsOffset, kMapBitmapBytes);
}

void MarkMapPages(std::span<std::uint8_t> amapBits, std::uint64_t index) {
    const auto mark = [&](std::uint64_t page) { amapBits[page] = 0xFF; };  // 8 bits a page
    mark(0);
    if (HasPMap(index)) mark(1);
    if (HasFMap(index)) mark(2);
    if (HasFPMap(index)) mark(3);
}

std::uint64_t FreeUnits(std::span<const std::uint8_t> amapBits) {
    std::uint64_t free = 0;
    for (const std::uint8_t byte : amapBits) free += 8 - static_cast<std::uint64_t>(std::popcount(byte));
    return free;
}

std::uint64_t LongestFreeRun(std::span<const std::uint8_t> amapBits) {
    std::uint64_t longest = 0, run = 0;
    for (const std::uint8_t byte : amapBits) {
        if (byte == 0) {
            run += 8;
            continue;
        }
        if (byte == 0xFF) {
            longest = std::max(longest, run);
            run = 0;
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            if ((byte >> bit) & 1) {
                longest = std::max(longest, run);
                run = 0;
            } else {
                ++run;
            }
        }
    }
    return std::max(longest, run);
}

MapPage NewMapPage(const StoreForm& form, std::uint8_t type, std::uint64_t offset, std::uint8_t fill) {
    MapPage page{};
    auto bits = MapBits(std::span<std::uint8_t>(page), form);
    std::fill(bits.begin(), bits.end(), fill);
    if (type == kPageAMap) MarkMapPages(bits, (offset - kFirstAMap) / kAMapSpan);
    ResealMapPage(page, form, type, offset);
    return page;
}

void ResealMapPage(std::span<std::uint8_t> page, const StoreForm& form, std::uint8_t type,
                   std::uint64_t offset) {
    SealPage(page, form, type, offset, offset, false);
}

}  // namespace pst
