// Placing ranges around the fixed map pages, and the map pages themselves. PMap pages
// (page-granular, no longer consulted) are written fully set, as the usual client writes them in
// new stores, so they claim nothing as free; the FPMap bits therefore say "no free page" for
// every PMap. The FMap bytes give each AMap's longest free run.
#include "MailDll/pst/AllocationMaps.h"

#include "MailDll/pst/MapPages.h"

namespace pst {
namespace {

// Works by clearing the low bits, so the alignment must be a power of two: AlignUp(1000, 512) is
// 1511 with its low nine bits cleared, 1024.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

std::uint64_t FileSpace::Place(std::uint64_t size, std::uint64_t alignment) {
    std::uint64_t at = AlignUp(m_cursor, alignment);
    // Repeats until the candidate lies past the map pages of its range and ends within that range.
    // A placement is not split across ranges, so the size has to fit between a range's map pages
    // and its end.
    for (;;) {
        const std::uint64_t index = (at - kFirstAMap) / kAMapSpan;
        const std::uint64_t mapsEnd = RangeStart(index) + MapPagesEnd(index);
        if (at < mapsEnd) {
            at = AlignUp(mapsEnd, alignment);
        } else if (at + size > RangeStart(index + 1)) {
            // The tail skipped here stays unmarked, so the AMap of that range reports it as free.
            at = AlignUp(RangeStart(index + 1) + MapPagesEnd(index + 1), alignment);
        } else {
            break;
        }
    }
    Mark(at, size);
    m_cursor = at + size;
    return at;
}

void FileSpace::Mark(std::uint64_t offset, std::uint64_t size) {
    // The start rounds down and the end rounds up, so a partly used unit counts as used: 100 bytes
    // at kFirstAMap + 1024 mark units 16 and 17.
    const std::uint64_t first = (offset - kFirstAMap) / kMapUnit;
    const std::uint64_t last = (offset + size + kMapUnit - 1 - kFirstAMap) / kMapUnit;
    if (m_used.size() < last) m_used.resize(static_cast<std::size_t>(last), false);
    for (std::uint64_t unit = first; unit < last; ++unit) m_used[static_cast<std::size_t>(unit)] = true;
}

MapSummary FileSpace::WriteMaps(const StoreForm& form, FileImage& image) {
    const std::uint64_t ranges = (m_cursor - kFirstAMap + kAMapSpan - 1) / kAMapSpan;
    // Place steps over the map pages without marking them, so they are marked here, before the
    // bitmaps are built from m_used.
    for (std::uint64_t index = 0; index < ranges; ++index) Mark(RangeStart(index), MapPagesEnd(index));

    MapSummary summary;
    summary.lastAMap = RangeStart(ranges - 1);
    summary.fileEnd = RangeStart(ranges);
    image.Reserve(summary.fileEnd);
    std::vector<MapPage> amaps;
    for (std::uint64_t index = 0; index < ranges; ++index) {
        MapPage page{};
        auto bits = MapBits(std::span<std::uint8_t>(page), form);
        // The highest bit of a byte stands for its lowest unit: unit 0 sets 0x80 in byte 0, unit 9
        // sets 0x40 in byte 1.
        for (std::uint64_t bit = 0; bit < kUnitsPerRange; ++bit)
            if (Used(index * kUnitsPerRange + bit))
                bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        summary.freeBytes += FreeUnits(bits) * kMapUnit;
        ResealMapPage(page, form, kPageAMap, RangeStart(index));
        image.Put(RangeStart(index), page);
        if (HasPMap(index)) image.Put(PMapAt(index), NewMapPage(form, kPagePMap, PMapAt(index), 0xFF));
        if (HasFPMap(index)) image.Put(FPMapAt(index), NewMapPage(form, kPageFPMap, FPMapAt(index), 0xFF));
        // Kept because an FMap page also needs the bitmaps of the ranges after its own.
        amaps.push_back(page);
    }
    // Ranges before kFirstFMapRange get no byte here, and bytes for ranges past the last one stay
    // 0.
    for (std::uint64_t index = kFirstFMapRange; index < ranges; index += kFMapEvery) {
        MapPage fmap = NewMapPage(form, kPageFMap, FMapAt(index), 0);
        auto bytes = MapBits(std::span<std::uint8_t>(fmap), form);
        for (std::uint64_t covered = index; covered < ranges && covered < index + kFMapEvery; ++covered)
            bytes[covered - index] =
                FMapValue(LongestFreeRun(MapBits(std::span<const std::uint8_t>(amaps[covered]), form)));
        ResealMapPage(fmap, form, kPageFMap, FMapAt(index));
        image.Put(FMapAt(index), fmap);
    }
    return summary;
}

}  // namespace pst
