// Changes to the nodes of a store file, made copy-on-write and made part of the store at each
// commit. A node put is written at once (its data tree and subnode tree as new blocks in free
// space); the node and block B-trees learn of it at the commit, which also drops the blocks of the
// version it replaced (a block others still use keeps its place with one reference less). Until
// then the file reads as last committed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/StoredNodes.h"

namespace pst {

class BlockWriter;
class StoreFile;
class StoreIoBlockTarget;

// A data block of a node put over its committed version: one of that version's data blocks kept
// by id (keptBid), or new bytes (keptBid 0; at most kMaxBlockData of them).
struct DataBlockPart {
    std::uint64_t keptBid = 0;
    std::vector<std::uint8_t> bytes;
};

// A subnode of such a node: kept whole (its committed data tree and subnode tree, by id), or data
// of kept and new blocks over its committed subnode tree (subnodeBid, 0 for none).
struct SubnodePart {
    std::uint32_t nid = 0;
    bool keptWhole = false;
    std::uint64_t dataBid = 0;  // kept whole only
    std::uint64_t subnodeBid = 0;
    std::vector<DataBlockPart> data;  // not kept whole only
};

// A new version of a committed node that keeps blocks of the committed one.
struct NodeParts {
    std::uint32_t nid = 0;
    std::uint32_t parentNid = 0;
    std::vector<DataBlockPart> data;
    std::vector<SubnodePart> subnodes;
};

class StoreUpdate {
public:
    // Starts from the file's committed state; the file must outlive the update.
    explicit StoreUpdate(StoreFile& file);
    ~StoreUpdate();
    StoreUpdate(const StoreUpdate&) = delete;
    StoreUpdate& operator=(const StoreUpdate&) = delete;

    StoreFile& File() { return m_file; }
    // The node as last committed; none when the store has no such node. Throws StoreIoError when
    // it can't be read.
    std::optional<StoredNode> ReadCommittedNode(std::uint32_t nid);
    // A node id of the type not used yet; for a folder also one whose tables' ids (which share
    // its index) are free. Throws std::runtime_error with a text when the store's counter of the
    // type has reached the last index a node id can hold; nothing is handed out then.
    std::uint32_t NewNid(std::uint32_t type);
    // Writes the node (new, or a new version of one with its id); throws StoreIoError when its
    // blocks can't be written, std::invalid_argument for a node the trees can't take.
    void PutNode(const NodeContent& node);
    // Writes a new version of a committed node that keeps blocks of the committed version: kept
    // blocks are neither rewritten nor given up (their reference counts stay, as the new data
    // and subnode tree blocks reference them in place of the old ones); the committed version's
    // other blocks are given up as PutNode gives them up. Throws std::invalid_argument when the
    // node is not committed, a kept block is not one of the committed version's, a new block is
    // too large or the trees can't take the parts; StoreIoError as PutNode does.
    void PutNodeParts(const NodeParts& node);
    // The roots of the node and block B-trees as last committed, to read committed nodes by.
    PageRef CommittedNodeTree() const { return m_nbtRoot; }
    PageRef CommittedBlockTree() const { return m_bbtRoot; }
    // Bytes of blocks written since the last commit.
    std::uint64_t PendingBytes() const { return m_pendingBytes; }
    // Makes every node put so far part of the store; false with a text when it can't. The file
    // then reads as last committed and this update takes no further commit (what it handed out
    // and gave up since is no longer known to be safe to reuse).
    bool Commit(std::string& errorText);

private:
    struct PendingNode {
        NodeEntry entry;
        std::vector<std::uint64_t> blocks;  // blocks of this version, written since the last commit
        std::vector<std::uint64_t> letGo;   // blocks of the committed version this one gives up
    };

    void DropPendingBlocks(const std::vector<std::uint64_t>& blocks);
    // A put that failed half way: the space of the blocks it wrote goes back to the free space.
    void ReleaseUnrecordedBlocks();
    // Blocks of the node's committed version other than the kept ones; a kept block that is not
    // one of them throws std::invalid_argument.
    std::vector<std::uint64_t> CommittedBlocksLetGo(std::uint32_t nid, const std::set<std::uint64_t>& kept);
    std::uint64_t WriteDataParts(const std::vector<DataBlockPart>& parts, std::string& errorText);
    // Takes the blocks just written as the node's new version in place of its last one.
    void RecordVersion(const NodeEntry& entry, std::vector<std::uint64_t> letGo);

    StoreFile& m_file;
    std::unique_ptr<StoreIoBlockTarget> m_target;
    std::unique_ptr<BlockWriter> m_blocks;
    PageRef m_nbtRoot, m_bbtRoot;
    PageIds m_pageIds;
    std::array<std::uint32_t, 32> m_nextNids{};
    std::map<std::uint32_t, PendingNode> m_pendingNodes;
    std::map<std::uint64_t, BlockEntry> m_pendingBlocks;       // written since the last commit
    std::map<std::uint64_t, int> m_committedReferenceChanges;  // committed blocks given up
    std::uint64_t m_pendingBytes = 0;
    bool m_failed = false;
};

}  // namespace pst
