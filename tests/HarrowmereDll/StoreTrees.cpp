/*
 * Loads a whole store file and walks its node and block B-trees in the constructor, so that the
 * later calls search the vectors filled there and read no file again. The version word picks one
 * of three layouts, and the two layout flags then decide field widths and offsets in every read. A
 * page that fails its checks is skipped without an error, so damage shows as fewer entries.
 * Subnode trees are read on request from blocks the walk recorded.
 */
#include "tests/HarrowmereDll/StoreTrees.h"

#include <set>

#include "platform/ByteReader.h"
#include "tests/support/TestSupport.h"

namespace storetrees {

StoreTrees::StoreTrees(const std::wstring& path) : m_file(testsupport::ReadFileBytes(path)) {
    const ByteReader file(m_file.data(), m_file.size());
    const std::uint16_t version = file.U16(10);
    m_ansi = version == 14 || version == 15;
    m_fourK = version >= 35;
    m_known = m_ansi || m_fourK || version == 21 || version == 23;
    // An unknown version leaves both lists empty, as no layout says where the roots lie.
    if (!m_known) return;
    m_crypt = file.U8(m_ansi ? 461 : 513);
    Walk(m_ansi ? file.U32(188) : static_cast<std::int64_t>(file.U64(224)), 0x81);
    Walk(m_ansi ? file.U32(196) : static_cast<std::int64_t>(file.U64(240)), 0x80);
}

void StoreTrees::Walk(std::int64_t root, std::uint8_t type) {
    std::set<std::int64_t> seen;
    WalkPage(root, type, 0, seen);
}

// Depth first, children in order, so that leaf entries come in the order of the tree.
void StoreTrees::WalkPage(std::int64_t at, std::uint8_t type, int depth, std::set<std::int64_t>& seen) {
    const std::size_t pageSize = m_fourK ? 4096 : 512;
    // The depth limit and the set of visited offsets end the walk on pages that link in a circle;
    // a page linked twice adds its entries once.
    if (depth > 16 || at < 0 || at + static_cast<std::int64_t>(pageSize) > FileSize() ||
        !seen.insert(at).second)
        return;
    const ByteReader page(m_file.data() + at, pageSize);
    std::size_t count = 0, entrySize = 0, level = 0, pageType = 0;
    if (m_ansi) {
        count = page.U8(496), entrySize = page.U8(498), level = page.U8(499), pageType = page.U8(500);
    } else if (m_fourK) {
        count = page.U16(4056), entrySize = page.U8(4060), level = page.U8(4061), pageType = page.U8(4072);
    } else {
        count = page.U8(488), entrySize = page.U8(490), level = page.U8(491), pageType = page.U8(496);
    }
    const std::size_t area = m_ansi ? 496 : m_fourK ? 4056 : 488;
    // In the Unicode layout 20 entries of 24 bytes take 480 of the 488 bytes and pass, while 21
    // would take 504 and the page is dropped.
    if (pageType != type || entrySize == 0 || count * entrySize > area) return;
    for (std::size_t i = 0; i < count; ++i) {
        const ByteReader e(m_file.data() + at + i * entrySize, entrySize);
        if (level > 0) {
            WalkPage(m_ansi ? e.U32(8) : static_cast<std::int64_t>(e.U64(16)), type, depth + 1, seen);
        } else if (type == 0x80) {
            m_blocks.push_back(m_ansi ? Block{e.U32(0), e.U32(4), e.U16(8), at}
                                      : Block{e.U64(0), static_cast<std::int64_t>(e.U64(8)), e.U16(16), at});
        } else {
            m_nodes.push_back(m_ansi ? Node{e.U32(0), e.U32(4), e.U32(8), e.U32(12), at}
                                     : Node{e.U32(0), e.U64(8), e.U64(16), e.U32(24), at});
        }
    }
}

std::vector<std::int64_t> StoreTrees::LeafPages(bool bbt) const {
    std::set<std::int64_t> pages;
    if (bbt) {
        for (const auto& b : m_blocks) pages.insert(b.page);
    } else {
        for (const auto& n : m_nodes) pages.insert(n.page);
    }
    return {pages.begin(), pages.end()};
}

const Block* StoreTrees::FindBlock(std::uint64_t bid) const {
    for (const auto& block : m_blocks) {
        // Asking for 0x105 finds the entry 0x104, since bit 0 is cleared in the id asked for.
        if (block.bid == (bid & ~std::uint64_t{1})) return &block;
    }
    return nullptr;
}

std::span<const std::uint8_t> StoreTrees::Bytes(const Block& block) const {
    if (block.offset < 0 || block.offset + block.size > FileSize()) return {};
    return {m_file.data() + block.offset, block.size};
}

std::vector<Subnode> StoreTrees::Subnodes(std::uint64_t subnodeBid) const {
    std::vector<Subnode> out;
    const Block* top = FindBlock(subnodeBid);
    if (top == nullptr) return out;
    const std::size_t header = m_ansi ? 4 : 8;
    const auto leafEntries = [&](std::span<const std::uint8_t> bytes) {
        const ByteReader b(bytes);
        const std::size_t step = m_ansi ? 12 : 24;
        // The stored count is held to what the block contains by testing the last byte of each
        // entry: with an 8-byte header and 24-byte entries, byte 31 must exist for the first.
        for (std::size_t i = 0; i < b.U16(2) && b.Has(header + (i + 1) * step - 1, 1); ++i) {
            const std::size_t at = header + i * step;
            out.push_back(m_ansi ? Subnode{b.U32(at), b.U32(at + 4), b.U32(at + 8)}
                                 : Subnode{b.U32(at), b.U64(at + 8), b.U64(at + 16)});
        }
    };
    const ByteReader b(Bytes(*top));
    if (b.U8(0) != 2) return out;
    if (b.U8(1) == 0) {
        leafEntries(Bytes(*top));
        return out;
    }
    const std::size_t step = m_ansi ? 8 : 16;
    for (std::size_t i = 0; i < b.U16(2) && b.Has(header + (i + 1) * step - 1, 1); ++i) {
        const std::size_t at = header + i * step;
        const Block* leaf = FindBlock(m_ansi ? b.U32(at + 4) : b.U64(at + 8));
        // One level of intermediate blocks is followed; a child that is missing or is no leaf adds
        // nothing.
        if (leaf != nullptr && ByteReader(Bytes(*leaf)).U8(0) == 2 && ByteReader(Bytes(*leaf)).U8(1) == 0) {
            leafEntries(Bytes(*leaf));
        }
    }
    return out;
}

}  // namespace storetrees
