// The two page B-trees: reading and checking one page of the node or block B-tree in the ANSI,
// Unicode and 4K layouts, the block lookup by id, and the node B-tree walks (find one node; list
// the message nodes of a folder; collect folder nodes for the folder build). A page is used only
// when it lies wholly inside the file, has the type sought and shows the entry size and capacity
// of its kind with no more entries than that capacity. Every walk keeps its own lists of pages,
// so a page met twice (a cycle in a damaged tree) is not read again, and nested lookups made
// while a walk is under way leave it undisturbed.
#include <algorithm>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/ByteReader.h"
#include "platform/Controls.h"

namespace {

// Progress of the folder read: each collected folder steps the bar by 2, wrapping back to 2.
constexpr int kFolderProgressStep = 2;
constexpr int kFolderProgressWrap = 96;

// ANSI block sizes with the top bit set are unusable.
constexpr std::uint16_t kAnsiUnusableSize = 0x8000;

// The most block places kept from lookups (under 1 MiB); they are forgotten all at once when full.
constexpr std::size_t kMostBlockPlaces = 16384;

}  // namespace

int CKRPstParcer::PageSize() const { return static_cast<int>(FormOf(GetLayout()).pageSize); }

bool CKRPstParcer::CheckBtPage(std::span<const std::uint8_t> page, BtPageCounts& counts, bool bbt) const {
    const PageForm& form = FormOf(GetLayout());
    const ByteReader reader(page);
    if (form.wideCounts) {
        counts.entries = reader.U16(form.entriesOffset);
        counts.maxEntries = reader.U16(form.maxEntriesOffset);
    } else {
        counts.entries = reader.U8(form.entriesOffset);
        counts.maxEntries = reader.U8(form.maxEntriesOffset);
    }
    counts.entrySize = reader.U8(form.entrySizeOffset);
    counts.level = reader.U8(form.levelOffset);

    const bool indexKind = bbt || counts.level > 0;
    const int expectedSize = indexKind ? form.indexSize : form.nbtLeafSize;
    const int expectedMax = indexKind ? form.indexMax : form.nbtLeafMax;
    return counts.entrySize == expectedSize && counts.maxEntries == expectedMax &&
           counts.entries <= counts.maxEntries;
}

bool CKRPstParcer::ReadBtPage(std::int64_t pageOffset, std::uint8_t pageType, PageBuffer& page,
                              BtPageCounts& counts) const {
    const PageForm& form = FormOf(GetLayout());
    const auto pageSize = static_cast<std::int64_t>(form.pageSize);
    if (!LiesInFile(pageOffset, pageSize)) return false;
    // Only the page itself: the rest of the buffer stays zero (a 512-byte page is not read as 4 KiB).
    std::fill(page.begin() + static_cast<std::ptrdiff_t>(form.pageSize), page.end(), std::uint8_t{0});
    if (!m_pageCache.Find(pageOffset, page.data(), form.pageSize)) {
        const std::size_t got = ReadStore(pageOffset, page.data(), form.pageSize);
        std::fill(page.begin() + static_cast<std::ptrdiff_t>(std::min(got, form.pageSize)),
                  page.begin() + static_cast<std::ptrdiff_t>(form.pageSize), std::uint8_t{0});
        m_pageCache.Add(pageOffset, page.data(), form.pageSize);
    }
    if (page[form.typeOffset] != pageType) return false;
    return CheckBtPage(std::span<const std::uint8_t>(page.data(), form.pageSize), counts,
                       pageType == kBbtPageType);
}

void CKRPstParcer::CollectChildPages(std::span<const std::uint8_t> entries, int count, int entrySize,
                                     std::vector<std::uint64_t>& keys,
                                     std::vector<std::int64_t>& childPages) const {
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    for (int i = 0; i < count; ++i) {
        const ByteReader entry = EntryAt(entries, i, entrySize);
        if (entry.Size() == 0) break;
        const BtIntermediateEntry child = ReadIntermediateEntry(entry, ansi);
        if (child.childPage >= m_fileSize) continue;
        keys.push_back(child.key);
        childPages.push_back(child.childPage);
    }
}

void CKRPstParcer::CollectFolderEntries(std::span<const std::uint8_t> entries, int count, int entrySize) {
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    for (int i = 0; i < count; ++i) {
        const ByteReader entry = EntryAt(entries, i, entrySize);
        if (entry.Size() == 0) break;
        const NbtLeafEntry node = ReadNbtLeafEntry(entry, ansi);
        if ((node.nid & kNidTypeMask) != kNidTypeNormalFolder) continue;
        m_folderEntries.push_back({node.nid, node.dataBid, node.subnodeBid, node.parentNid});
        if (m_progressControl != platform::WindowHandle::Null) {
            int position = platform::GetProgressPosition(m_progressControl) + kFolderProgressStep;
            if (position > kFolderProgressWrap) position = kFolderProgressStep;
            platform::SetProgressPosition(m_progressControl, position);
        }
    }
}

void CKRPstParcer::WalkNbtPage(std::int64_t pageOffset, std::vector<std::int64_t>& pending) {
    PageBuffer page{};
    BtPageCounts counts;
    if (!ReadBtPage(pageOffset, kNbtPageType, page, counts)) return;
    if (counts.level == 0) {
        CollectFolderEntries(page, counts.entries, counts.entrySize);
        return;
    }
    std::vector<std::uint64_t> keys;
    std::vector<std::int64_t> childPages;
    CollectChildPages(page, counts.entries, counts.entrySize, keys, childPages);
    for (const std::int64_t child : childPages) {
        if (ShouldStop()) return;
        pending.push_back(child);
    }
}

bool CKRPstParcer::SearchBbtPage(std::int64_t pageOffset, std::uint64_t bid, std::int64_t& offset,
                                 std::int64_t& size, std::int64_t& nextPage) const {
    nextPage = 0;
    PageBuffer page;  // ReadBtPage fills all of it
    BtPageCounts counts;
    if (!ReadBtPage(pageOffset, kBbtPageType, page, counts)) return false;
    const bool ansi = GetLayout() == StoreLayout::Ansi;

    if (counts.level > 0) {
        std::int64_t child = 0;
        for (int i = 0; i < counts.entries; ++i) {
            const BtIntermediateEntry entry = ReadIntermediateEntry(EntryAt(page, i, counts.entrySize), ansi);
            if (static_cast<std::int64_t>(entry.key) > static_cast<std::int64_t>(bid)) break;
            child = entry.childPage;
        }
        if (child != 0) nextPage = child;
        return false;
    }
    for (int i = 0; i < counts.entries; ++i) {
        const BbtLeafEntry entry = ReadBbtLeafEntry(EntryAt(page, i, counts.entrySize), ansi);
        if (entry.bid != bid) continue;
        if (ansi && entry.size >= kAnsiUnusableSize) return false;
        offset = entry.offset;
        size = entry.size;
        return true;
    }
    return false;
}

bool CKRPstParcer::LookupBlock(std::int64_t root, std::uint64_t bid, std::int64_t& offset,
                               std::int64_t& size) {
    if (m_deepLookupFirst == 1 && IsDeep() && LookupRecoveredBlock(bid, offset, size)) return true;
    offset = 0;
    size = 0;
    if (root >= m_fileSize) return false;
    // A deep read may find a block elsewhere depending on the lookup order of the moment.
    const bool remembered = !IsDeep() && root == m_bbtRoot;
    if (remembered) {
        if (const auto place = m_blockPlaces.find(bid); place != m_blockPlaces.end()) {
            offset = place->second.first;
            size = place->second.second;
            return true;
        }
    }

    std::unordered_set<std::int64_t> visited{root};
    std::int64_t nextPage = 0;
    bool found = SearchBbtPage(root, bid, offset, size, nextPage) && BlockFitsFile(offset, size);
    while (!found && nextPage != 0) {
        if (!visited.insert(nextPage).second) break;  // a page met again: a cycle
        const std::int64_t page = nextPage;
        found = SearchBbtPage(page, bid, offset, size, nextPage) && BlockFitsFile(offset, size);
    }
    if (found) {
        if (remembered) {
            if (m_blockPlaces.size() >= kMostBlockPlaces) m_blockPlaces.clear();
            m_blockPlaces.try_emplace(bid, offset, size);
        }
        return true;
    }
    offset = 0;
    size = 0;
    if (IsDeep() && m_deepLookupFirst == 0) return LookupRecoveredBlock(bid, offset, size);
    return false;
}

std::int64_t CKRPstParcer::CollectChildPagesForKey(std::span<const std::uint8_t> entries, int count,
                                                   int entrySize, std::uint64_t key, bool findMode,
                                                   std::vector<std::int64_t>& childPages,
                                                   std::vector<std::uint64_t>& keys) const {
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    std::int64_t child = 0;
    for (int i = 0; i < count; ++i) {
        const ByteReader bytes = EntryAt(entries, i, entrySize);
        if (bytes.Size() == 0) break;
        const BtIntermediateEntry entry = ReadIntermediateEntry(bytes, ansi);
        if (findMode) {
            if (entry.key > key) break;
            child = entry.childPage;
        } else {
            keys.push_back(entry.key);
            childPages.push_back(entry.childPage);
        }
    }
    return findMode ? child : 0;
}

void CKRPstParcer::ReadNbtPageForWalk(std::int64_t pageOffset, std::uint64_t key, bool findMode,
                                      std::uint64_t& dataBid, std::uint64_t& subnodeBid,
                                      std::unordered_set<std::int64_t>& visited,
                                      std::vector<std::int64_t>& pending, const MessageNodeVisitor& visitor) {
    PageBuffer page{};
    BtPageCounts counts;
    if (!ReadBtPage(pageOffset, kNbtPageType, page, counts)) return;
    visited.insert(pageOffset);
    if (counts.level == 0) {
        ScanNbtLeafEntries(page, counts.entries, counts.entrySize, key, findMode, dataBid, subnodeBid,
                           visitor);
        return;
    }
    std::vector<std::int64_t> childPages;
    std::vector<std::uint64_t> keys;
    const std::int64_t child =
        CollectChildPagesForKey(page, counts.entries, counts.entrySize, key, findMode, childPages, keys);
    if (findMode) {
        if (child != 0) pending.push_back(child);
        return;
    }
    for (const std::int64_t childPage : childPages) {
        if (ShouldStop()) return;
        if (!visited.contains(childPage)) pending.push_back(childPage);
    }
}

void CKRPstParcer::ScanNbtLeafEntries(std::span<const std::uint8_t> entries, int count, int entrySize,
                                      std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                                      std::uint64_t& subnodeBid, const MessageNodeVisitor& visitor) {
    dataBid = 0;
    subnodeBid = 0;
    if (ShouldStop()) return;
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    for (int i = 0; i < count; ++i) {
        if (ShouldStop()) return;
        const ByteReader bytes = EntryAt(entries, i, entrySize);
        if (bytes.Size() == 0) break;
        const NbtLeafEntry entry = ReadNbtLeafEntry(bytes, ansi);
        if (findMode) {
            if (entry.nid == key) {
                dataBid = entry.dataBid;
                subnodeBid = entry.subnodeBid;
            }
        } else if ((key == kAnyFolder || entry.parentNid == key) &&
                   (entry.nid & kNidTypeMask) == kNidTypeNormalMessage && visitor) {
            visitor(entry);
        }
    }
}

int CKRPstParcer::WalkNbtWith(std::int64_t startPage, std::uint64_t key, bool findMode,
                              std::uint64_t& dataBid, std::uint64_t& subnodeBid,
                              const MessageNodeVisitor& visitor) {
    if (startPage >= m_fileSize) return 1;
    std::unordered_set<std::int64_t> visited;
    std::vector<std::int64_t> pending;
    ReadNbtPageForWalk(startPage, key, findMode, dataBid, subnodeBid, visited, pending, visitor);
    // The pending list grows while it is walked; each page is read at most once.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (ShouldStop()) break;
        const std::int64_t page = pending[i];
        if (visited.contains(page)) continue;
        ReadNbtPageForWalk(page, key, findMode, dataBid, subnodeBid, visited, pending, visitor);
    }
    return 0;
}

int CKRPstParcer::WalkNbt(std::int64_t startPage, std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                          std::uint64_t& subnodeBid) {
    return WalkNbtWith(startPage, key, findMode, dataBid, subnodeBid, [this](const NbtLeafEntry& entry) {
        ListMessage(entry.dataBid, entry.nid, entry.subnodeBid, 0);
    });
}
