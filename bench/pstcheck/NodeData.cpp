// Reads node and subnode data for the higher-level checks: data trees are followed (at most two
// levels of id lists) and data blocks decoded with the header's encoding (permute, or cyclic keyed
// with the low 32 bits of the block id).
#include "bench/pstcheck/NodeData.h"

#include <algorithm>

#include "shared/PstCrypt.h"

namespace pstcheck {

namespace {
constexpr std::size_t kMaxNodeBlocks = 4096;  // data blocks read for one node at most
constexpr std::uint64_t kInternalBit = 2;
}  // namespace

NodeReader::NodeReader(const StoreImage& s) : s_(s) {
    for (const auto& node : s.nbt) nodes_[node.nid] = &node;
}

HeapBlockList NodeReader::Blocks(std::uint32_t nid) const {
    HeapBlockList blocks;
    const auto it = nodes_.find(nid);
    if (it == nodes_.end() || !Collect(it->second->dataBid, 0, blocks)) blocks.clear();
    return blocks;
}

HeapBlockList NodeReader::SubnodeBlocks(std::uint32_t nid, std::uint32_t subnode) const {
    HeapBlockList blocks;
    const auto it = nodes_.find(nid);
    if (it == nodes_.end()) return blocks;
    const auto bid = FindSubnodeData(it->second->subBid, subnode, 0);
    if (bid == 0 || !Collect(bid, 0, blocks)) blocks.clear();
    return blocks;
}

const BbtEntry* NodeReader::Entry(std::uint64_t bid) const {
    const auto it = s_.bbt.find(bid & ~std::uint64_t{1});
    return it == s_.bbt.end() || !it->second.trailerOk ? nullptr : &it->second;
}

bool NodeReader::Collect(std::uint64_t bid, int depth, HeapBlockList& blocks) const {
    const BbtEntry* e = Entry(bid);
    if (!e || depth > 2 || blocks.size() >= kMaxNodeBlocks) return false;
    std::vector<std::uint8_t> data(s_.bytes.begin() + e->offset, s_.bytes.begin() + e->offset + e->size);
    if (!(bid & kInternalBit)) {
        const auto method = s_.U8(s_.layout.unicode ? 513 : 461);
        if (method == 1) pstcrypt::PermuteDecode(data.data(), data.size());
        if (method == 2) pstcrypt::CyclicDecode(data.data(), data.size(), static_cast<std::uint32_t>(bid));
        blocks.push_back(std::move(data));
        return true;
    }
    const unsigned w = s_.layout.idSize;
    const std::size_t count =
        e->size >= 8 ? std::min<std::size_t>(s_.U16(e->offset + 2), (e->size - 8) / w) : 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!Collect(s_.Id(e->offset + 8 + i * w), depth + 1, blocks)) return false;
    return true;
}

// The data block id of the subnode in the subnode tree at treeBid; 0 when it is not there.
std::uint64_t NodeReader::FindSubnodeData(std::uint64_t treeBid, std::uint32_t subnode, int depth) const {
    const BbtEntry* e = treeBid != 0 && depth <= 1 ? Entry(treeBid) : nullptr;
    if (!e || s_.U8(e->offset) != 2) return 0;
    const unsigned w = s_.layout.idSize, first = s_.layout.unicode ? 8 : 4;
    const bool leaf = s_.U8(e->offset + 1) == 0;
    const unsigned size = leaf ? 3 * w : 2 * w;
    const std::size_t count =
        e->size >= first ? std::min<std::size_t>(s_.U16(e->offset + 2), (e->size - first) / size) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = e->offset + first + i * size;
        const auto nid = s_.Id(at) & 0xFFFFFFFFu;
        if (leaf && nid == subnode) return s_.Id(at + w);
        const bool last = i + 1 == count || (s_.Id(at + size) & 0xFFFFFFFFu) > subnode;
        if (!leaf && nid <= subnode && last) return FindSubnodeData(s_.Id(at + w), subnode, depth + 1);
    }
    return 0;
}

}  // namespace pstcheck
