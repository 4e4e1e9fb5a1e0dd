// The bookkeeping of a copy-on-write update: which blocks each node put since the last commit
// wrote (so a node put twice gives up its first version at once), which committed blocks the new
// versions stop using (counted down at the commit, and their space given back after it when no
// node uses them any more), and the node ids, block ids and page ids handed out.
#include "MailDll/pst/StoreUpdate.h"

#include <algorithm>
#include <stdexcept>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/BlockWriter.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/StoreFile.h"

namespace pst {
namespace {

// A block the store's trees use counts once for the block B-tree and once for each reference.
constexpr std::uint16_t kReferencesOfABlock = 2;
constexpr std::uint64_t kBidInternalBit = 2;  // set in the ids of data and subnode tree blocks
constexpr std::uint32_t kNidTypeMask = 0x1F;
constexpr std::uint32_t kFolderType = 0x02;
// Nodes of these types share the index of their folder, so NewNid treats the four ids as one
// group.
constexpr std::uint32_t kFolderTableTypes[] = {0x0D, 0x0E, 0x0F};
// A node id keeps 27 bits for its index: an index past this one would wrap to 0 in the id.
constexpr std::uint32_t kLastNidIndex = 0x07FFFFFF;

// Data and trailer rounded up to whole 64-byte units, the span given back on release. With the
// 16-byte Unicode trailer, 48 data bytes take 64 and 49 take 128.
std::uint64_t StoredSize(const StoreForm& form, std::uint16_t size) {
    return (size + form.blockTrailerSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

}  // namespace

// Roots and counters start from the committed header. The block id is shifted because its low two
// bits are not part of the count: 0x104 gives 0x41. Ids handed out later live only in memory until
// Commit puts them in the next header.
StoreUpdate::StoreUpdate(StoreFile& file)
    : m_file(file),
      m_target(std::make_unique<StoreIoBlockTarget>(file)),
      m_blocks(
          std::make_unique<BlockWriter>(file.Form(), file.Encoding(), *m_target, file.Header().nextBid >> 2)),
      m_nbtRoot(file.Header().nbtRoot),
      m_bbtRoot(file.Header().bbtRoot),
      m_pageIds{file.Header().nextPageId},
      m_nextNids(file.Header().nextNids) {}

StoreUpdate::~StoreUpdate() = default;

// Looks through the committed roots, so a node put since the last commit still comes back in its
// committed form.
std::optional<StoredNode> StoreUpdate::ReadCommittedNode(std::uint32_t nid) {
    return ReadStoredNode(m_file, m_nbtRoot, m_bbtRoot, nid);
}

// The id is not reserved in any tree; the advanced counter is what keeps a second call from
// returning it again. Example: if the highest folder counter is 0x400 and 0x401 is unused, the
// folder gets 0x8022 and its tables' ids are 0x802D, 0x802E and 0x802F.
std::uint32_t StoreUpdate::NewNid(std::uint32_t type) {
    type &= kNidTypeMask;
    // The header keeps the last index given out for each type (the mail client counts up before
    // it gives one out); an index still in use (a header out of step) is stepped over.
    std::uint32_t index = m_nextNids[type];
    // A folder needs one index that is new for all four types, so the search starts from the
    // highest of their counters.
    if (type == kFolderType)
        for (const std::uint32_t tableType : kFolderTableTypes)
            index = std::max(index, m_nextNids[tableType]);
    const auto inUse = [this](std::uint32_t nid) {
        return m_pendingNodes.count(nid) != 0 || FindNode(m_file, m_nbtRoot, nid).has_value();
    };
    const auto taken = [&](std::uint32_t candidate) {
        if (inUse((candidate << 5) | type)) return true;
        if (type != kFolderType) return false;
        return std::any_of(std::begin(kFolderTableTypes), std::end(kFolderTableTypes),
                           [&](std::uint32_t tableType) { return inUse((candidate << 5) | tableType); });
    };
    // Counters at their end are not wrapped: which lower indexes are free is not known for sure.
    do {
        // Tested before counting up, so 0x07FFFFFF itself can still be given out. The counters are
        // stored only after the loop, so this throw leaves them unchanged.
        if (index >= kLastNidIndex)
            throw std::runtime_error("The PST file has used up the node ids for new " +
                                     std::string(type == kFolderType ? "folders" : "items") +
                                     ": nothing more of this kind can be added to it.");
        ++index;
    } while (taken(index));
    const std::uint32_t nid = (index << 5) | type;
    m_nextNids[type] = index;
    if (type == kFolderType)
        for (const std::uint32_t tableType : kFolderTableTypes) m_nextNids[tableType] = index;
    return nid;
}

void StoreUpdate::DropPendingBlocks(const std::vector<std::uint64_t>& blocks) {
    for (const std::uint64_t bid : blocks) {
        const auto found = m_pendingBlocks.find(bid);
        if (found == m_pendingBlocks.end()) continue;
        m_file.Release(found->second.offset, StoredSize(m_file.Form(), found->second.size));
        m_pendingBlocks.erase(found);
    }
}

// The blocks of the node's committed version that are not in `kept`. The result is empty for a
// node the store does not have yet, and a kept block the node does not use is refused. Both put
// methods call this before writing, so a refusal here leaves nothing to undo.
std::vector<std::uint64_t> StoreUpdate::CommittedBlocksLetGo(std::uint32_t nid,
                                                             const std::set<std::uint64_t>& kept) {
    const auto committed = ListStoredNodeBlocks(m_file, m_nbtRoot, m_bbtRoot, nid);
    if (!committed) {
        if (!kept.empty()) throw std::invalid_argument("blocks kept of a node the store does not have");
        return {};
    }
    const std::set<std::uint64_t> used(committed->blocks.begin(), committed->blocks.end());
    for (const std::uint64_t bid : kept)
        if (used.count(bid) == 0) throw std::invalid_argument("a kept block is not one of the node's");
    std::vector<std::uint64_t> letGo;
    for (const std::uint64_t bid : committed->blocks)
        if (kept.count(bid) == 0) letGo.push_back(bid);
    return letGo;
}

// `letGo` is always reckoned against the committed version, never against an earlier pending one.
// The earlier version's counts are therefore taken back first: for a block let go by two puts in a
// row the change runs -1, 0, -1 and not -2, which would take away a reference another node may
// hold.
void StoreUpdate::RecordVersion(const NodeEntry& entry, std::vector<std::uint64_t> letGo) {
    const auto pending = m_pendingNodes.find(entry.nid);
    if (pending != m_pendingNodes.end()) {
        DropPendingBlocks(pending->second.blocks);
        for (const std::uint64_t bid : pending->second.letGo) ++m_committedReferenceChanges[bid];
    }
    for (const std::uint64_t bid : letGo) --m_committedReferenceChanges[bid];
    PendingNode version{entry, {}, std::move(letGo)};
    // Whatever the block writer holds is booked to this node, so a failed put has to empty it
    // first.
    for (const WrittenBlock& block : m_blocks->TakeBlocks()) {
        m_pendingBlocks[block.bid] = {block.bid, block.offset, block.size, kReferencesOfABlock};
        version.blocks.push_back(block.bid);
        // Replaced versions are not subtracted, so this sums all blocks recorded since the last
        // commit.
        m_pendingBytes += StoredSize(m_file.Form(), block.size);
    }
    m_pendingNodes[entry.nid] = std::move(version);
}

// Replaces the node's whole content. An earlier pending version stays in force until
// RecordVersion, so a put that throws while writing does not lose it.
void StoreUpdate::PutNode(const NodeContent& node) {
    std::vector<std::uint64_t> letGo = CommittedBlocksLetGo(node.nid, {});
    NodeEntry entry{node.nid, 0, 0, node.parentNid};
    std::string errorText;
    try {
        if (!WriteDataTree(*m_blocks, node.data, entry.dataBid, errorText) ||
            !WriteSubnodeTree(*m_blocks, node.subnodes, entry.subnodeBid, errorText))
            throw std::invalid_argument(errorText);
    } catch (...) {
        ReleaseUnrecordedBlocks();
        throw;
    }
    RecordVersion(entry, std::move(letGo));
}

// Builds a data tree from new and kept blocks in the order of the parts; a keptBid of 0 means new
// bytes. It may throw after some blocks were written, and the caller must then release them.
std::uint64_t StoreUpdate::WriteDataParts(const std::vector<DataBlockPart>& parts, std::string& errorText) {
    std::vector<std::uint64_t> ids, sizes;
    for (const DataBlockPart& part : parts) {
        if (part.keptBid == 0) {
            if (part.bytes.empty() ||
                part.bytes.size() > (m_file.Form().ansi ? kMaxAnsiBlockData : kMaxBlockData))
                throw std::invalid_argument("a new data block is empty or larger than a block holds");
            ids.push_back(m_blocks->WriteData(part.bytes));
            sizes.push_back(part.bytes.size());
            continue;
        }
        if ((part.keptBid & kBidInternalBit) != 0)
            throw std::invalid_argument("a kept block is no data block");
        // The search uses the committed tree, so a block written since the last commit cannot be
        // kept.
        const auto entry = FindBlock(m_file, m_bbtRoot, part.keptBid);
        if (!entry) throw StoreIoError("a kept block is missing from the block tree");
        ids.push_back(part.keptBid);
        sizes.push_back(entry->size);
    }
    std::uint64_t bid = 0;
    if (!WriteDataTreeOver(*m_blocks, ids, sizes, bid, errorText)) throw std::invalid_argument(errorText);
    return bid;
}

void StoreUpdate::PutNodeParts(const NodeParts& node) {
    std::set<std::uint64_t> kept;
    const auto keep = [&kept](const std::vector<std::uint64_t>& blocks) {
        kept.insert(blocks.begin(), blocks.end());
    };
    // Bit 0 is cleared so that ids differing only there, such as 0x105 and 0x104, count as one
    // block. Only data blocks are kept here: the old tree blocks above them are let go, since a
    // new tree is written over the parts.
    for (const DataBlockPart& part : node.data)
        if (part.keptBid != 0) kept.insert(part.keptBid & ~std::uint64_t{1});
    for (const SubnodePart& subnode : node.subnodes) {
        // A subnode kept whole keeps its data tree too; otherwise 0 is passed for the data and its
        // parts decide. Its own subnode tree is kept in both cases.
        keep(ListTreeBlocks(m_file, m_bbtRoot, subnode.keptWhole ? subnode.dataBid : 0, subnode.subnodeBid));
        for (const DataBlockPart& part : subnode.data)
            if (!subnode.keptWhole && part.keptBid != 0) kept.insert(part.keptBid & ~std::uint64_t{1});
    }
    if (!FindNode(m_file, m_nbtRoot, node.nid)) throw std::invalid_argument("parts of a node not committed");
    std::vector<std::uint64_t> letGo = CommittedBlocksLetGo(node.nid, kept);

    NodeEntry entry{node.nid, 0, 0, node.parentNid};
    std::string errorText;
    try {
        entry.dataBid = WriteDataParts(node.data, errorText);
        std::vector<SubnodeIds> subnodes;
        // The new tree holds just the subnodes listed, so one left out is dropped from the node
        // and its blocks are among those let go.
        for (const SubnodePart& subnode : node.subnodes)
            subnodes.push_back({subnode.nid,
                                subnode.keptWhole ? subnode.dataBid : WriteDataParts(subnode.data, errorText),
                                subnode.subnodeBid});
        if (!WriteSubnodeTreeOver(*m_blocks, std::move(subnodes), entry.subnodeBid, errorText))
            throw std::invalid_argument(errorText);
    } catch (...) {
        ReleaseUnrecordedBlocks();
        throw;
    }
    RecordVersion(entry, std::move(letGo));
}

// Empties the writer after a failed put; otherwise the next RecordVersion would book these blocks
// to another node.
void StoreUpdate::ReleaseUnrecordedBlocks() {
    for (const WrittenBlock& block : m_blocks->TakeBlocks())
        m_file.Release(block.offset, StoredSize(m_file.Form(), block.size));
}

bool StoreUpdate::Commit(std::string& errorText) {
    if (m_failed) {
        errorText = "an earlier write to the store failed; it stays as last committed";
        return false;
    }
    // Set ahead of the work and cleared only at the very end, so any failure on the way, returned
    // or thrown, blocks later commits. By then space may have been released and pages written for
    // a half-done update.
    m_failed = true;
    try {
        std::vector<NodeChange> nodeChanges;
        for (const auto& [nid, pending] : m_pendingNodes) nodeChanges.push_back({nid, pending.entry});

        std::vector<BlockChange> blockChanges;
        for (const auto& [bid, entry] : m_pendingBlocks)
            blockChanges.push_back({bid, BlockChange::Put, entry, 0});
        for (const auto& [bid, delta] : m_committedReferenceChanges) {
            if (delta == 0) continue;
            const auto entry = FindBlock(m_file, m_bbtRoot, bid);
            if (!entry) throw StoreIoError("a block the store's nodes use is missing from the block tree");
            // One reference belongs to the block tree itself, so a count of 1 means no node uses
            // the block. With 2 references and a change of -1 it is removed; with 3 it stays and
            // only the count drops.
            if (static_cast<int>(entry->references) + delta <= 1) {
                blockChanges.push_back({bid, BlockChange::Remove, *entry, 0});
                m_file.Release(entry->offset, StoredSize(m_file.Form(), entry->size));
            } else {
                blockChanges.push_back({bid, BlockChange::AddReferences, *entry, delta});
            }
        }
        // Pending blocks were added first and committed ones after them; the tree update gets them
        // as one list in id order.
        std::sort(blockChanges.begin(), blockChanges.end(),
                  [](const BlockChange& a, const BlockChange& b) { return a.bid < b.bid; });

        const PageRef nbtRoot = UpdateNodeBTree(m_file, m_nbtRoot, nodeChanges, m_pageIds);
        const PageRef bbtRoot = UpdateBlockBTree(m_file, m_bbtRoot, blockChanges, m_pageIds);
        // Starting from the committed header carries over the fields not set here. The next page
        // id is read after both tree updates, as both draw from m_pageIds.
        HeaderFields next = m_file.Header();
        next.nbtRoot = nbtRoot;
        next.bbtRoot = bbtRoot;
        next.nextBid = m_blocks->NextBid();
        next.nextPageId = m_pageIds.next;
        next.nextNids = m_nextNids;
        if (!m_file.Commit(next, errorText)) return false;
        // Moved only once the file has committed, so reads go through the old roots until then.
        m_nbtRoot = nbtRoot;
        m_bbtRoot = bbtRoot;
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    // The reference changes were relative to the old roots and must not be applied again to the
    // new ones.
    m_pendingNodes.clear();
    m_pendingBlocks.clear();
    m_committedReferenceChanges.clear();
    m_pendingBytes = 0;
    m_failed = false;
    return true;
}

}  // namespace pst
