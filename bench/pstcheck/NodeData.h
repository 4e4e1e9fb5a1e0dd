// A node's data as the higher-level checks need it: the decoded data blocks of a node, or of one
// of its subnodes, found through the node and block B-tree entries the walk collected. Blocks
// whose trailer failed its checks are not used.
#pragma once

#include <cstdint>
#include <map>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

class NodeReader {
public:
    explicit NodeReader(const StoreImage& s);
    bool Exists(std::uint32_t nid) const { return nodes_.count(nid) != 0; }
    // The node's decoded data blocks in order; empty when any part is missing.
    HeapBlockList Blocks(std::uint32_t nid) const;
    // The decoded data blocks of a subnode of the node (from the node's subnode tree).
    HeapBlockList SubnodeBlocks(std::uint32_t nid, std::uint32_t subnode) const;

private:
    const BbtEntry* Entry(std::uint64_t bid) const;
    bool Collect(std::uint64_t bid, int depth, HeapBlockList& blocks) const;
    std::uint64_t FindSubnodeData(std::uint64_t treeBid, std::uint32_t subnode, int depth) const;

    const StoreImage& s_;
    std::map<std::uint32_t, const NbtEntry*> nodes_;
};

}  // namespace pstcheck
