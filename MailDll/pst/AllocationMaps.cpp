// Placing ranges around the fixed map pages, and the AMap and PMap pages themselves. The AMap
// bitmap gives the first 64 bytes of its range in the most significant bit of its first byte.
// PMap pages (page-granular, no longer consulted) are written fully set, as the usual client
// writes them in new stores, so they claim nothing as free.
#include "MailDll/pst/AllocationMaps.h"

#include <array>

#include "MailDll/pst/PageTrailer.h"

namespace pst {
namespace {

constexpr std::uint64_t kUnit = 64;
constexpr std::size_t kBitmapBytes = 496;

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

std::uint64_t RangeStart(std::uint64_t index) { return kFirstAMap + index * kAMapSpan; }

}  // namespace

std::uint64_t FileSpace::Place(std::uint64_t size, std::uint64_t alignment) {
    std::uint64_t at = AlignUp(m_cursor, alignment);
    for (;;) {
        const std::uint64_t index = (at - kFirstAMap) / kAMapSpan;
        const std::uint64_t mapsEnd = RangeStart(index) + MapPagesAt(index) * kPageSize;
        if (at < mapsEnd) {
            at = AlignUp(mapsEnd, alignment);
        } else if (at + size > RangeStart(index + 1)) {
            at = AlignUp(RangeStart(index + 1) + MapPagesAt(index + 1) * kPageSize, alignment);
        } else {
            break;
        }
    }
    Mark(at, size);
    m_cursor = at + size;
    return at;
}

void FileSpace::Mark(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t first = (offset - kFirstAMap) / kUnit;
    const std::uint64_t last = (offset + size + kUnit - 1 - kFirstAMap) / kUnit;
    if (m_used.size() < last) m_used.resize(static_cast<std::size_t>(last), false);
    for (std::uint64_t unit = first; unit < last; ++unit) m_used[static_cast<std::size_t>(unit)] = true;
}

MapSummary FileSpace::WriteMaps(const StoreForm& form, FileImage& image) {
    const std::uint64_t ranges = (m_cursor - kFirstAMap + kAMapSpan - 1) / kAMapSpan;
    for (std::uint64_t index = 0; index < ranges; ++index)
        Mark(RangeStart(index), MapPagesAt(index) * kPageSize);

    MapSummary summary;
    summary.lastAMap = RangeStart(ranges - 1);
    summary.fileEnd = RangeStart(ranges);
    image.Reserve(summary.fileEnd);
    const std::uint64_t unitsPerRange = kAMapSpan / kUnit;
    for (std::uint64_t index = 0; index < ranges; ++index) {
        std::array<std::uint8_t, kPageSize> page{};
        for (std::uint64_t bit = 0; bit < unitsPerRange; ++bit) {
            if (Used(index * unitsPerRange + bit)) {
                page[form.mapBitsOffset + bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            } else {
                summary.freeBytes += kUnit;
            }
        }
        const std::uint64_t at = RangeStart(index);
        SealPage(page, form, kPageAMap, at, at, false);
        image.Put(at, page);
        if (MapPagesAt(index) == 2) {
            std::array<std::uint8_t, kPageSize> pmap{};
            std::fill_n(pmap.begin() + static_cast<std::ptrdiff_t>(form.mapBitsOffset), kBitmapBytes, 0xFF);
            SealPage(pmap, form, kPagePMap, at + kPageSize, at + kPageSize, false);
            image.Put(at + kPageSize, pmap);
        }
    }
    return summary;
}

}  // namespace pst
