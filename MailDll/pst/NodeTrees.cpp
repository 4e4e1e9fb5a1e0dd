// Data trees and subnode trees. An XBLOCK or XXBLOCK starts with btype 1, cLevel (1 or 2), cEnt
// and lcbTotal (the bytes of data below it); an SLBLOCK or SIBLOCK with btype 2, cLevel (0 or
// 1), cEnt and, in the 64-bit layout, four bytes of padding. SLBLOCK entries hold node id, data
// block id and subnode block id; SIBLOCK entries the first node id of an SLBLOCK and its id.
#include "MailDll/pst/NodeTrees.h"

#include <algorithm>
#include <limits>

namespace pst {
namespace {

// The btype, cLevel, cEnt and lcbTotal fields take 1 + 1 + 2 + 4 bytes, in both layouts.
constexpr std::size_t kTreeHeaderSize = 8;

std::size_t SubnodeHeaderSize(const StoreForm& form) { return form.ansi ? 4 : 8; }
std::size_t LargestBlockData(const StoreForm& form) { return kMaxStoredBlock - form.blockTrailerSize; }

// The ids name data blocks at level 1 and XBLOCKs at level 2. The total goes into a 4-byte field,
// so callers must have checked that it fits.
Bytes TreeBlock(const StoreForm& form, std::uint8_t level, std::span<const std::uint64_t> ids,
                std::uint64_t total) {
    Bytes block(kTreeHeaderSize + ids.size() * form.idSize, 0);
    block[0] = 1;
    block[1] = level;
    StoreLe(block, 2, ids.size(), 2);
    StoreLe(block, 4, total, 4);
    for (std::size_t i = 0; i < ids.size(); ++i)
        StoreLe(block, kTreeHeaderSize + i * form.idSize, ids[i], form.idSize);
    return block;
}

// One SLBLOCK (three ids an entry) or SIBLOCK (two ids an entry).
Bytes SubnodeBlock(const StoreForm& form, std::uint8_t level, std::span<const std::uint64_t> fields,
                   std::size_t fieldsPerEntry) {
    // In the 64-bit layout the ids start at byte 8, and bytes 4 to 7 keep the zeros the block was
    // filled with.
    const std::size_t header = SubnodeHeaderSize(form);
    Bytes block(header + fields.size() * form.idSize, 0);
    block[0] = 2;
    block[1] = level;
    // cEnt counts entries, not ids: six fields at three an entry are stored as 2.
    StoreLe(block, 2, fields.size() / fieldsPerEntry, 2);
    for (std::size_t i = 0; i < fields.size(); ++i)
        StoreLe(block, header + i * form.idSize, fields[i], form.idSize);
    return block;
}

// Summed in 64 bits, so a total past the 4-byte lcbTotal is seen by the caller instead of
// wrapping.
std::uint64_t SumOf(std::span<const std::uint64_t> sizes) {
    std::uint64_t total = 0;
    for (const auto size : sizes) total += size;
    return total;
}

}  // namespace

// With 8-byte ids and 8176 usable bytes this is (8176 - 8) / 8 = 1021 ids.
std::size_t DataTreeCapacity(const StoreForm& form) {
    return (LargestBlockData(form) - kTreeHeaderSize) / form.idSize;
}
// An entry is three ids, 24 bytes in the 64-bit layout: 8168 / 24 gives 340 whole entries, and the
// remainder stays unused.
std::size_t SubnodeLeafCapacity(const StoreForm& form) {
    return (LargestBlockData(form) - SubnodeHeaderSize(form)) / (3 * form.idSize);
}
// An entry is two ids, 16 bytes in the 64-bit layout: 8168 / 16 gives 510 entries.
std::size_t SubnodeIndexCapacity(const StoreForm& form) {
    return (LargestBlockData(form) - SubnodeHeaderSize(form)) / (2 * form.idSize);
}

// Stores the data blocks in order, then leaves the tree above them to WriteDataTreeOver. The block
// count is checked before anything is written, but block sizes only as the loop reaches them, so a
// failure there comes after earlier blocks went to the writer; bid is then still 0.
bool WriteDataTree(BlockWriter& blocks, const NodeData& data, std::uint64_t& bid, std::string& errorText) {
    bid = 0;
    const std::size_t capacity = DataTreeCapacity(blocks.Form());
    if (data.blocks.size() > capacity * capacity) {
        errorText = "a node has more data blocks than a data tree can hold";
        return false;
    }
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> sizes;
    for (const auto& block : data.blocks) {
        if (block.size() > (blocks.Form().ansi ? kMaxAnsiBlockData : kMaxBlockData)) {
            errorText = "a data block is larger than a block can hold";
            return false;
        }
        ids.push_back(blocks.WriteData(block));
        // The plain size without the block's trailer, which is what lcbTotal counts.
        sizes.push_back(block.size());
    }
    return WriteDataTreeOver(blocks, ids, sizes, bid, errorText);
}

bool WriteDataTreeOver(BlockWriter& blocks, std::span<const std::uint64_t> ids,
                       std::span<const std::uint64_t> sizes, std::uint64_t& bid, std::string& errorText) {
    bid = 0;
    const StoreForm& form = blocks.Form();
    const std::size_t capacity = DataTreeCapacity(form);
    // The two spans run in parallel; the slices taken below rely on their equal length.
    if (ids.size() > capacity * capacity || sizes.size() != ids.size()) {
        errorText = "a node has more data blocks than a data tree can hold";
        return false;
    }
    const std::uint64_t total = SumOf(sizes);
    // The count check does not cover this: 1021 * 1021 full blocks of 8176 bytes would be about
    // 8.5 GB, more than the 4-byte lcbTotal can express.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        errorText = "a node's data is larger than a data tree can count";
        return false;
    }
    if (ids.size() <= 1) {
        bid = ids.empty() ? 0 : ids.front();
        return true;
    }
    if (ids.size() <= capacity) {
        bid = blocks.WriteInternal(TreeBlock(form, 1, ids, total));
        return true;
    }
    std::vector<std::uint64_t> xblocks;
    // Each XBLOCK gets the total of its own slice only, while the XXBLOCK gets the whole. With a
    // capacity of 1021, 1500 ids become XBLOCKs of 1021 and 479 ids.
    for (std::size_t first = 0; first < ids.size(); first += capacity) {
        const std::size_t count = std::min(capacity, ids.size() - first);
        xblocks.push_back(blocks.WriteInternal(
            TreeBlock(form, 1, ids.subspan(first, count), SumOf(sizes.subspan(first, count)))));
    }
    bid = blocks.WriteInternal(TreeBlock(form, 2, xblocks, total));
    return true;
}

// Works depth first: an SLBLOCK entry needs the ids of the subnode's data and of its own subnode
// tree, so both are written before the entry exists. Repeated node ids are found only in
// WriteSubnodeTreeOver, after these blocks are written.
bool WriteSubnodeTree(BlockWriter& blocks, const std::vector<SubnodeContent>& subnodes, std::uint64_t& bid,
                      std::string& errorText) {
    bid = 0;
    const std::size_t limit = SubnodeLeafCapacity(blocks.Form()) * SubnodeIndexCapacity(blocks.Form());
    if (subnodes.size() > limit) {
        errorText = "a node has more subnodes than a subnode tree can hold";
        return false;
    }
    // Written in node id order, so their blocks come in that order too.
    std::vector<const SubnodeContent*> sorted;
    // Pointers are sorted so that the data of the subnodes is not copied; they stay valid because
    // the vector is not changed here.
    for (const auto& subnode : subnodes) sorted.push_back(&subnode);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->nid < b->nid; });
    std::vector<SubnodeIds> written;
    for (const SubnodeContent* subnode : sorted) {
        SubnodeIds ids{subnode->nid, 0, 0};
        if (!WriteDataTree(blocks, subnode->data, ids.dataBid, errorText) ||
            !WriteSubnodeTree(blocks, subnode->subnodes, ids.subnodeBid, errorText))
            return false;
        written.push_back(ids);
    }
    return WriteSubnodeTreeOver(blocks, std::move(written), bid, errorText);
}

bool WriteSubnodeTreeOver(BlockWriter& blocks, std::vector<SubnodeIds> subnodes, std::uint64_t& bid,
                          std::string& errorText) {
    bid = 0;
    if (subnodes.empty()) return true;
    const StoreForm& form = blocks.Form();
    const std::size_t leafCapacity = SubnodeLeafCapacity(form);
    if (subnodes.size() > leafCapacity * SubnodeIndexCapacity(form)) {
        errorText = "a node has more subnodes than a subnode tree can hold";
        return false;
    }
    // The order puts equal node ids next to each other for the check below, and makes the first
    // node id of each leaf its lowest, which the SIBLOCK entries need.
    std::sort(subnodes.begin(), subnodes.end(), [](const auto& a, const auto& b) { return a.nid < b.nid; });
    std::vector<std::uint64_t> entries;  // nid, data id, subnode id for each subnode
    for (std::size_t i = 0; i < subnodes.size(); ++i) {
        if (i > 0 && subnodes[i].nid == subnodes[i - 1].nid) {
            errorText = "two subnodes of a node have the same node id";
            return false;
        }
        // Flat layout: the entry of subnode i starts at field 3 * i. The 4-byte node id is
        // widened, since every field is stored with the layout's id size.
        entries.insert(entries.end(), {subnodes[i].nid, subnodes[i].dataBid, subnodes[i].subnodeBid});
    }
    if (subnodes.size() <= leafCapacity) {
        bid = blocks.WriteInternal(SubnodeBlock(form, 0, entries, 3));
        return true;
    }
    std::vector<std::uint64_t> index;  // first nid and SLBLOCK id of each leaf
    // With 340 entries a leaf, 500 subnodes give leaves of 340 and 160, the second starting at
    // field 1020.
    for (std::size_t first = 0; first < subnodes.size(); first += leafCapacity) {
        const std::size_t count = std::min(leafCapacity, subnodes.size() - first);
        const std::span<const std::uint64_t> leaf(entries.data() + 3 * first, 3 * count);
        index.insert(index.end(),
                     {subnodes[first].nid, blocks.WriteInternal(SubnodeBlock(form, 0, leaf, 3))});
    }
    bid = blocks.WriteInternal(SubnodeBlock(form, 1, index, 2));
    return true;
}

}  // namespace pst
