// A node's data and subnodes as blocks: one data block alone, more under an XBLOCK (block ids of
// data blocks), and under an XXBLOCK (ids of XBLOCKs) past one XBLOCK's capacity; subnodes in
// SLBLOCKs sorted by node id, under an SIBLOCK past one SLBLOCK's capacity. The capacities are
// what fits in the largest block of the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "MailDll/pst/BlockWriter.h"
#include "MailDll/pst/NodeContent.h"

namespace pst {

// Ids an XBLOCK or XXBLOCK holds.
std::size_t DataTreeCapacity(const StoreForm& form);
// Entries an SLBLOCK, and an SIBLOCK, holds.
std::size_t SubnodeLeafCapacity(const StoreForm& form);
std::size_t SubnodeIndexCapacity(const StoreForm& form);

// Writes the node's data; `bid` is 0 when it has no block. False with a text when a block is too
// large or the blocks pass what an XXBLOCK can hold.
bool WriteDataTree(BlockWriter& blocks, const NodeData& data, std::uint64_t& bid, std::string& errorText);
// Writes only the XBLOCK or XXBLOCK over data blocks already stored, given by id and size (cb) in
// order; `bid` is the one block's own id when there is one, 0 when there is none. False with a
// text as WriteDataTree.
bool WriteDataTreeOver(BlockWriter& blocks, std::span<const std::uint64_t> ids,
                       std::span<const std::uint64_t> sizes, std::uint64_t& bid, std::string& errorText);

// A subnode as an SLBLOCK lists it: node id, data block (or tree) id, subnode tree id.
struct SubnodeIds {
    std::uint32_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
};

// Writes only the SLBLOCKs (and the SIBLOCK) over subnodes whose trees are already stored. False
// with a text on a repeated node id or more subnodes than an SIBLOCK holds.
bool WriteSubnodeTreeOver(BlockWriter& blocks, std::vector<SubnodeIds> subnodes, std::uint64_t& bid,
                          std::string& errorText);

// Writes the subnodes (their data and subnodes first); `bid` is 0 when there are none. False
// with a text on a repeated node id, a failed data tree, or more subnodes than an SIBLOCK holds.
bool WriteSubnodeTree(BlockWriter& blocks, const std::vector<SubnodeContent>& subnodes, std::uint64_t& bid,
                      std::string& errorText);

}  // namespace pst
