// Fixture nodes as node contents: data trees (an internal block lists the ids of the blocks below
// it from byte 8) are followed down two levels, data blocks decoded with the store's encoding
// (permute, or cyclic keyed with the low 32 bits of the block id); subnode trees are followed
// down four levels of nesting.
#include "tests/MailDll/pst/FixtureNodes.h"

#include "shared/PstCrypt.h"

namespace fixturenodes {

namespace {
constexpr std::uint64_t kInternalBit = 2;
constexpr int kMaxDataDepth = 2;
constexpr int kMaxSubnodeDepth = 4;

std::uint64_t ReadId(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}
}  // namespace

std::vector<std::uint32_t> FixtureNodes::Nids() const {
    std::vector<std::uint32_t> nids;
    for (const auto& node : m_trees.Nodes()) nids.push_back(node.nid);
    return nids;
}

std::optional<pst::NodeContent> FixtureNodes::Node(std::uint32_t nid) const {
    for (const auto& node : m_trees.Nodes()) {
        if (node.nid != nid) continue;
        pst::NodeContent content{nid, node.parentNid, {}, {}};
        if (!CollectData(node.dataBid, 0, content.data) ||
            !CollectSubnodes(node.subnodeBid, 0, content.subnodes))
            return std::nullopt;
        return content;
    }
    return std::nullopt;
}

bool FixtureNodes::CollectData(std::uint64_t bid, int depth, pst::NodeData& data) const {
    const storetrees::Block* block = m_trees.FindBlock(bid);
    if (block == nullptr || depth > kMaxDataDepth) return false;
    const auto bytes = m_trees.Bytes(*block);
    if (bytes.size() != block->size) return false;
    if ((bid & kInternalBit) == 0) {
        std::vector<std::uint8_t> plain(bytes.begin(), bytes.end());
        if (m_trees.Crypt() == 1) pstcrypt::PermuteDecode(plain.data(), plain.size());
        if (m_trees.Crypt() == 2)
            pstcrypt::CyclicDecode(plain.data(), plain.size(), static_cast<std::uint32_t>(bid));
        data.blocks.push_back(std::move(plain));
        return true;
    }
    const std::size_t width = m_trees.Ansi() ? 4 : 8;
    if (bytes.size() < 8) return false;
    const std::size_t count = ReadId(bytes, 2, 2);
    if (8 + count * width > bytes.size()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!CollectData(ReadId(bytes, 8 + i * width, width), depth + 1, data)) return false;
    return true;
}

bool FixtureNodes::CollectSubnodes(std::uint64_t subnodeBid, int depth,
                                   std::vector<pst::SubnodeContent>& out) const {
    if (subnodeBid == 0) return true;
    if (depth > kMaxSubnodeDepth) return false;
    for (const auto& entry : m_trees.Subnodes(subnodeBid)) {
        pst::SubnodeContent subnode;
        subnode.nid = static_cast<std::uint32_t>(entry.nid);
        if ((entry.dataBid != 0 && !CollectData(entry.dataBid, 0, subnode.data)) ||
            !CollectSubnodes(entry.subnodeBid, depth + 1, subnode.subnodes))
            return false;
        out.push_back(std::move(subnode));
    }
    return true;
}

}  // namespace fixturenodes
