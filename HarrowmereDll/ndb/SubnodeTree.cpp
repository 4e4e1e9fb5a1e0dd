// Subnode trees: an SLBLOCK lists a node's subnodes (node id, data block id, subnode block id);
// an SIBLOCK lists SLBLOCKs. Neither is ever encoded. A block is used only when its count of
// entries fits its size; an SIBLOCK never leads to a further index block, and an SLBLOCK that it
// names twice adds its entries once. Also appends the data of one subnode to a file.
#include <algorithm>
#include <unordered_set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ndb/BlockSink.h"
#include "platform/ByteReader.h"

namespace {

constexpr std::uint8_t kSubnodeTreeType = 0x02;  // btype of SLBLOCK and SIBLOCK

struct SubnodeForm {
    std::size_t headerSize;      // btype, cLevel, cEnt (and padding outside ANSI)
    std::size_t leafEntrySize;   // SLENTRY
    std::size_t indexEntrySize;  // SIENTRY
};

// An ANSI leaf entry packs three 4-byte fields into 12 bytes; a wide one gives the 4-byte node id
// 8 bytes, so its block ids start at 8 and 16 and it takes 24.
constexpr SubnodeForm kAnsiSubnodeForm{4, 12, 8};
constexpr SubnodeForm kWideSubnodeForm{8, 24, 16};

}  // namespace

// False means that no block was located or read. A block that was read but fails the checks in
// ParseSubnodeBlock still gives true, with nothing added to the list.
bool CKRPstParcer::ReadSubnodeTree(std::uint64_t subnodeBid, CSubnodeList& list, bool recoveredFirst) {
    if (subnodeBid == 0) return false;
    const std::uint64_t bid = subnodeBid & ~kBidIgnoredBit;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool found = recoveredFirst && LookupRecoveredBlock(bid, offset, size);
    // A miss in the recovery index falls through to the block B-tree, so recovered positions take
    // precedence without hiding blocks that only the tree knows.
    if (!found) found = LookupBlock(m_bbtRoot, bid, offset, size);
    std::vector<std::uint8_t> block;
    if (!found || !ReadBlockAt(offset, size, block)) return false;
    ParseSubnodeBlock(block, list);
    return true;
}

void CKRPstParcer::AddSubnodeEntries(std::span<const std::uint8_t> block, CSubnodeList& list) const {
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    const SubnodeForm& form = ansi ? kAnsiSubnodeForm : kWideSubnodeForm;
    const ByteReader reader(block);
    const std::size_t count = reader.U16(2);
    // The count comes from the file, so all entries must fit before the first is read: two wide
    // entries need 8 + 2 * 24 = 56 bytes, and a shorter block adds none.
    if (form.headerSize + count * form.leafEntrySize > reader.Size()) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = form.headerSize + i * form.leafEntrySize;
        if (ansi) {
            list.Add(reader.U32(at), reader.U32(at + 4), reader.U32(at + 8));
        } else {
            list.Add(reader.U32(at), reader.U64(at + 8), reader.U64(at + 16));
        }
    }
}

void CKRPstParcer::ParseSubnodeBlock(std::span<const std::uint8_t> block, CSubnodeList& list) {
    const bool ansi = GetLayout() == StoreLayout::Ansi;
    const SubnodeForm& form = ansi ? kAnsiSubnodeForm : kWideSubnodeForm;
    const ByteReader reader(block);
    if (reader.Size() <= form.headerSize || reader.U8(0) != kSubnodeTreeType) return;
    if (reader.U8(1) == 0) {
        AddSubnodeEntries(block, list);
        return;
    }
    const std::size_t count = reader.U16(2);
    if (form.headerSize + count * form.indexEntrySize > reader.Size()) return;
    std::unordered_set<std::int64_t> leavesRead;
    std::vector<std::uint8_t> leaf;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = form.headerSize + i * form.indexEntrySize;
        const std::uint64_t leafBid = ansi ? reader.U32(at + 4) : reader.U64(at + 8);
        std::int64_t leafOffset = 0;
        // Leaves are told apart by their place in the file, not by id, so two ids that lead to the
        // same block also count once. An unreadable leaf is passed over and the rest are still
        // read.
        if (!ReadBlock(leafBid, leaf, &leafOffset) || !leavesRead.insert(leafOffset).second) continue;
        // Accepting only level 0 here ends the descent after one step, so index blocks that name
        // each other can't cause endless recursion.
        if (leaf.size() > 1 && leaf[0] == kSubnodeTreeType && leaf[1] == 0) AddSubnodeEntries(leaf, list);
    }
}

// A node id missing from the list counts as success: nothing is appended and subnodeBid keeps the
// caller's value. Otherwise the result tells only of the size limit and write errors.
bool CKRPstParcer::AppendSubnodeData(std::uint64_t nid, const CSubnodeList& list,
                                     platform::ReadWriteFile& file, std::uint64_t& subnodeBid,
                                     std::uint64_t limit, std::int64_t* newFileSize, int* writeError) {
    if (newFileSize != nullptr) *newFileSize = 0;
    if (writeError != nullptr) *writeError = 0;
    const SubnodeEntry* entry = list.Find(nid);
    if (entry == nullptr) return true;
    subnodeBid = entry->subnodeBid & ~kBidIgnoredBit;
    const std::uint64_t bid = entry->dataBid & ~kBidIgnoredBit;
    FileBlockSink sink(file, limit, newFileSize != nullptr ? 0 : -1);
    if ((bid & kBidInternalBit) != 0) {
        std::unordered_set<std::uint64_t> childrenSeen{bid};
        AppendDataTreeTo(bid, sink, 0, childrenSeen);
    } else {
        AppendBlockTo(bid, sink);
    }
    sink.Finish();
    if (newFileSize != nullptr) *newFileSize = sink.End();
    if (writeError != nullptr) *writeError = sink.WriteError();
    return !sink.OverLimit() && sink.WriteError() == 0;
}

std::uint64_t CKRPstParcer::ValueSizeLimit() const {
    constexpr std::uint64_t kSmallest = 1 << 20;
    const std::uint64_t size = m_fileSize > 0 ? static_cast<std::uint64_t>(m_fileSize) : 0;
    // A 10 MiB store gives a limit of 10 MiB, or 160 MiB with 4K pages. The 1 MiB floor also
    // covers a file size of zero or less.
    return std::max(kSmallest, GetLayout() == StoreLayout::FourK ? 16 * size : size);
}
