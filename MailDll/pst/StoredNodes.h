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

// VisitNodes (declared with the B-tree lookups) walks the node B-tree's leaf entries, for
// example to list a folder's children by their parent's node id.

}  // namespace pst
