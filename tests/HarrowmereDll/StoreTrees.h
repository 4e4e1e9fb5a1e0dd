// A plain reader of a store's two page B-trees and subnode trees for the tests, written apart
// from the library so that the fixture checks compare two readings of the same file. It reads
// the whole file into memory, trusts each page's own entry size, and keeps every entry of every
// page of the right type that it reaches.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace storetrees {

struct Block {
    std::uint64_t bid = 0;
    std::int64_t offset = 0;
    std::uint16_t size = 0;
    std::int64_t page = 0;  // leaf page holding the entry
};

struct Node {
    std::uint32_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    std::uint32_t parentNid = 0;
    std::int64_t page = 0;
};

struct Subnode {
    std::uint64_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    bool operator==(const Subnode&) const = default;
};

class StoreTrees {
public:
    explicit StoreTrees(const std::wstring& path);

    bool Known() const { return m_known; }  // a version the library opens
    bool Ansi() const { return m_ansi; }
    bool FourK() const { return m_fourK; }
    std::uint8_t Crypt() const { return m_crypt; }
    std::int64_t FileSize() const { return static_cast<std::int64_t>(m_file.size()); }
    const std::vector<Block>& Blocks() const { return m_blocks; }
    const std::vector<Node>& Nodes() const { return m_nodes; }
    std::vector<std::int64_t> LeafPages(bool bbt) const;

    // The first block-tree entry with the id (bit 0 ignored), or null.
    const Block* FindBlock(std::uint64_t bid) const;
    // The stored bytes of a block; empty when it lies outside the file.
    std::span<const std::uint8_t> Bytes(const Block& block) const;
    // The entries of the subnode tree with that block id, in order.
    std::vector<Subnode> Subnodes(std::uint64_t subnodeBid) const;

private:
    void Walk(std::int64_t root, std::uint8_t type);
    void WalkPage(std::int64_t at, std::uint8_t type, int depth, std::set<std::int64_t>& seen);

    std::vector<std::uint8_t> m_file;
    bool m_known = false;
    bool m_ansi = false;
    bool m_fourK = false;
    std::uint8_t m_crypt = 0;
    std::vector<Block> m_blocks;
    std::vector<Node> m_nodes;
};

}  // namespace storetrees
