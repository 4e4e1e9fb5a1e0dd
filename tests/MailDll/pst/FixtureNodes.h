// A fixture store's nodes as the store writer holds them: each node's data blocks decoded and in
// data-tree order, with its subnodes (and theirs) the same way. Read through the tests' plain
// reading of the two page B-trees; stores with 4 KiB pages (compressed blocks) are not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/pst/NodeContent.h"
#include "tests/HarrowmereDll/StoreTrees.h"

namespace fixturenodes {

class FixtureNodes {
public:
    explicit FixtureNodes(const std::wstring& path) : m_trees(path) {}

    // A 512-byte-page store whose trees were read.
    bool Usable() const { return m_trees.Known() && !m_trees.FourK(); }
    bool Ansi() const { return m_trees.Ansi(); }
    std::vector<std::uint32_t> Nids() const;

    // The node with its data and subnodes; none when a block of it is missing.
    std::optional<pst::NodeContent> Node(std::uint32_t nid) const;

private:
    bool CollectData(std::uint64_t bid, int depth, pst::NodeData& data) const;
    bool CollectSubnodes(std::uint64_t subnodeBid, int depth, std::vector<pst::SubnodeContent>& out) const;

    storetrees::StoreTrees m_trees;
};

}  // namespace fixturenodes
