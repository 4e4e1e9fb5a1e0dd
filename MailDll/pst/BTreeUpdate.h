// The node B-tree and the block B-tree of an existing store, looked up and changed
// copy-on-write. Only the pages on the path to a changed leaf are read and written anew (new page
// id, new place); every other page is kept where it is and referenced as before. Each page read
// is checked: its trailer (type, repeated type, signature, CRC, page id), its level and the sizes
// and count of its entries, and that its keys rise and stay within the range its parent gives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/StoreIo.h"

namespace pst {

// entry: insert the node, or replace the one with this id; none: remove it.
struct NodeChange {
    std::uint32_t nid = 0;
    std::optional<NodeEntry> entry;
};

// Put: insert the block, or replace the entry with this id. Remove: drop the entry.
// AddReferences: change the entry's reference count (cRef) by referenceDelta; it may reach 0
// but not go below (dropping the entry is the caller's Remove).
struct BlockChange {
    enum Kind { Put, Remove, AddReferences };
    std::uint64_t bid = 0;
    Kind kind = Put;
    BlockEntry entry;
    int referenceDelta = 0;
};

// Apply the changes (sorted by key, one per key) and give the new root. Every page on the path
// to a changed leaf is written anew (page id from `ids`, place from io.AllocatePage) and the page
// it replaces is io.Release'd; overfull pages split, emptied pages are dropped, and the root
// gains or loses levels as needed (an empty tree is one empty leaf). Nothing is allocated or
// released unless every page on the changed paths passed its checks and every change fits.
// Throws StoreIoError for a damaged page, an unreadable or unwritable file, a Remove or
// AddReferences of a missing key or a reference count out of range; std::invalid_argument when
// the changes are not sorted by key, repeat a key or carry an entry with a different key.
PageRef UpdateNodeBTree(StoreIo& io, PageRef root, std::span<const NodeChange> changes, PageIds& ids);
PageRef UpdateBlockBTree(StoreIo& io, PageRef root, std::span<const BlockChange> changes, PageIds& ids);

// The entry with this key; none when the tree has none. Bit 0 of a block id is not part of the
// key. Throws StoreIoError for a damaged page on the way.
std::optional<NodeEntry> FindNode(StoreIo& io, PageRef nbtRoot, std::uint32_t nid);
std::optional<BlockEntry> FindBlock(StoreIo& io, PageRef bbtRoot, std::uint64_t bid);

// Every leaf entry of the node B-tree in key order. Throws StoreIoError for a damaged page.
void VisitNodes(StoreIo& io, PageRef nbtRoot, const std::function<void(const NodeEntry&)>& visit);
// Every leaf entry of the block B-tree in key order. Throws StoreIoError for a damaged page.
void VisitBlocks(StoreIo& io, PageRef bbtRoot, const std::function<void(const BlockEntry&)>& visit);

// As VisitNodes and VisitBlocks, and also every page of the tree with its place, each before the
// pages and entries below it. A tree that leads to a page twice makes the page visited twice.
void VisitNodeTree(StoreIo& io, PageRef nbtRoot, const std::function<void(PageRef)>& visitPage,
                   const std::function<void(const NodeEntry&)>& visit);
void VisitBlockTree(StoreIo& io, PageRef bbtRoot, const std::function<void(PageRef)>& visitPage,
                    const std::function<void(const BlockEntry&)>& visit);

}  // namespace pst
