// The page-by-page deep scan of a damaged store: the whole file is read once, in order, and
// everything that still looks like a B-tree leaf page or a block trailer goes into the store's
// recovery index — node entries of folders and messages that the tree walk did not reach, and
// where blocks lie. Block lookups in deep mode fall back on that index.
//
// Block trailers are read as the format lays them out: ANSI cb, wSig, bid, dwCRC (12 bytes);
// Unicode cb, wSig, dwCRC, bid (16 bytes). A trailer counts only when its signature matches the
// position of the block it ends (the CRC is not checked).
#include <algorithm>
#include <vector>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ndb/BTreePage.h"

namespace {

struct ScanForm {
    std::int64_t pageSize;
    std::int64_t start;            // the scan reads from start + pageSize
    std::int64_t maxProgressStep;  // pages between progress reports at most
};

// 512-byte stores are read from 0x4400, the first page after the header (the first allocation
// map); B-tree pages can lie at 0x4600 and 0x4800 already.
ScanForm ScanFormOf(StoreLayout layout) {
    if (layout == StoreLayout::FourK) return {4096, 4096, 259};
    return {512, 0x4200, 2077};
}

// The pages are read in runs of this many bytes; each is then looked at page by page.
constexpr std::int64_t kScanRunBytes = 1 << 20;

constexpr std::uint32_t kMaxTrailerBlockSize = 8192;

std::uint16_t BlockSignature(std::int64_t offset, std::uint64_t bid) {
    const std::uint64_t x = static_cast<std::uint64_t>(offset) ^ bid;
    return static_cast<std::uint16_t>((x >> 16) ^ (x & 0xFFFF));
}

std::uint64_t FolderKey(std::uint32_t nid, std::uint64_t bidData, std::uint32_t nidParent) {
    return (static_cast<std::uint64_t>(nid) * 0x9E3779B97F4A7C15ULL) ^ bidData ^
           (static_cast<std::uint64_t>(nidParent) << 32);
}

}  // namespace

void CKRPstParcer::DeepScanFile() {
    const ScanForm form = ScanFormOf(GetLayout());
    const std::int64_t pagesPerStep = std::min<std::int64_t>(
        std::max<std::int64_t>((m_fileSize - form.start) / form.pageSize / 100, 0), form.maxProgressStep);
    // Folder entries of the tree walk, for the duplicate test of recovered folders.
    m_collectedFolderKeys.clear();
    for (const FolderEntry& entry : m_folderEntries) {
        m_collectedFolderKeys.insert(FolderKey(entry.nid, entry.dataBid, entry.parentNid));
    }
    std::vector<std::uint8_t> run;
    std::int64_t runStart = 0;
    std::int64_t runLength = 0;
    std::int64_t pageNumber = 0;
    for (std::int64_t offset = form.start;;) {
        if (ShouldStop()) break;
        if (offset + 2 * form.pageSize > m_fileSize) break;
        offset += form.pageSize;
        if (offset < runStart || offset + form.pageSize > runStart + runLength) {
            runStart = offset;
            runLength = std::min(kScanRunBytes, (m_fileSize - offset) / form.pageSize * form.pageSize);
            run.assign(static_cast<std::size_t>(runLength), 0);
            ReadStore(runStart, run.data(), run.size());
        }
        const std::span<const std::uint8_t> page(run.data() + (offset - runStart),
                                                 static_cast<std::size_t>(form.pageSize));
        ScanPage(offset, page);
        if (pagesPerStep == 0 ? pageNumber == 0 : pageNumber % pagesPerStep == 0) ReportBytesProgress(offset);
        ++pageNumber;
    }
    m_collectedFolderKeys.clear();
}

void CKRPstParcer::ScanPage(std::int64_t offset, std::span<const std::uint8_t> page) {
    const PageForm& form = FormOf(GetLayout());
    const ByteReader reader(page);
    const std::uint8_t type = reader.U8(form.typeOffset);
    if (type == 0 || type != reader.U8(form.typeOffset + 1)) return;
    BtPageCounts counts;
    const std::size_t entryArea = GetLayout() == StoreLayout::FourK ? 4096 : form.entriesOffset;
    auto entriesOf = [&](const BtPageCounts& c) {
        const int fit =
            c.entrySize > 0 ? static_cast<int>(entryArea / static_cast<std::size_t>(c.entrySize)) : 0;
        return std::min(c.entries, fit);
    };
    if (type == kBbtPageType) {
        if (CheckBtPage(page, counts, true) && counts.level == 0) {
            HarvestBbtLeaf(offset, page.first(entryArea), entriesOf(counts), counts.entrySize);
        }
    } else if (type == kNbtPageType) {
        if (CheckBtPage(page, counts, false) && counts.level == 0) {
            HarvestNbtLeaf(page.first(entryArea), entriesOf(counts), counts.entrySize);
        }
    } else if (type < 0x80 && GetLayout() != StoreLayout::FourK) {
        ScanBlockTrailers(offset, page);
    }
}

void CKRPstParcer::HarvestBbtLeaf(std::int64_t offset, std::span<const std::uint8_t> entries, int count,
                                  int entrySize) {
    // Two groups of BIDs: those whose upper 32 bits are 0 and larger ones; each keeps its
    // lowest and highest BID (for a leaf in ascending order, its first and last).
    struct Group {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool any = false;
    } groups[2];
    const bool ansi = m_ansi == 1;
    for (int i = 0; i < count; ++i) {
        const BbtLeafEntry entry = ReadBbtLeafEntry(EntryAt(entries, i, entrySize), ansi);
        if (entry.size == 0 || entry.bid < 1 || !BlockFitsFile(entry.offset, entry.size)) break;
        Group& g = groups[(entry.bid >> 32) == 0 ? 0 : 1];
        if (!g.any) {
            g.low = g.high = entry.bid;
            g.any = true;
        } else if (entry.bid > g.low) {
            g.high = entry.bid;
        } else if (entry.bid < g.low) {
            g.high = g.low;
            g.low = entry.bid;
        }
    }
    for (const Group& g : groups) {
        if (g.any && g.low > 0 && g.high > 0 && g.low <= g.high)
            m_deepIndex->AddRecoveredBlock({g.low, g.high, offset, 0});
    }
}

void CKRPstParcer::HarvestNbtLeaf(std::span<const std::uint8_t> entries, int count, int entrySize) {
    const bool ansi = m_ansi == 1;
    for (int i = 0; i < count; ++i) {
        const NbtLeafEntry entry = ReadNbtLeafEntry(EntryAt(entries, i, entrySize), ansi);
        switch (entry.nid & kNidTypeMask) {
            case kNidTypeNormalMessage:
                if (entry.parentNid != 0 && entry.nid != 0 && static_cast<std::int64_t>(entry.dataBid) > 0) {
                    m_deepIndex->AddRecoveredNode(
                        {entry.nid, entry.dataBid, entry.subnodeBid, entry.parentNid});
                }
                break;
            case kNidTypeNormalFolder:
                RecordRecoveredFolder(entry.nid, entry.dataBid, entry.subnodeBid, entry.parentNid);
                break;
            default:
                break;
        }
    }
}

bool CKRPstParcer::RecordRecoveredFolder(std::uint32_t nid, std::uint64_t bidData, std::uint64_t bidSub,
                                         std::uint32_t nidParent) {
    if (nidParent == 0 || bidSub != 0 || nid == 0 || static_cast<std::int64_t>(bidData) <= 0) return false;
    if (m_collectedFolderKeys.count(FolderKey(nid, bidData, nidParent)) != 0) {
        const bool collected =
            std::any_of(m_folderEntries.begin(), m_folderEntries.end(), [&](const FolderEntry& e) {
                return e.nid == nid && e.dataBid == bidData && e.parentNid == nidParent;
            });
        if (collected) return false;
    }
    m_deepIndex->AddRecoveredNode({nid, bidData, bidSub, nidParent});
    return true;
}

void CKRPstParcer::ScanBlockTrailers(std::int64_t offset, std::span<const std::uint8_t> page) {
    const bool ansi = m_ansi == 1;
    const std::size_t trailerSize = ansi ? 12 : 16;
    const std::uint32_t maxAllocation = ansi ? 4096 : 8192;
    const ByteReader reader(page);
    for (std::size_t end = 64; end <= 448 && end <= page.size(); end += 64) {
        const std::size_t at = end - trailerSize;
        const std::uint16_t cb = reader.U16(at);
        const std::uint16_t signature = reader.U16(at + 2);
        const std::uint64_t bid = ansi ? reader.U32(at + 4) : reader.U64(at + 8);
        if (cb < 1 || cb > kMaxTrailerBlockSize || bid < 4) continue;
        const std::uint32_t allocation = std::min<std::uint32_t>(
            (static_cast<std::uint32_t>(cb) + static_cast<std::uint32_t>(trailerSize) + 63) / 64 * 64,
            maxAllocation);
        const std::int64_t start = offset + static_cast<std::int64_t>(end) - allocation;
        if (start < 0 || start + cb >= m_fileSize) continue;
        if (signature != BlockSignature(start, bid)) continue;
        m_deepIndex->AddRecoveredBlock({bid, bid, start, cb});
    }
}

bool CKRPstParcer::SearchRecoveredBbtPage(std::int64_t pageOffset, std::uint64_t bid, std::int64_t& offset,
                                          std::int64_t& size) const {
    const PageForm& form = FormOf(GetLayout());
    const auto pageSize = static_cast<std::int64_t>(form.pageSize);
    if (!LiesInFile(pageOffset, pageSize)) return false;
    PageBuffer page{};
    ReadStore(pageOffset, page.data(), form.pageSize);
    if (page[form.typeOffset] != kBbtPageType) return false;
    BtPageCounts counts;
    const std::span<const std::uint8_t> bytes(page.data(), form.pageSize);
    if (!CheckBtPage(bytes, counts, true) || counts.level != 0) return false;
    const std::size_t entryArea = GetLayout() == StoreLayout::FourK ? 4096 : form.entriesOffset;
    const int count =
        std::min(counts.entries, static_cast<int>(entryArea / static_cast<std::size_t>(counts.entrySize)));
    for (int i = 0; i < count; ++i) {
        const BbtLeafEntry entry =
            ReadBbtLeafEntry(EntryAt(bytes.first(entryArea), i, counts.entrySize), m_ansi == 1);
        if (entry.bid != bid) continue;
        if (entry.size == 0 || !BlockFitsFile(entry.offset, entry.size)) return false;
        offset = entry.offset;
        size = entry.size;
        return true;
    }
    return false;
}

bool CKRPstParcer::RecoveredCandidateLocation(const ST_RECOVERED_BLOCK& record, std::uint64_t bid,
                                              std::int64_t& offset, std::int64_t& size) const {
    offset = 0;
    size = 0;
    if (bid == record.firstBid && record.size != 0) {
        offset = record.offset;
        size = record.size;
        return true;
    }
    return SearchRecoveredBbtPage(record.offset, bid, offset, size);
}

bool CKRPstParcer::LookupRecoveredBlock(std::uint64_t bid, std::int64_t& offset, std::int64_t& size) {
    bid &= ~kBidIgnoredBit;
    for (const ST_RECOVERED_BLOCK& record : m_deepIndex->FindBlockCandidates(bid)) {
        if (ShouldStop()) return false;
        std::int64_t foundOffset = 0;
        std::int64_t foundSize = 0;
        if (!RecoveredCandidateLocation(record, bid, foundOffset, foundSize)) continue;
        if (foundSize != 0 && BlockFitsFile(foundOffset, foundSize)) {
            offset = foundOffset;
            size = foundSize;
            return true;
        }
        return false;
    }
    return false;
}
