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
constexpr std::uint32_t kNidTypeMask = 0x1F;
constexpr std::uint32_t kFolderType = 0x02;
constexpr std::uint32_t kFolderTableTypes[] = {0x0D, 0x0E, 0x0F};

std::uint64_t StoredSize(const StoreForm& form, std::uint16_t size) {
    return (size + form.blockTrailerSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

}  // namespace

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

std::optional<StoredNode> StoreUpdate::ReadCommittedNode(std::uint32_t nid) {
    return ReadStoredNode(m_file, m_nbtRoot, m_bbtRoot, nid);
}

std::uint32_t StoreUpdate::NewNid(std::uint32_t type) {
    type &= kNidTypeMask;
    // The header keeps the last index given out for each type (the mail client counts up before
    // it gives one out); an index still in use (a header out of step) is stepped over.
    std::uint32_t index = m_nextNids[type];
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
    do ++index;
    while (taken(index));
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

void StoreUpdate::LetGoOfCommittedBlocks(std::uint32_t nid) {
    const auto committed = ReadCommittedNode(nid);
    if (!committed) return;
    for (const std::uint64_t bid : committed->blocks) --m_committedReferenceChanges[bid];
}

void StoreUpdate::PutNode(const NodeContent& node) {
    const auto pending = m_pendingNodes.find(node.nid);
    if (pending != m_pendingNodes.end())
        DropPendingBlocks(pending->second.blocks);
    else
        LetGoOfCommittedBlocks(node.nid);

    PendingNode version;
    version.entry = {node.nid, 0, 0, node.parentNid};
    std::string errorText;
    if (!WriteDataTree(*m_blocks, node.data, version.entry.dataBid, errorText) ||
        !WriteSubnodeTree(*m_blocks, node.subnodes, version.entry.subnodeBid, errorText))
        throw std::invalid_argument(errorText);
    for (const WrittenBlock& block : m_blocks->TakeBlocks()) {
        m_pendingBlocks[block.bid] = {block.bid, block.offset, block.size, kReferencesOfABlock};
        version.blocks.push_back(block.bid);
        m_pendingBytes += StoredSize(m_file.Form(), block.size);
    }
    m_pendingNodes[node.nid] = std::move(version);
}

bool StoreUpdate::Commit(std::string& errorText) {
    if (m_failed) {
        errorText = "an earlier write to the store failed; it stays as last committed";
        return false;
    }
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
            if (static_cast<int>(entry->references) + delta <= 1) {
                blockChanges.push_back({bid, BlockChange::Remove, *entry, 0});
                m_file.Release(entry->offset, StoredSize(m_file.Form(), entry->size));
            } else {
                blockChanges.push_back({bid, BlockChange::AddReferences, *entry, delta});
            }
        }
        std::sort(blockChanges.begin(), blockChanges.end(),
                  [](const BlockChange& a, const BlockChange& b) { return a.bid < b.bid; });

        const PageRef nbtRoot = UpdateNodeBTree(m_file, m_nbtRoot, nodeChanges, m_pageIds);
        const PageRef bbtRoot = UpdateBlockBTree(m_file, m_bbtRoot, blockChanges, m_pageIds);
        HeaderFields next = m_file.Header();
        next.nbtRoot = nbtRoot;
        next.bbtRoot = bbtRoot;
        next.nextBid = m_blocks->NextBid();
        next.nextPageId = m_pageIds.next;
        next.nextNids = m_nextNids;
        if (!m_file.Commit(next, errorText)) return false;
        m_nbtRoot = nbtRoot;
        m_bbtRoot = bbtRoot;
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    m_pendingNodes.clear();
    m_pendingBlocks.clear();
    m_committedReferenceChanges.clear();
    m_pendingBytes = 0;
    m_failed = false;
    return true;
}

}  // namespace pst
