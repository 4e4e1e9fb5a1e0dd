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
#include <string>
#include <vector>

#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/StoredNodes.h"

namespace pst {

class BlockWriter;
class StoreFile;
class StoreIoBlockTarget;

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
    // its index) are free.
    std::uint32_t NewNid(std::uint32_t type);
    // Writes the node (new, or a new version of one with its id); throws StoreIoError when its
    // blocks can't be written, std::invalid_argument for a node the trees can't take.
    void PutNode(const NodeContent& node);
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
    };

    void DropPendingBlocks(const std::vector<std::uint64_t>& blocks);
    void LetGoOfCommittedBlocks(std::uint32_t nid);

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
