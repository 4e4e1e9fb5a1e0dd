// A node of an existing store read back into the form the writer stores nodes in: its node
// B-tree entry, its data as the plain (decoded) contents of its data blocks in order, its
// subnodes with theirs, and the ids of every block its data tree and subnode tree use. Reads
// hostile files: every block is found through the block B-tree and checked before use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/StoreIo.h"

namespace pst {

struct StoredNode {
    NodeEntry entry;
    NodeContent content;
    // Every block the node's data tree and subnode tree use: data blocks, XBLOCKs and XXBLOCKs,
    // SLBLOCKs and SIBLOCKs, those of nested subnodes included (bit 0 of each id cleared; a block
    // the node uses in two places is listed once).
    std::vector<std::uint64_t> blocks;
};

// The node with this id; none when the node B-tree has none. Throws StoreIoError when a block is
// missing from the block B-tree, fails its checks (trailer size, signature, id, CRC), a data or
// subnode tree block is malformed (type, level, count, total size), a subnode tree block lies
// below itself, the trees nest deeper than they can, or the node reads blocks it shares within
// itself past a fixed budget.
std::optional<StoredNode> ReadStoredNode(StoreIo& io, PageRef nbtRoot, PageRef bbtRoot, std::uint32_t nid);

// A node's entry and every block its data tree and subnode tree use (as StoredNode::blocks), read
// from the tree blocks alone: data blocks are listed by id, neither read nor looked up. Throws
// StoreIoError as ReadStoredNode does for the tree blocks.
struct NodeBlocks {
    NodeEntry entry;
    std::vector<std::uint64_t> blocks;
};
std::optional<NodeBlocks> ListStoredNodeBlocks(StoreIo& io, PageRef nbtRoot, PageRef bbtRoot,
                                               std::uint32_t nid);
// The same for a data tree and a subnode tree (either may be 0).
std::vector<std::uint64_t> ListTreeBlocks(StoreIo& io, PageRef bbtRoot, std::uint64_t dataBid,
                                          std::uint64_t subnodeBid);

// Parts of a node read one at a time, each throwing StoreIoError as ReadStoredNode does: the ids
// of the data blocks under a data tree in order (only its XBLOCKs and XXBLOCK read); the entries
// of a subnode tree's leaves in order (their own trees not followed); one data block's plain
// (decoded) bytes.
std::vector<std::uint64_t> ReadDataBlockIds(StoreIo& io, PageRef bbtRoot, std::uint64_t bid);
std::vector<SubnodeIds> ReadSubnodeEntries(StoreIo& io, PageRef bbtRoot, std::uint64_t bid);
Bytes ReadPlainDataBlock(StoreIo& io, PageRef bbtRoot, std::uint64_t bid);

// VisitNodes (declared with the B-tree lookups) walks the node B-tree's leaf entries, for
// example to list a folder's children by their parent's node id.

}  // namespace pst
