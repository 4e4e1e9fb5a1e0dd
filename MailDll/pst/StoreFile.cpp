// Opening an existing store for writing (what is refused and why), the reads and writes at file
// offsets, allocation through the store's maps, and the commit protocol in its four steps.
#include "MailDll/pst/StoreFile.h"

#include <algorithm>

#include "MailDll/pst/MapRebuild.h"
#include "MailDll/pst/PageTrailer.h"

namespace pst {
namespace {

// Ranges each layout can reach: the 32-bit layout stops before the ranges that would need FPMap
// pages (its offsets end at 2 GB); the 64-bit one at a cap that keeps the per-range counts small.
constexpr std::uint64_t kMaxAnsiRanges = kFirstFPMapRange;
constexpr std::uint64_t kMaxUnicodeRanges = std::uint64_t{1} << 26;
constexpr std::uint64_t kMaxRead = 64 * 1024 * 1024;

// The layout of the header's version, or a text saying why the file is refused.
const StoreForm* LayoutOf(std::span<const std::uint8_t> start, std::string& errorText) {
    if (!std::equal(start.begin(), start.begin() + 4, "!BDN")) {
        errorText = "the file is not a mail store (no store magic)";
        return nullptr;
    }
    const unsigned version = start[10] | unsigned{start[11]} << 8;
    if (version >= 36) {
        errorText = "stores with 4 KiB pages are not written to";
        return nullptr;
    }
    if (start[8] == 'S' && start[9] == 'O') {
        errorText = "offline stores are not written to";
        return nullptr;
    }
    if (start[8] != 'S' || start[9] != 'M') {
        errorText = "the file is not a personal store (unknown client magic)";
        return nullptr;
    }
    if (version == 14 || version == 15) return &kAnsiStore;
    if (version == 23) return &kUnicodeStore;
    errorText = "unsupported store version " + std::to_string(version);
    return nullptr;
}

// Whether a file can end at `fileEnd` in its last range `index`: on a 64-byte unit past the
// range's map pages (older clients wrote files that end inside their last range).
bool EndsInDataSpace(std::uint64_t fileEnd, std::uint64_t index) {
    const std::uint64_t inRange = fileEnd - RangeStart(index);
    return inRange % kMapUnit == 0 && inRange >= MapPagesEnd(index);
}

// Why the root's file end and last AMap can't be used, or empty. A store whose maps are rebuilt
// may end anywhere inside its last range; the rebuild extends it to the range's end.
std::string RootProblem(const StoreForm& form, const HeaderFields& header, std::uint64_t fileSize,
                        bool mapsRebuilt) {
    const std::uint64_t maxRanges = form.ansi ? kMaxAnsiRanges : kMaxUnicodeRanges;
    const std::uint64_t ranges = RangesReached(header.fileEnd);
    if (ranges == 0 || ranges > maxRanges || (!mapsRebuilt && !EndsInDataSpace(header.fileEnd, ranges - 1)))
        return "the header's file end " + std::to_string(header.fileEnd) +
               " is not a place where an allocation map range can end";
    if (header.lastAMap != RangeStart(ranges - 1))
        return "the header's last AMap does not match its file end";
    if (fileSize < header.fileEnd) return "the file is shorter than its header says";
    return {};
}

}  // namespace

StoreFile::StoreFile(const StoreForm& form, Bytes rawHeader, const HeaderFields& header)
    : m_form(form), m_rawHeader(std::move(rawHeader)), m_header(header) {}

std::unique_ptr<StoreFile> StoreFile::Open(const std::wstring& path, std::string& errorText) {
    DiskFile probe;
    if (!probe.Open(path, errorText)) return nullptr;
    try {
        Bytes start(kUnicodeStore.headerSize, 0);
        if (probe.Size() < start.size()) {
            errorText = "the file is too short for a store";
            return nullptr;
        }
        probe.ReadAt(0, start);
        const StoreForm* form = LayoutOf(start, errorText);
        if (!form) return nullptr;
        start.resize(form->headerSize);
        if (!HeaderCrcsMatch(*form, start)) {
            errorText = "the store header's checksums do not match";
            return nullptr;
        }
        std::uint8_t amapValid = 0;
        const HeaderFields header = ReadHeaderFields(*form, start, amapValid);
        if (header.cryptMethod > 1) {
            errorText = header.cryptMethod == 2
                            ? "stores with the cyclic encoding are not written to"
                            : "unknown block encoding " + std::to_string(header.cryptMethod);
            return nullptr;
        }
        // 1 and 2 both say the maps hold; 0 says they are stale and are rebuilt here.
        if (amapValid != kAMapInvalid && amapValid != 1 && amapValid != kAMapValid) {
            errorText = "unknown allocation map state " + std::to_string(amapValid) + " in the header";
            return nullptr;
        }
        const bool rebuild = amapValid == kAMapInvalid;
        errorText = RootProblem(*form, header, probe.Size(), rebuild);
        if (!errorText.empty()) return nullptr;
        std::unique_ptr<StoreFile> store(new StoreFile(*form, std::move(start), header));
        if (!store->m_file.Open(path, errorText)) return nullptr;
        if (rebuild && !store->RebuildInvalidMaps(errorText)) return nullptr;
        // The file end as the rebuild may have extended it.
        store->m_space.emplace(store->m_file, *form, store->m_header.fileEnd,
                               form->ansi ? kMaxAnsiRanges : kMaxUnicodeRanges);
        return store;
    } catch (const StoreIoError& error) {
        errorText = error.what();
        return nullptr;
    }
}

BlockEncoding StoreFile::Encoding() const {
    return m_header.cryptMethod == 1 ? BlockEncoding::Permute : BlockEncoding::None;
}

Bytes StoreFile::Read(std::uint64_t offset, std::size_t size) {
    if (size > kMaxRead || offset > FileEnd() || size > FileEnd() - offset)
        throw StoreIoError("a read of " + std::to_string(size) + " bytes at offset " +
                           std::to_string(offset) + " lies outside the store");
    Bytes bytes(size);
    m_file.ReadAt(offset, bytes);
    return bytes;
}

void StoreFile::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    auto fresh = m_fresh.upper_bound(offset);
    if (fresh == m_fresh.begin() || bytes.empty() ||
        offset + bytes.size() > std::prev(fresh)->first + std::prev(fresh)->second)
        throw StoreIoError("a write of " + std::to_string(bytes.size()) + " bytes at offset " +
                           std::to_string(offset) + " is not inside space allocated since the last commit");
    m_file.WriteAt(offset, bytes);
}

std::uint64_t StoreFile::AllocatePage() {
    BeforeFirstChange();
    const std::uint64_t offset = m_space->Allocate(kPageSize / kMapUnit, kPageSize / kMapUnit);
    m_fresh.emplace(offset, kPageSize);
    return offset;
}

std::uint64_t StoreFile::AllocateBlock(std::size_t size) {
    if (size == 0 || size > kMaxStoredBlock || size % kBlockAlignment != 0)
        throw StoreIoError("a block of " + std::to_string(size) + " bytes cannot be allocated");
    BeforeFirstChange();
    const std::uint64_t offset = m_space->Allocate(size / kMapUnit, 1);
    m_fresh.emplace(offset, size);
    return offset;
}

void StoreFile::Release(std::uint64_t offset, std::size_t size) {
    const std::uint64_t index = offset < kFirstAMap ? 0 : (offset - kFirstAMap) / kAMapSpan;
    if (offset < kFirstAMap || offset % kMapUnit != 0 || size == 0 || offset + size > FileEnd() ||
        offset + size > RangeStart(index + 1) || offset < RangeStart(index) + MapPagesEnd(index))
        throw StoreIoError("the space at offset " + std::to_string(offset) + " (" + std::to_string(size) +
                           " bytes) is not data space of the store");
    m_released.emplace_back(offset, size);
}

// The maps are rebuilt from the committed B-trees (and the file cut to its ranges' end), the
// density list emptied as a commit does, and after a flush the header written with the new file
// end, free byte count and the flag set. Throws StoreIoError when writing fails.
bool StoreFile::RebuildInvalidMaps(std::string& errorText) {
    std::uint64_t freeBytes = 0;
    if (!RebuildMaps(m_file, m_form, m_header, freeBytes, errorText)) return false;
    ClearDensityList();
    m_file.Sync();
    m_header.fileEnd = RangeStart(RangesReached(m_header.fileEnd));
    m_header.lastAMap = m_header.fileEnd - kAMapSpan;
    m_header.amapFree = freeBytes;
    m_header.pmapFree = 0;  // the rebuilt PMaps claim no free page
    WriteHeader(kAMapValid);
    return true;
}

// Step 0: the header says the maps are stale before any of them changes.
void StoreFile::BeforeFirstChange() {
    if (m_mapsInvalid) return;
    WriteHeader(kAMapInvalid);
    m_mapsInvalid = true;
}

void StoreFile::WriteHeader(std::uint8_t amapValid) {
    ++m_header.unique;
    PatchHeader(m_form, m_rawHeader, m_header, amapValid);
    m_file.WriteAt(0, m_rawHeader);
    m_file.Sync();
}

// The density list of the 64-bit layout, when the store has one, is written empty: its page
// free counts would be stale after the changes, and an empty list is valid.
void StoreFile::ClearDensityList() {
    if (m_form.ansi) return;
    MapPage page{};
    m_file.ReadAt(kDListOffset, page);
    const std::size_t trailer = kPageSize - m_form.pageTrailerSize;
    if (page[trailer] != kPageDList || page[trailer + 1] != kPageDList) return;
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < 8; ++i) id |= std::uint64_t{page[trailer + 8 + i]} << (8 * i);
    std::fill(page.begin(), page.end(), 0);
    SealPage(page, m_form, kPageDList, kDListOffset, id, true);
    m_file.WriteAt(kDListOffset, page);
}

bool StoreFile::Commit(const HeaderFields& next, std::string& errorText) {
    const HeaderFields committed = m_header;
    bool pastCommitPoint = false;
    try {
        BeforeFirstChange();
        m_file.Sync();  // step 1: the blocks and pages the new roots lead to
        const std::uint32_t unique = m_header.unique;
        const std::uint64_t pmapFree = m_header.pmapFree;
        const std::uint8_t cryptMethod = m_header.cryptMethod;
        m_header = next;
        m_header.unique = unique;
        m_header.pmapFree = pmapFree;
        m_header.cryptMethod = cryptMethod;
        m_header.fileEnd = FileEnd();
        m_header.lastAMap = RangeStart(m_space->Ranges() - 1);
        m_header.amapFree = m_space->FreeBytes();
        WriteHeader(kAMapInvalid);  // step 2: the commit point
        pastCommitPoint = true;
        m_fresh.clear();
        for (const auto& [offset, size] : m_released) m_space->Free(offset, size);
        m_released.clear();
        m_space->Flush();
        ClearDensityList();
        m_file.Sync();  // step 3: the maps
        m_header.amapFree = m_space->FreeBytes();
        if (m_space->PMapsClaimNoFreePage()) m_header.pmapFree = 0;
        WriteHeader(kAMapValid);  // step 4: the maps hold again
        m_mapsInvalid = false;
        return true;
    } catch (const StoreIoError& error) {
        if (!pastCommitPoint) {
            const std::uint32_t unique = m_header.unique;  // the change counter only ever grows
            m_header = committed;
            m_header.unique = unique;
        }
        errorText = error.what();
        return false;
    }
}

}  // namespace pst
