// Allocation over the AMap bitmaps of an existing store. The AMap bitmap gives the first 64 bytes
// of its range in the most significant bit of its first byte; a set bit is used. The map pages'
// own units are always taken as used, even where a damaged-looking bitmap leaves them clear, so
// nothing is ever placed over a map page.
#include "MailDll/pst/StoreSpace.h"

#include <algorithm>

#include "MailDll/pst/StoreChecksums.h"
#include "MailDll/pst/StoreIo.h"

namespace pst {
namespace {

constexpr std::size_t kCachedPages = 8;

bool UnitUsed(std::span<const std::uint8_t> bits, std::uint64_t unit) {
    return (bits[unit / 8] >> (7 - unit % 8)) & 1;
}

void SetUnits(std::span<std::uint8_t> bits, std::uint64_t first, std::uint64_t count, bool used) {
    for (std::uint64_t unit = first; unit < first + count; ++unit) {
        const auto mask = static_cast<std::uint8_t>(0x80u >> (unit % 8));
        bits[unit / 8] = used ? (bits[unit / 8] | mask) : (bits[unit / 8] & ~mask);
    }
}

// The first free run of `units` units at or after `start` on a multiple of `align`.
bool FindRun(std::span<const std::uint8_t> bits, std::uint64_t units, std::uint64_t align,
             std::uint64_t start, std::uint64_t& found) {
    std::uint64_t at = (start + align - 1) / align * align;
    while (at + units <= kUnitsPerRange) {
        std::uint64_t used = at;
        while (used < at + units && !UnitUsed(bits, used)) ++used;
        if (used == at + units) {
            found = at;
            return true;
        }
        at = (used + 1 + align - 1) / align * align;
    }
    return false;
}

// A page read from the file is a sound map page of the type at its offset.
bool SoundMapPage(const MapPage& page, const StoreForm& form, std::uint8_t type, std::uint64_t offset) {
    MapPage resealed = page;
    ResealMapPage(resealed, form, type, offset);
    return page[kPageSize - form.pageTrailerSize] == type && resealed == page;
}

// Whether every unit from `endUnit` to the end of the range is marked used: the old client marks
// so the space of its last range that the file has not reached yet.
bool MarkedUsedPastEnd(std::span<const std::uint8_t> bits, std::uint64_t endUnit) {
    for (std::uint64_t unit = endUnit; unit < kUnitsPerRange; ++unit)
        if (!UnitUsed(bits, unit)) return false;
    return true;
}

}  // namespace

StoreSpace::StoreSpace(DiskFile& file, const StoreForm& form, std::uint64_t fileEnd, std::uint64_t maxRanges)
    : m_file(file),
      m_form(form),
      m_maxRanges(maxRanges),
      m_end(fileEnd),
      m_cursor(RangeStart(RangesReached(fileEnd) - 1)),
      m_ownRanges(RangesReached(fileEnd)) {
    const std::uint64_t ranges = RangesReached(fileEnd);
    m_free.reserve(ranges);
    m_longest.reserve(ranges);
    for (std::uint64_t index = 0; index < ranges; ++index) {
        MapPage page{};
        m_file.ReadAt(RangeStart(index), page);
        if (!SoundMapPage(page, form, kPageAMap, RangeStart(index)))
            throw StoreIoError("the allocation map page at offset " + std::to_string(RangeStart(index)) +
                               " is damaged");
        auto bits = MapBits(std::span<std::uint8_t>(page), form);
        if (index == ranges - 1 && !MarkedUsedPastEnd(bits, (fileEnd - RangeStart(index)) / kMapUnit))
            throw StoreIoError("the allocation map page at offset " + std::to_string(RangeStart(index)) +
                               " marks space past the file end " + std::to_string(fileEnd) + " free");
        MarkMapPages(bits, index);
        m_free.push_back(static_cast<std::uint16_t>(FreeUnits(bits)));
        m_longest.push_back(static_cast<std::uint16_t>(LongestFreeRun(bits)));
        m_freeTotal += m_free.back();
    }
}

StoreSpace::Cached& StoreSpace::Load(std::uint64_t index) {
    ++m_tick;
    for (Cached& cached : m_cache)
        if (cached.index == index) {
            cached.lastUse = m_tick;
            return cached;
        }
    if (m_cache.size() < kCachedPages) {
        m_cache.emplace_back();
    } else {
        auto oldest = std::min_element(m_cache.begin(), m_cache.end(), [](const Cached& a, const Cached& b) {
            return a.lastUse < b.lastUse;
        });
        WriteBack(*oldest);
        std::swap(*oldest, m_cache.back());
    }
    Cached& cached = m_cache.back();
    cached.index = index;
    cached.dirty = false;
    cached.lastUse = m_tick;
    m_file.ReadAt(RangeStart(index), cached.page);
    MarkMapPages(MapBits(std::span<std::uint8_t>(cached.page), m_form), index);
    return cached;
}

void StoreSpace::WriteBack(Cached& cached) {
    if (!cached.dirty) return;
    ResealMapPage(cached.page, m_form, kPageAMap, RangeStart(cached.index));
    m_file.WriteAt(RangeStart(cached.index), cached.page);
    cached.dirty = false;
}

void StoreSpace::Changed(Cached& cached) {
    const auto bits = MapBits(std::span<const std::uint8_t>(cached.page), m_form);
    const auto free = static_cast<std::uint16_t>(FreeUnits(bits));
    m_freeTotal = m_freeTotal - m_free[cached.index] + free;
    m_free[cached.index] = free;
    m_longest[cached.index] = static_cast<std::uint16_t>(LongestFreeRun(bits));
    cached.dirty = true;
    m_touched.insert(cached.index);
}

bool StoreSpace::TryRange(std::uint64_t index, std::uint64_t units, std::uint64_t alignUnits,
                          std::uint64_t& offset) {
    if (m_free[index] < units || m_longest[index] < units) return false;
    Cached& cached = Load(index);
    auto bits = MapBits(std::span<std::uint8_t>(cached.page), m_form);
    const std::uint64_t cursorRange = (m_cursor - kFirstAMap) / kAMapSpan;
    const std::uint64_t start = cursorRange == index ? (m_cursor - RangeStart(index)) / kMapUnit : 0;
    std::uint64_t unit = 0;
    if (!FindRun(bits, units, alignUnits, start, unit) &&
        (start == 0 || !FindRun(bits, units, alignUnits, 0, unit)))
        return false;
    SetUnits(bits, unit, units, true);
    Changed(cached);
    offset = RangeStart(index) + unit * kMapUnit;
    m_cursor = offset + units * kMapUnit;
    return true;
}

std::uint64_t StoreSpace::Allocate(std::uint64_t units, std::uint64_t alignUnits) {
    m_allocated = true;
    const std::uint64_t ranges = Ranges();
    const std::uint64_t first = std::min((m_cursor - kFirstAMap) / kAMapSpan, ranges - 1);
    std::uint64_t offset = 0;
    for (std::uint64_t step = 0; step < ranges; ++step)
        if (TryRange((first + step) % ranges, units, alignUnits, offset)) return offset;
    const bool cutShort = m_end < RangeStart(ranges);
    Grow();
    if (TryRange(Ranges() - 1, units, alignUnits, offset)) return offset;
    // The rest of a last range cut short may have had no room enough; a new range has.
    if (cutShort) {
        Grow();
        if (TryRange(Ranges() - 1, units, alignUnits, offset)) return offset;
    }
    throw StoreIoError("a new allocation map range has no room for " + std::to_string(units * kMapUnit) +
                       " bytes");
}

// A last range cut short is grown to its end first. Else the new range's AMap page (only its map
// pages used), PMap (claims no free page), FMap (bytes filled at the next flush) and FPMap (no
// PMap has a free page) go to their places at once; the file then ends where the range ends.
void StoreSpace::Grow() {
    if (m_end < RangeStart(Ranges())) {
        GrowToLastRangeEnd();
        return;
    }
    const std::uint64_t index = Ranges();
    if (index >= m_maxRanges)
        throw StoreIoError("the store cannot grow past " + std::to_string(RangeStart(m_maxRanges)) +
                           " bytes, the largest size of its layout");
    const MapPage amap = NewMapPage(m_form, kPageAMap, RangeStart(index), 0);
    m_file.Resize(RangeStart(index + 1));
    m_file.WriteAt(RangeStart(index), amap);
    if (HasPMap(index)) m_file.WriteAt(PMapAt(index), NewMapPage(m_form, kPagePMap, PMapAt(index), 0xFF));
    if (HasFMap(index)) m_file.WriteAt(FMapAt(index), NewMapPage(m_form, kPageFMap, FMapAt(index), 0));
    if (HasFPMap(index))
        m_file.WriteAt(FPMapAt(index), NewMapPage(m_form, kPageFPMap, FPMapAt(index), 0xFF));
    else if (HasPMap(index))
        SetFPMapBit(index);
    const auto bits = MapBits(std::span<const std::uint8_t>(amap), m_form);
    m_free.push_back(static_cast<std::uint16_t>(FreeUnits(bits)));
    m_longest.push_back(static_cast<std::uint16_t>(LongestFreeRun(bits)));
    m_freeTotal += m_free.back();
    m_touched.insert(index);
    m_end = RangeStart(index + 1);
    m_cursor = RangeStart(index);
}

// The file is extended to the end of its last range, and the space past the old end marked free.
void StoreSpace::GrowToLastRangeEnd() {
    const std::uint64_t index = Ranges() - 1;
    Cached& cached = Load(index);
    m_file.Resize(RangeStart(index + 1));
    const std::uint64_t endUnit = (m_end - RangeStart(index)) / kMapUnit;
    SetUnits(MapBits(std::span<std::uint8_t>(cached.page), m_form), endUnit, kUnitsPerRange - endUnit, false);
    Changed(cached);
    m_cursor = m_end;
    m_end = RangeStart(index + 1);
}

// A new PMap claims no free page: its bit in an existing FPMap page is set.
void StoreSpace::SetFPMapBit(std::uint64_t pmapRange) {
    const auto slot = FPMapSlotOf(pmapRange);
    if (!slot) return;
    MapPage page{};
    m_file.ReadAt(FPMapAt(slot->range), page);
    MapBits(std::span<std::uint8_t>(page), m_form)[slot->position / 8] |=
        static_cast<std::uint8_t>(0x80u >> (slot->position % 8));
    ResealMapPage(page, m_form, kPageFPMap, FPMapAt(slot->range));
    m_file.WriteAt(FPMapAt(slot->range), page);
}

void StoreSpace::Free(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t index = offset < kFirstAMap ? 0 : (offset - kFirstAMap) / kAMapSpan;
    const std::uint64_t first = offset < kFirstAMap ? 0 : (offset - RangeStart(index)) / kMapUnit;
    const std::uint64_t units = (size + kMapUnit - 1) / kMapUnit;
    if (offset < kFirstAMap || offset % kMapUnit != 0 || size == 0 || index >= Ranges() ||
        first * kMapUnit < MapPagesEnd(index) || first + units > kUnitsPerRange)
        throw StoreIoError("the space at offset " + std::to_string(offset) + " (" + std::to_string(size) +
                           " bytes) is not data space of one allocation map range");
    Cached& cached = Load(index);
    SetUnits(MapBits(std::span<std::uint8_t>(cached.page), m_form), first, units, false);
    Changed(cached);
}

void StoreSpace::Flush() {
    for (Cached& cached : m_cache) WriteBack(cached);
    WriteFMapBytes();
    m_touched.clear();
    if (m_allocated && !m_pmapsFull) FillOwnPMaps();
}

// The PMap and FPMap pages the file had when opened are written as a new range's are, claiming no
// free page (pages that already do are left alone). The pages a PMap showed free stay marked used
// in their AMaps, where the old client had reserved them.
void StoreSpace::FillOwnPMaps() {
    for (std::uint64_t index = 0; index < m_ownRanges; ++index) {
        if (HasPMap(index)) FillMapPage(kPagePMap, PMapAt(index));
        if (HasFPMap(index)) FillMapPage(kPageFPMap, FPMapAt(index));
    }
    m_pmapsFull = true;
}

void StoreSpace::FillMapPage(std::uint8_t type, std::uint64_t offset) {
    const MapPage full = NewMapPage(m_form, type, offset, 0xFF);
    MapPage page{};
    m_file.ReadAt(offset, page);
    if (page != full) m_file.WriteAt(offset, full);
}

// Each FMap page that covers a changed AMap is read, given the AMaps' longest runs, and written.
void StoreSpace::WriteFMapBytes() {
    std::uint64_t pageRange = 0;
    MapPage page{};
    bool loaded = false;
    const auto store = [&] {
        if (!loaded) return;
        ResealMapPage(page, m_form, kPageFMap, FMapAt(pageRange));
        m_file.WriteAt(FMapAt(pageRange), page);
    };
    for (const std::uint64_t index : m_touched) {
        const auto slot = FMapSlotOf(index);
        if (!slot) continue;
        if (!loaded || slot->range != pageRange) {
            store();
            pageRange = slot->range;
            m_file.ReadAt(FMapAt(pageRange), page);
            loaded = true;
        }
        MapBits(std::span<std::uint8_t>(page), m_form)[slot->position] = FMapValue(m_longest[index]);
    }
    store();
}

}  // namespace pst
