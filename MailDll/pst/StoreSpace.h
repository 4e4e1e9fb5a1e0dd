// The free space of an existing store as its AMap pages show it, with memory that stays flat
// however large the file: per AMap only its free unit count and its longest free run are kept,
// and a few AMap pages are held at a time (a changed page evicted from the cache is written
// back at once, which is safe because the header marks the maps invalid before the first
// change). Space is handed out preferring the place after the last allocation and filling holes
// before the file grows; the file grows by whole AMap ranges, each with its map pages written at
// their fixed places. A file that ends inside its last range (the old client wrote such files,
// its AMap marking the space past the end used) first grows to that range's end. FMap bytes and
// FPMap bits are brought up to date when changes are flushed. Space is handed out by the AMaps
// alone, so once anything was allocated the flush also makes the store's own PMap and FPMap pages
// claim no free page, as the new ones do: a client that takes pages by the PMaps then never
// takes one this writer used.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "MailDll/pst/DiskFile.h"
#include "MailDll/pst/MapPages.h"

namespace pst {

class StoreSpace {
public:
    // Reads the AMap pages of the ranges the file end reaches into; throws StoreIoError when one
    // is damaged or unreadable, or when the file ends inside its last range and that range's AMap
    // marks some of the space past the end free. `maxRanges` is how far the layout lets the file
    // grow.
    StoreSpace(DiskFile& file, const StoreForm& form, std::uint64_t fileEnd, std::uint64_t maxRanges);

    // The offset of `units` free 64-byte units starting on a multiple of `alignUnits` (1 or 8)
    // inside one range, marked used; grows the file when nothing fits. Throws StoreIoError when
    // the file cannot grow.
    std::uint64_t Allocate(std::uint64_t units, std::uint64_t alignUnits);
    // Marks the units of the bytes free. Throws StoreIoError when they are not all inside one
    // range's data part.
    void Free(std::uint64_t offset, std::uint64_t size);
    // Writes every changed AMap page and the FMap bytes of the changed AMaps; after the first
    // allocation also the store's own PMap and FPMap pages, claiming no free page.
    void Flush();
    // Whether every PMap page of the file claims no free page (the header's PMap free count is
    // then 0): true from the first flush after an allocation.
    bool PMapsClaimNoFreePage() const { return m_pmapsFull; }

    std::uint64_t Ranges() const { return m_free.size(); }
    // The file's end with everything allocated so far.
    std::uint64_t End() const { return m_end; }
    std::uint64_t FreeBytes() const { return m_freeTotal * kMapUnit; }

private:
    struct Cached {
        std::uint64_t index = 0;
        MapPage page{};
        bool dirty = false;
        std::uint64_t lastUse = 0;
    };

    Cached& Load(std::uint64_t index);
    void WriteBack(Cached& cached);
    void Changed(Cached& cached);
    bool TryRange(std::uint64_t index, std::uint64_t units, std::uint64_t alignUnits, std::uint64_t& offset);
    void Grow();
    void GrowToLastRangeEnd();
    void SetFPMapBit(std::uint64_t pmapRange);
    void WriteFMapBytes();
    void FillOwnPMaps();
    void FillMapPage(std::uint8_t type, std::uint64_t offset);

    DiskFile& m_file;
    const StoreForm& m_form;
    std::uint64_t m_maxRanges;
    std::vector<std::uint16_t> m_free;     // free units of each AMap
    std::vector<std::uint16_t> m_longest;  // longest free run of each AMap
    std::uint64_t m_freeTotal = 0;
    std::vector<Cached> m_cache;
    std::uint64_t m_tick = 0;
    std::set<std::uint64_t> m_touched;  // AMaps changed since the last flush
    std::uint64_t m_end;                // the file's end: the last range's end, or inside it
    std::uint64_t m_cursor;             // end of the last allocation
    std::uint64_t m_ownRanges;          // ranges the file had when opened
    bool m_allocated = false;           // anything allocated since opening
    bool m_pmapsFull = false;           // the own PMaps and FPMaps were filled
};

}  // namespace pst
