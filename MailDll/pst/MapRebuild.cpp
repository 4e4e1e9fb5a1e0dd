// The map rebuild in two phases. The check phase walks both B-trees once per window of ranges and
// marks, in the window's bitmap (laid out as the AMap bitmaps of its ranges), the 64-byte units of
// every tree page and listed block inside the window; a unit marked twice is an overlap. Each page
// and block is also checked against the whole file: inside the data part of one range, before the
// header's file end, pages on 512-byte boundaries. Per range only the longest free run is kept.
// The write phase repeats the walk per window (the last window of the check phase is kept, so a
// store of one window is walked once) and writes the map pages.
#include "MailDll/pst/MapRebuild.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/MapPages.h"
#include "MailDll/pst/StoreIo.h"

namespace pst {
namespace {

std::string At(std::uint64_t offset) { return "at offset " + std::to_string(offset); }

// The committed store as the tree walks read it: nothing past the header's file end, no writes.
class CommittedReader final : public StoreIo {
public:
    CommittedReader(DiskFile& file, const StoreForm& form, std::uint64_t fileEnd)
        : m_file(file), m_form(form), m_fileEnd(fileEnd) {}

    const StoreForm& Form() const override { return m_form; }
    BlockEncoding Encoding() const override { return BlockEncoding::None; }
    Bytes Read(std::uint64_t offset, std::size_t size) override {
        if (offset > m_fileEnd || size > m_fileEnd - offset)
            throw StoreIoError("a page " + At(offset) + " lies past the file end");
        Bytes bytes(size);
        m_file.ReadAt(offset, bytes);
        return bytes;
    }
    void Write(std::uint64_t, std::span<const std::uint8_t>) override { Refuse(); }
    std::uint64_t AllocatePage() override { Refuse(); }
    std::uint64_t AllocateBlock(std::size_t) override { Refuse(); }
    void Release(std::uint64_t, std::size_t) override { Refuse(); }

private:
    [[noreturn]] static void Refuse() {
        throw StoreIoError("the store is only read while its maps are rebuilt");
    }

    DiskFile& m_file;
    const StoreForm& m_form;
    std::uint64_t m_fileEnd;
};

// The used units of the ranges [first, first + count), as their AMap bitmaps lay them out, with
// each range's map pages marked from the start.
class Window {
public:
    Window(std::uint64_t first, std::uint64_t count)
        : m_first(first), m_count(count), m_bits(count * kMapBitmapBytes) {
        for (std::uint64_t index = first; index < first + count; ++index) MarkMapPages(Bits(index), index);
    }

    std::uint64_t First() const { return m_first; }
    bool Holds(std::uint64_t index) const { return index >= m_first && index < m_first + m_count; }
    std::span<std::uint8_t> Bits(std::uint64_t index) {
        return std::span<std::uint8_t>(m_bits).subspan((index - m_first) * kMapBitmapBytes, kMapBitmapBytes);
    }

    // Marks the units of [offset, offset + size) in range `index`; throws when one is taken.
    void Mark(std::uint64_t index, std::uint64_t offset, std::uint64_t size, const char* what) {
        const auto bits = Bits(index);
        const std::uint64_t first = (offset - RangeStart(index)) / kMapUnit;
        for (std::uint64_t unit = first; unit < first + (size + kMapUnit - 1) / kMapUnit; ++unit) {
            const auto mask = static_cast<std::uint8_t>(0x80u >> (unit % 8));
            if (bits[unit / 8] & mask)
                throw StoreIoError(std::string(what) + " " + At(offset) + " overlaps another page or block");
            bits[unit / 8] |= mask;
        }
    }

private:
    std::uint64_t m_first;
    std::uint64_t m_count;
    std::vector<std::uint8_t> m_bits;
};

class MapRebuild {
public:
    MapRebuild(DiskFile& file, const StoreForm& form, const HeaderFields& header, std::uint64_t windowRanges)
        : m_file(file),
          m_form(form),
          m_header(header),
          m_reader(file, form, header.fileEnd),
          m_ranges(RangesReached(header.fileEnd)),
          m_window(std::max<std::uint64_t>(windowRanges, 1)),
          m_fmapValues(m_ranges, 0) {}

    // Walks every window; throws StoreIoError for damage. Keeps the longest free runs and the
    // last window.
    void Check() {
        for (std::uint64_t first = 0; first < m_ranges; first += m_window) {
            m_kept.emplace(Collect(first));
            for (std::uint64_t index = first; index < first + Count(first); ++index) {
                const auto bits = m_kept->Bits(index);
                m_fmapValues[index] = FMapValue(LongestFreeRun(bits));
                m_freeUnits += FreeUnits(bits);
            }
        }
    }

    // Sets the file's length to the ranges' end and writes every map page.
    void Write() {
        m_file.Resize(RangeStart(m_ranges));
        for (std::uint64_t first = 0; first < m_ranges; first += m_window) {
            if (m_kept && m_kept->First() == first) {
                WriteWindow(*m_kept);
            } else {
                Window window = Collect(first);
                WriteWindow(window);
            }
        }
    }

    std::uint64_t FreeBytes() const { return m_freeUnits * kMapUnit; }

private:
    std::uint64_t Count(std::uint64_t first) const { return std::min(m_window, m_ranges - first); }

    Window Collect(std::uint64_t first) {
        Window window(first, Count(first));
        // A sound store has no more pages or blocks than fit in its file; more means the trees
        // lead to some of them twice, and the walk stops there.
        const std::uint64_t maxPages = m_header.fileEnd / kPageSize + 1;
        const std::uint64_t maxBlocks = m_header.fileEnd / kMapUnit + 1;
        std::uint64_t pages = 0, blocks = 0;
        const auto page = [&](PageRef ref) {
            if (++pages > maxPages) throw StoreIoError("the B-trees lead to more pages than the file holds");
            if (ref.offset % kPageSize != 0)
                throw StoreIoError("a B-tree page " + At(ref.offset) + " is not on a page boundary");
            Take(window, ref.offset, kPageSize, "the B-tree page");
        };
        const auto block = [&](const BlockEntry& entry) {
            if (++blocks > maxBlocks)
                throw StoreIoError("the block B-tree lists more blocks than the file holds");
            const std::uint64_t stored = (entry.size + m_form.blockTrailerSize + kBlockAlignment - 1) /
                                         kBlockAlignment * kBlockAlignment;
            if (stored > kMaxStoredBlock)
                throw StoreIoError("the block " + At(entry.offset) + " has an impossible size " +
                                   std::to_string(entry.size));
            Take(window, entry.offset, stored, "the block");
        };
        VisitNodeTree(m_reader, m_header.nbtRoot, page, [](const NodeEntry&) {});
        VisitBlockTree(m_reader, m_header.bbtRoot, page, block);
        return window;
    }

    // Checks that the space lies in one range's data part before the file end and marks it when
    // the range is in the window.
    void Take(Window& window, std::uint64_t offset, std::uint64_t size, const char* what) const {
        if (offset < kFirstAMap || offset % kMapUnit != 0 || offset > m_header.fileEnd ||
            size > m_header.fileEnd - offset)
            throw StoreIoError(std::string(what) + " " + At(offset) + " lies outside the file's data space");
        const std::uint64_t index = (offset - kFirstAMap) / kAMapSpan;
        if (offset - RangeStart(index) < MapPagesEnd(index) || offset + size > RangeStart(index + 1))
            throw StoreIoError(std::string(what) + " " + At(offset) + " lies over a map page");
        if (window.Holds(index)) window.Mark(index, offset, size, what);
    }

    void WriteWindow(Window& window) {
        for (std::uint64_t index = window.First(); index < window.First() + Count(window.First()); ++index) {
            MapPage amap{};
            const auto bits = window.Bits(index);
            std::copy(bits.begin(), bits.end(), MapBits(std::span<std::uint8_t>(amap), m_form).begin());
            ResealMapPage(amap, m_form, kPageAMap, RangeStart(index));
            m_file.WriteAt(RangeStart(index), amap);
            if (HasPMap(index))
                m_file.WriteAt(PMapAt(index), NewMapPage(m_form, kPagePMap, PMapAt(index), 0xFF));
            if (HasFMap(index)) m_file.WriteAt(FMapAt(index), FMapPage(index));
            if (HasFPMap(index))
                m_file.WriteAt(FPMapAt(index), NewMapPage(m_form, kPageFPMap, FPMapAt(index), 0xFF));
        }
    }

    // The FMap page of range `index`: one byte per AMap it covers, 0 past the last range.
    MapPage FMapPage(std::uint64_t index) const {
        MapPage page{};
        const auto bytes = MapBits(std::span<std::uint8_t>(page), m_form);
        for (std::uint64_t i = 0; i < kFMapEvery && index + i < m_ranges; ++i)
            bytes[i] = m_fmapValues[index + i];
        ResealMapPage(page, m_form, kPageFMap, FMapAt(index));
        return page;
    }

    DiskFile& m_file;
    const StoreForm& m_form;
    const HeaderFields& m_header;
    CommittedReader m_reader;
    std::uint64_t m_ranges;
    std::uint64_t m_window;
    std::vector<std::uint8_t> m_fmapValues;  // the FMap byte of each range
    std::uint64_t m_freeUnits = 0;
    std::optional<Window> m_kept;
};

}  // namespace

bool RebuildMaps(DiskFile& file, const StoreForm& form, const HeaderFields& header, std::uint64_t& freeBytes,
                 std::string& errorText, std::uint64_t windowRanges) {
    MapRebuild rebuild(file, form, header, windowRanges);
    try {
        rebuild.Check();
    } catch (const StoreIoError& error) {
        errorText = std::string("the store's allocation maps are marked invalid and cannot be rebuilt: ") +
                    error.what();
        return false;
    }
    try {
        rebuild.Write();
    } catch (const StoreIoError& error) {
        errorText = std::string("rebuilding the store's allocation maps failed: ") + error.what();
        return false;
    }
    freeBytes = rebuild.FreeBytes();
    return true;
}

}  // namespace pst
