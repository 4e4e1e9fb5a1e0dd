// Where the allocation map pages of a store stand and what they hold. The file from 0x4400 is cut
// into ranges of 253,952 bytes; each range starts with its AMap page (one bit per 64 bytes of the
// range, set when used, the map pages themselves included). Some ranges carry more map pages in
// fixed slots right after the AMap: a PMap (one bit per 512-byte page) in every eighth range at
// the second page; an FMap (one byte per AMap: the longest run of free 64-byte units it shows,
// at most 255) from range 128 on, one every 496 ranges, at the third page; an FPMap (one bit
// per PMap, set when the PMap shows no free page) from range 8192 on, one every 31,744 ranges, at
// the fourth page. The header holds the first 128 bytes of both free maps, so the pages are only
// needed past them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "MailDll/pst/StoreForm.h"

namespace pst {

inline constexpr std::uint64_t kMapUnit = 64;                          // bytes one AMap bit covers
inline constexpr std::uint64_t kUnitsPerRange = kAMapSpan / kMapUnit;  // 3,968
inline constexpr std::size_t kMapBitmapBytes = 496;
inline constexpr std::uint64_t kFirstFMapRange = 128;                    // AMaps the header's free map covers
inline constexpr std::uint64_t kFMapEvery = kMapBitmapBytes;             // AMaps one FMap page covers
inline constexpr std::uint64_t kFirstFPMapRange = 128 * 8 * kPMapEvery;  // 8,192
inline constexpr std::uint64_t kFPMapEvery = kMapBitmapBytes * 8 * kPMapEvery;  // 31,744 ranges
inline constexpr std::uint8_t kPageFMap = 0x82;
inline constexpr std::uint8_t kPageFPMap = 0x85;

using MapPage = std::array<std::uint8_t, kPageSize>;

inline std::uint64_t RangeStart(std::uint64_t index) { return kFirstAMap + index * kAMapSpan; }
// The ranges a file end reaches into (the last one may be cut short: older clients wrote such
// files).
inline std::uint64_t RangesReached(std::uint64_t fileEnd) {
    return fileEnd <= kFirstAMap ? 0 : (fileEnd - kFirstAMap + kAMapSpan - 1) / kAMapSpan;
}
inline bool HasPMap(std::uint64_t index) { return index % kPMapEvery == 0; }
inline bool HasFMap(std::uint64_t index) {
    return index >= kFirstFMapRange && (index - kFirstFMapRange) % kFMapEvery == 0;
}
inline bool HasFPMap(std::uint64_t index) {
    return index >= kFirstFPMapRange && (index - kFirstFPMapRange) % kFPMapEvery == 0;
}
// Offsets of the map pages in their fixed slots of the range.
inline std::uint64_t PMapAt(std::uint64_t index) { return RangeStart(index) + kPageSize; }
inline std::uint64_t FMapAt(std::uint64_t index) { return RangeStart(index) + 2 * kPageSize; }
inline std::uint64_t FPMapAt(std::uint64_t index) { return RangeStart(index) + 3 * kPageSize; }
// Bytes at the start of the range up to the end of its last map page.
std::uint64_t MapPagesEnd(std::uint64_t index);

// Where the FMap byte of AMap `index` stands (none below range 128): the FMap's range and the byte.
struct MapSlot {
    std::uint64_t range;
    std::uint64_t position;  // byte (FMap) or bit (FPMap) in the bitmap
};
std::optional<MapSlot> FMapSlotOf(std::uint64_t amapIndex);
// Where the FPMap bit of the PMap in range `pmapRange` stands (none below range 8192).
std::optional<MapSlot> FPMapSlotOf(std::uint64_t pmapRange);

// The bitmap part of a map page of the layout.
std::span<std::uint8_t> MapBits(std::span<std::uint8_t> page, const StoreForm& form);
std::span<const std::uint8_t> MapBits(std::span<const std::uint8_t> page, const StoreForm& form);

// Marks the map pages of range `index` used in its AMap bitmap.
void MarkMapPages(std::span<std::uint8_t> amapBits, std::uint64_t index);
// Free (clear) bits of an AMap bitmap, and the longest run of them.
std::uint64_t FreeUnits(std::span<const std::uint8_t> amapBits);
std::uint64_t LongestFreeRun(std::span<const std::uint8_t> amapBits);
// The FMap byte for an AMap: its longest free run, at most 255.
inline std::uint8_t FMapValue(std::uint64_t longestRun) {
    return static_cast<std::uint8_t>(longestRun < 255 ? longestRun : 255);
}

// A map page of the type with the bitmap filled with `fill` and its trailer sealed; the AMap of a
// new range gets its own map pages marked.
MapPage NewMapPage(const StoreForm& form, std::uint8_t type, std::uint64_t offset, std::uint8_t fill);
// Recomputes the trailer's CRC after the bitmap changed (map pages carry signature 0 and their
// offset as id).
void ResealMapPage(std::span<std::uint8_t> page, const StoreForm& form, std::uint8_t type,
                   std::uint64_t offset);

}  // namespace pst
