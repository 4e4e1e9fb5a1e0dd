// The space of a new store: everything is placed one after the other from the end of the first
// map pages, stepping over the AMap, PMap, FMap and FPMap pages at their fixed places, and each
// placed range is marked in the allocation bitmap (one bit per 64 bytes). At the end the map
// pages are written for every 253,952-byte range the contents reach, and the file ends where the
// last range ends.
#pragma once

#include <cstdint>
#include <vector>

#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

struct MapSummary {
    std::uint64_t fileEnd = 0;    // ibFileEof
    std::uint64_t lastAMap = 0;   // ibAMapLast
    std::uint64_t freeBytes = 0;  // cbAMapFree: bytes the AMaps leave unallocated
};

class FileSpace {
public:
    // Offset of `size` bytes at the alignment (a power of two) after all placed so far, marked
    // allocated.
    std::uint64_t Place(std::uint64_t size, std::uint64_t alignment);
    // End of the last placed range.
    std::uint64_t End() const { return m_cursor; }
    // Writes the AMap, PMap, FMap and FPMap pages of every range up to the end and sizes the
    // image to the file end. Call once, after the last Place.
    MapSummary WriteMaps(const StoreForm& form, FileImage& image);

private:
    void Mark(std::uint64_t offset, std::uint64_t size);
    bool Used(std::uint64_t unit) const { return unit < m_used.size() && m_used[unit]; }

    std::uint64_t m_cursor = kFirstAMap + 2 * kPageSize;  // after the first AMap and PMap
    std::vector<bool> m_used;                             // one entry per 64 bytes from kFirstAMap
};

}  // namespace pst
