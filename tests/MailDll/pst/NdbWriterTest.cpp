// The store writer's node database layer: new stores of both layouts and both encodings read
// back through the parser library (node B-tree look-up, data trees, subnode trees) byte for byte;
// their blocks, pages, allocation maps and header checked on the raw file; and the header and
// first pages compared with stores the usual client made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "HarrowmereDll/CKRPstParcer.h"
#include "MailDll/pst/NdbWriter.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/StoreChecksums.h"
#include "platform/ByteReader.h"
#include "shared/ParserProtocol.h"
#include "tests/HarrowmereDll/StoreTrees.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::FixturePath;
using testsupport::TempFolder;

// Bytes whose content depends on the seed and the position. Byte 2 holds the heap signature, as
// in the first block of every heap: the reader takes a decoded single block as sound by it.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    // The position term i * 31 repeats every 256 bytes, so i >> 8 shifts each further run by one:
    // byte 256 is byte 0 plus 1. A block stored in the wrong place or order therefore does not
    // compare equal by accident.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    // Shorter blocks have no byte 2 to set. The sets below make no data block under 3 bytes, so
    // each single block carries the signature.
    if (size > 2) bytes[2] = 0xEC;
    return bytes;
}

// Data cut into full blocks, the last one shorter.
pst::NodeData DataOf(std::size_t size, std::uint32_t seed) {
    pst::NodeData data;
    const Bytes all = Pattern(size, seed);
    // Size 0 gives no blocks at all, not one empty block; the node then has no data and its block
    // id must be 0. The signature from Pattern lands in the first block only, since the pattern is
    // made before it is cut.
    for (std::size_t at = 0; at < size; at += pst::kMaxBlockData) {
        const std::size_t count = std::min(pst::kMaxBlockData, size - at);
        data.blocks.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                 all.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    return data;
}

// Many small blocks of varying sizes.
pst::NodeData SmallBlocks(std::size_t count, std::uint32_t seed) {
    pst::NodeData data;
    // Sizes run from 3 to 42 bytes, as 7 and 40 share no factor. With its trailer each block still
    // fits one 64-byte unit, so a tree with very many entries stays a small file. The seed grows
    // with i so that neighbours differ.
    for (std::size_t i = 0; i < count; ++i)
        data.blocks.push_back(Pattern(3 + (i * 7) % 40, seed + static_cast<std::uint32_t>(i)));
    return data;
}

// The parent id 0x122 is the same for all nodes, and the read-back test expects it in every node
// entry.
pst::NodeContent Node(std::uint32_t nid, pst::NodeData data, std::vector<pst::SubnodeContent> subnodes = {}) {
    return pst::NodeContent{nid, 0x122, std::move(data), std::move(subnodes)};
}

std::vector<pst::SubnodeContent> ManySubnodes(std::size_t count) {
    std::vector<pst::SubnodeContent> subnodes;
    // Given in descending order: the writer sorts them.
    for (std::size_t i = count; i > 0; --i) {
        // Steps of 32 leave the low five bits, the node type, at 1 while the index above them
        // changes: i = 1 gives 0x8021, i = 2 gives 0x8041. The ids are unique, which the writer
        // requires.
        const auto nid = static_cast<std::uint32_t>(0x8000 + 32 * i + 1);
        subnodes.push_back({nid, DataOf(3 + i % 5, nid), {}});
    }
    return subnodes;
}

// The nodes come from a function of the store form because the tree capacities differ by layout: a
// set that must just overflow a block has to be sized for the form it is written in.
struct NodeSet {
    const char* name;
    std::function<std::vector<pst::NodeContent>(const pst::StoreForm&)> make;
    // What the first node's trees must be: data -1 none, 0 one block, 1 XBLOCK, 2 XXBLOCK;
    // subnodes -1 none, 0 SLBLOCK, 1 SIBLOCK. And whether the node B-tree has more than a leaf.
    int dataLevel;
    int subnodeLevel;
    // Compared with the level byte of the node B-tree's root page, where 0 means the root is
    // itself the only leaf.
    bool deepNodeTree;
};

// The expected levels hold for the first node as given, not the lowest id. In the last set that is
// i = 2000, where 2000 % 7 * 11 = 55 bytes make one block, hence level 0. Changing the order or
// the sizes can change the expected levels.
const NodeSet kNodeSets[] = {
    {"one tiny block", [](auto&) { return std::vector{Node(0x21, DataOf(10, 1))}; }, 0, -1, false},
    {"100 KB under an XBLOCK", [](auto&) { return std::vector{Node(0x21, DataOf(100 * 1024, 2))}; }, 1, -1,
     false},
    {"5 MB under an XBLOCK across map pages",
     [](auto&) { return std::vector{Node(0x21, DataOf(5 << 20, 3))}; }, 1, -1, false},
    {"blocks past an XBLOCK under an XXBLOCK",
     [](auto& form) { return std::vector{Node(0x21, SmallBlocks(pst::DataTreeCapacity(form) + 3, 4))}; }, 2,
     -1, false},
    {"subnodes with data trees and their own subnodes",
     [](auto&) {
         // The subnodes cover several shapes at once: 0x8A1 needs a data tree of its own, 0x671
         // has neither data nor subnodes, and 0x692 has a subnode tree nested one level down. They
         // are listed out of id order, and the second node, 0x8022, is empty.
         std::vector<pst::SubnodeContent> inner{{0x6A1, DataOf(20, 9), {}}};
         return std::vector{
             Node(0x2224, DataOf(300, 5),
                  {{0x8A1, DataOf(30000, 6), {}}, {0x671, {}, {}}, {0x692, DataOf(50, 7), std::move(inner)}}),
             Node(0x8022, {})};
     },
     0, 0, false},
    {"subnodes past an SLBLOCK under an SIBLOCK",
     [](auto& form) {
         // Twice the capacity plus 7 needs at least three leaf blocks, so one SLBLOCK cannot hold
         // them and an SIBLOCK must stand above.
         return std::vector{
             Node(0x2224, DataOf(40, 8), ManySubnodes(pst::SubnodeLeafCapacity(form) * 2 + 7))};
     },
     0, 1, false},
    {"2000 nodes in a multi-level node B-tree",
     [](auto&) {
         std::vector<pst::NodeContent> nodes;
         // Given in descending id order, so the writer has to sort them. Every seventh node has
         // size 0 and so no data block, which mixes empty nodes into the tree. The ids keep the
         // low five bits at 4.
         for (std::uint32_t i = 2000; i > 0; --i)
             nodes.push_back(Node((0x400 + i) << 5 | 4, DataOf(i % 7 * 11, i)));
         return nodes;
     },
     0, -1, true},
};

struct Variant {
    pst::StoreKind kind;
    pst::BlockEncoding encoding;
};
// Both layouts with both encodings; each node set is written once per variant, so the seven sets
// make 28 stores.
const Variant kVariants[] = {{pst::StoreKind::Unicode, pst::BlockEncoding::Permute},
                             {pst::StoreKind::Unicode, pst::BlockEncoding::None},
                             {pst::StoreKind::Ansi, pst::BlockEncoding::Permute},
                             {pst::StoreKind::Ansi, pst::BlockEncoding::None}};

std::string Describe(const Variant& v) {
    return std::string(v.kind == pst::StoreKind::Ansi ? "ANSI" : "Unicode") +
           (v.encoding == pst::BlockEncoding::Permute ? " permuted" : " plain");
}

// The level of the tree a block id starts: -1 for none, 0 for a data block, else the cLevel of
// the data tree or subnode tree block (-2 when it is not one of that type).
int TreeLevel(CKRPstParcer& parser, std::uint64_t bid, std::uint8_t type) {
    if (bid == 0) return -1;
    // Bit 1 of a block id marks an internal block, one that holds a tree and not data. The test
    // comes before the read because the first byte of a plain data block could equal the type by
    // chance.
    if ((bid & 2) == 0) return 0;
    Bytes block;
    // No set expects -2, so a failed read, a block too short for its level byte or a wrong type
    // fails the comparison in the caller.
    if (!parser.ReadBlock(bid, block) || block.size() < 2 || block[0] != type) return -2;
    return block[1];
}

// A node's data as the parser reads it for its heap: each data block decoded, in order. This path
// tells a data tree by the internal bit of its id; the parser's appending path judges by the
// first stored byte alone and takes a data block whose stored bytes start with 0x01 for a tree.
std::vector<Bytes> ReadData(CKRPstParcer& parser, std::uint64_t bid) {
    HeapBlockList blocks;
    if (bid != 0) {
        // The failure does not end the test: whatever was read is still returned and then compared
        // with the expected blocks.
        EXPECT_TRUE(parser.ReadNodeDataBlocks(bid, blocks));
    }
    return blocks;
}

// Compares one subnode tree with the content it was written from, then calls itself for each
// entry's own tree. The ASSERT checks leave only the current call, so the caller goes on with its
// next node or entry.
void ExpectSubnodes(CKRPstParcer& parser, std::uint64_t subnodeBid,
                    const std::vector<pst::SubnodeContent>& expected, const std::string& where) {
    if (expected.empty()) {
        // A node without subnodes must have no tree at all; an empty leaf block would fail here.
        EXPECT_EQ(subnodeBid, 0u) << where;
        return;
    }
    CSubnodeList list;
    ASSERT_TRUE(parser.ReadSubnodeTree(subnodeBid, list, false)) << where;
    // The expected list is const and may be in any order, so pointers to it are sorted by id. The
    // entries read back are not sorted, which makes the comparison by index also a check that the
    // writer stored them in ascending order.
    std::vector<const pst::SubnodeContent*> sorted;
    for (const auto& s : expected) sorted.push_back(&s);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->nid < b->nid; });
    // Must stop on a difference, as the loop below indexes both lists by the same count.
    ASSERT_EQ(list.Size(), sorted.size()) << where;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const SubnodeEntry& entry = list.Entries()[i];
        const std::string at = where + " subnode " + std::to_string(sorted[i]->nid);
        EXPECT_EQ(entry.nid, sorted[i]->nid) << at;
        EXPECT_EQ(ReadData(parser, entry.dataBid), sorted[i]->data.blocks) << at;
        ExpectSubnodes(parser, entry.subnodeBid, sorted[i]->subnodes, at);
    }
}

// Raw checks of the file the reader does not make: block trailers, page trailers, reference
// counts, the allocation bitmaps and the header's sizes and CRCs.
class RawStore {
public:
    // The file is read whole for the raw checks, while the trees supply the lists of blocks and
    // nodes. The layout is taken from the trees and decides nearly every offset used in this
    // class, so it must be set before any other method runs.
    explicit RawStore(const std::wstring& path) : m_file(testsupport::ReadFileBytes(path)), m_trees(path) {
        m_ansi = m_trees.Ansi();
    }

    // Rebuilds the allocation state from what the file really holds and compares it with the
    // stored bitmaps. Blocks and B-tree pages are marked first, then each range marks its own map
    // pages just before its bits are compared; comparing earlier would report used space as
    // wrongly allocated.
    void ExpectSound(const std::string& where) const {
        const ByteReader file(m_file);
        const std::size_t w = m_ansi ? 4 : 8;
        const std::size_t rootAt = m_ansi ? 164 : 180;
        // The checksum covers 471 bytes from offset 8, in both layouts. The Unicode header has a
        // second one over 516 bytes from the same place, ending right before the field at 524 that
        // holds it.
        EXPECT_EQ(file.U32(4), pst::StoreCrc(Span(8, 471))) << where;
        if (!m_ansi) {
            EXPECT_EQ(file.U32(524), pst::StoreCrc(Span(8, 516))) << where;
        }
        EXPECT_EQ(Wide(rootAt + 4, w), m_file.size()) << where;

        // One flag per 64-byte unit, counted from the first AMap at 0x4400; the header and
        // whatever else lies before that are not covered by the maps.
        std::vector<bool> used((m_file.size() - 0x4400) / 64);
        const auto mark = [&](std::uint64_t offset, std::uint64_t size) {
            // The end is rounded up so that a partly filled unit counts as used. A 512-byte page
            // at 0x4600 marks units 8 to 15: 512 / 64 up to, not including, (1024 + 63) / 64 = 16.
            for (std::uint64_t u = (offset - 0x4400) / 64; u < (offset + size - 0x4400 + 63) / 64; ++u) {
                EXPECT_FALSE(used[u]) << where << " overlap at " << offset;
                used[u] = true;
            }
        };
        for (const auto& block : m_trees.Blocks()) {
            // The size marked is the one ExpectBlock returns, with padding and trailer; block.size
            // is the data alone and would leave units unaccounted for.
            mark(block.offset, ExpectBlock(block, where));
        }
        for (bool bbt : {false, true}) {
            for (const auto page : Pages(bbt)) {
                mark(page, 512);
                ExpectPage(page, bbt ? 0x80 : 0x81, true, where);
                // Only leaf pages (level 0) of the block B-tree list blocks with their counts;
                // entries in the pages above refer to further pages.
                if (bbt && m_file[page + (m_ansi ? 499 : 491)] == 0) ExpectReferenceCounts(page, where);
            }
        }
        std::uint64_t free = 0;
        // One AMap page describes 496 * 8 units of 64 bytes, which is 253952 bytes including the
        // page itself, so the next AMap follows at exactly that distance.
        for (std::uint64_t amap = 0x4400; amap < m_file.size(); amap += 253952) {
            ExpectPage(amap, 0x84, false, where);
            mark(amap, 512);
            // A PMap page follows the AMap in ranges 0, 8, 16 and so on. The 5 MB set spans more
            // than 20 ranges and so reaches the second and third PMap.
            if ((amap - 0x4400) / 253952 % 8 == 0) {
                ExpectPage(amap + 512, 0x83, false, where);
                mark(amap + 512, 512);
            }
            // In the ANSI layout four bytes come before the bitmap; in the Unicode layout it
            // starts the page.
            const std::size_t bits = amap + (m_ansi ? 4 : 0);
            for (std::size_t bit = 0; bit < 496 * 8; ++bit) {
                // The highest bit of a byte stands for the lowest unit: bit 0 is 0x80 and bit 7 is
                // 0x01.
                const bool set = (m_file[bits + bit / 8] >> (7 - bit % 8)) & 1;
                // Works both ways: a structure in space the map gives as free fails, and so does
                // space marked as used that holds nothing.
                EXPECT_EQ(set, used[(amap - 0x4400) / 64 + bit])
                    << where << " AMap bit " << amap << "+" << bit;
                if (!set) free += 64;
            }
        }
        EXPECT_EQ(Wide(rootAt + 4 + 2 * w, w), free) << where;
        // Holds only if the file ends exactly one range after its last AMap. With a single range
        // the size is 0x4400 + 253952 = 271360, and the last AMap is at 0x4400.
        EXPECT_EQ(Wide(rootAt + 4 + w, w), m_file.size() - 253952) << where;
        if (!m_ansi) ExpectPage(0x4200, 0x86, true, where);
    }
    const storetrees::StoreTrees& Trees() const { return m_trees; }
    int NodeTreeDepth() const { return m_file[Pages(false).front() + (m_ansi ? 499 : 491)]; }

private:
    std::span<const std::uint8_t> Span(std::size_t at, std::size_t size) const {
        return std::span<const std::uint8_t>(m_file).subspan(at, size);
    }
    std::uint64_t Wide(std::size_t at, std::size_t width) const {
        const ByteReader file(m_file);
        return width == 4 ? file.U32(at) : file.U64(at);
    }

    // The block's trailer: size, signature, CRC and id; returns its aligned size.
    std::uint64_t ExpectBlock(const storetrees::Block& block, const std::string& where) const {
        const std::size_t trailer = m_ansi ? 12 : 16;
        // Data and trailer together are rounded up to 64 bytes, and the trailer sits at the very
        // end with the padding before it. For 100 bytes in a Unicode store the total is 179 / 64 *
        // 64 = 128 and the trailer starts at 112; in an ANSI store it starts at 116.
        const std::uint64_t total = (block.size + trailer + 63) / 64 * 64;
        const std::size_t at = static_cast<std::size_t>(block.offset) + total - trailer;
        const ByteReader file(m_file);
        const std::string id = where + " block " + std::to_string(block.bid);
        EXPECT_EQ(block.offset % 64, 0) << id;
        EXPECT_LE(total, 8192u) << id;
        EXPECT_EQ(file.U16(at), block.size) << id;
        EXPECT_EQ(file.U16(at + 2), pst::StoreSignature(block.offset, block.bid)) << id;
        // The CRC covers the data as stored, after encoding, without padding or trailer. The two
        // layouts hold the CRC and the block id in opposite order.
        EXPECT_EQ(m_ansi ? file.U32(at + 8) : file.U32(at + 4),
                  pst::StoreCrc(Span(static_cast<std::size_t>(block.offset), block.size)))
            << id;
        EXPECT_EQ(m_ansi ? file.U32(at + 4) : file.U64(at + 8), block.bid) << id;
        return total;
    }

    void ExpectPage(std::uint64_t page, std::uint8_t type, bool signedPage, const std::string& where) const {
        const ByteReader file(m_file);
        const std::size_t at = static_cast<std::size_t>(page) + (m_ansi ? 500 : 496);
        const std::string id = where + " page " + std::to_string(page);
        EXPECT_EQ(file.U8(at), type) << id;
        EXPECT_EQ(file.U8(at + 1), type) << id;
        const std::uint64_t pageId = m_ansi ? file.U32(at + 4) : file.U64(at + 8);
        // B-tree pages and the density list carry a signature made from their offset and id. Map
        // pages hold 0 there and use their own file offset as id.
        EXPECT_EQ(file.U16(at + 2), signedPage ? pst::StoreSignature(page, pageId) : 0) << id;
        if (!signedPage) {
            EXPECT_EQ(pageId, page) << id;
        }
        EXPECT_EQ(m_ansi ? file.U32(at + 8) : file.U32(at + 4), pst::StoreCrc(Span(page, m_ansi ? 500 : 496)))
            << id;
    }

    void ExpectReferenceCounts(std::uint64_t page, const std::string& where) const {
        const ByteReader file(m_file);
        const std::size_t count = m_file[page + (m_ansi ? 496 : 488)];
        const std::size_t size = m_ansi ? 12 : 24;
        // No block is shared between nodes in these new stores, so each leaf entry must hold the
        // same count, 2. The field follows the block's id, offset and size, at byte 18 of a
        // 24-byte entry or 10 of a 12-byte one.
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(file.U16(page + i * size + (m_ansi ? 10 : 18)), 2) << where << " page " << page;
    }

    // Every page of one tree, found from the header's root.
    std::vector<std::uint64_t> Pages(bool bbt) const {
        const std::size_t rootAt = m_ansi ? (bbt ? 196 : 188) : (bbt ? 240 : 224);
        std::vector<std::uint64_t> pages{Wide(rootAt, m_ansi ? 4 : 8)};
        // The list grows while it is walked, so the children of each page are visited after it and
        // the root stays first, as NodeTreeDepth needs. It goes by index because push_back may
        // move the elements.
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::size_t page = pages[i];
            if (m_file[page + (m_ansi ? 499 : 491)] == 0) continue;
            const std::size_t w = m_ansi ? 4 : 8;
            // An entry above the leaves is three fields of equal width, key, page id and file
            // offset, so the child's offset is the third: in a Unicode page entry 0 has it at byte
            // 16 and entry 1 at byte 40.
            for (std::size_t e = 0; e < m_file[page + (m_ansi ? 496 : 488)]; ++e)
                pages.push_back(Wide(page + e * 3 * w + 2 * w, w));
        }
        return pages;
    }

    Bytes m_file;
    storetrees::StoreTrees m_trees;
    bool m_ansi = false;
};

TEST(NdbWriter, NodeSetsReadBackThroughTheReader) {
    for (const auto& variant : kVariants) {
        const pst::StoreForm& form = pst::StoreFormOf(variant.kind);
        for (const auto& set : kNodeSets) {
            const std::string where = Describe(variant) + ", " + set.name;
            const auto nodes = set.make(form);
            TempFolder work;
            const std::wstring path = work.Path() + L"/new.pst";
            std::string error;
            ASSERT_TRUE(pst::WriteNewStore(path, nodes, {variant.kind, variant.encoding}, error))
                << where << error;
            // The writer must not leave a file under its working name once the store is complete.
            EXPECT_FALSE(std::filesystem::exists(path + L".writing")) << where;

            CKRPstParcer parser(work.Path(), 0);
            ASSERT_TRUE(parser.OpenStore(path)) << where;
            parser.SetStopFlag(STOP_FLAG_RUN);
            EXPECT_EQ(parser.GetLayout(),
                      variant.kind == pst::StoreKind::Ansi ? StoreLayout::Ansi : StoreLayout::Unicode);
            for (const auto& node : nodes) {
                std::uint64_t dataBid = 0, subnodeBid = 0;
                parser.WalkNbt(parser.GetNbtRoot(), node.nid, true, dataBid, subnodeBid);
                const std::string at = where + " nid " + std::to_string(node.nid);
                EXPECT_EQ(dataBid != 0, !node.data.blocks.empty()) << at;
                EXPECT_EQ(ReadData(parser, dataBid), node.data.blocks) << at;
                ExpectSubnodes(parser, subnodeBid, node.subnodes, at);
                // The tree levels are given for the first node only. Comparing addresses works
                // because the loop variable is a reference into the vector.
                if (&node != &nodes.front()) continue;
                EXPECT_EQ(TreeLevel(parser, dataBid, 1), set.dataLevel) << at;
                EXPECT_EQ(TreeLevel(parser, subnodeBid, 2), set.subnodeLevel) << at;
            }

            const RawStore raw(path);
            EXPECT_EQ(raw.Trees().Crypt(), variant.encoding == pst::BlockEncoding::Permute ? 1 : 0) << where;
            ASSERT_EQ(raw.Trees().Nodes().size(), nodes.size()) << where;
            // Strictly ascending ids show that the writer sorted the nodes and repeated none, even
            // for the set given in descending order.
            for (std::size_t i = 1; i < raw.Trees().Nodes().size(); ++i)
                EXPECT_LT(raw.Trees().Nodes()[i - 1].nid, raw.Trees().Nodes()[i].nid) << where;
            for (const auto& node : raw.Trees().Nodes()) EXPECT_EQ(node.parentNid, 0x122u) << where;
            const auto& blocks = raw.Trees().Blocks();
            // Block ids and file offsets must rise together, so blocks lie in the file in the
            // order of their ids.
            for (std::size_t i = 1; i < blocks.size(); ++i) {
                EXPECT_LT(blocks[i - 1].bid, blocks[i].bid) << where;
                EXPECT_LT(blocks[i - 1].offset, blocks[i].offset) << where;
            }
            raw.ExpectSound(where);
            EXPECT_EQ(raw.NodeTreeDepth() > 0, set.deepNodeTree) << where;
        }
    }
}

// The CRC and signature reproduce what stores of both layouts made by the usual client hold in
// their header, pages and every block trailer.
TEST(NdbWriter, ChecksumsMatchStoresOfTheUsualClient) {
    for (const char* name : {"pstrs-Empty.pst", "pstsdk-test_ansi.pst", "hughbe-Outlook2007Backup.pst"}) {
        const Bytes file = testsupport::ReadFileBytes(FixturePath(name));
        const ByteReader reader(file);
        const std::span<const std::uint8_t> bytes(file);
        const storetrees::StoreTrees trees(FixturePath(name));
        const bool ansi = trees.Ansi();
        EXPECT_EQ(reader.U32(4), pst::StoreCrc(bytes.subspan(8, 471))) << name;
        const std::size_t trailer = ansi ? 500 : 496;
        EXPECT_EQ(reader.U32(0x4400 + trailer + (ansi ? 8 : 4)),
                  pst::StoreCrc(bytes.subspan(0x4400, trailer)))
            << name;
        // Without blocks the loop would check nothing and the test would pass, so an empty list
        // has to stop it.
        ASSERT_FALSE(trees.Blocks().empty());
        for (const auto& block : trees.Blocks()) {
            const std::size_t size = ansi ? 12 : 16;
            const std::size_t at =
                static_cast<std::size_t>(block.offset) + (block.size + size + 63) / 64 * 64 - size;
            EXPECT_EQ(reader.U16(at + 2), pst::StoreSignature(block.offset, block.bid))
                << name << " " << block.bid;
            EXPECT_EQ(reader.U32(at + (ansi ? 8 : 4)),
                      pst::StoreCrc(bytes.subspan(static_cast<std::size_t>(block.offset), block.size)))
                << name << " " << block.bid;
        }
    }
}

// A new store's header and first pages agree with an empty store of the same layout made by the
// usual client wherever they do not depend on the contents.
TEST(NdbWriter, HeaderAndFirstPagesAgreeWithTheUsualClient) {
    struct Case {
        pst::StoreKind kind;
        const char* fixture;
        std::size_t root;      // the root structure
        std::size_t sentinel;  // bSentinel, then bCryptMethod
        std::size_t nids;      // rgnid
    };
    const Case cases[] = {{pst::StoreKind::Unicode, "pstrs-Empty.pst", 180, 512, 44},
                          {pst::StoreKind::Ansi, "pstsdk-test_ansi.pst", 164, 460, 36}};
    for (const auto& c : cases) {
        TempFolder work;
        const std::wstring path = work.Path() + L"/small.pst";
        std::string error;
        ASSERT_TRUE(pst::WriteNewStore(path, {Node(0x21, DataOf(100, 1))},
                                       {c.kind, pst::BlockEncoding::Permute}, error));
        const Bytes made = testsupport::ReadFileBytes(path);
        const Bytes theirs = testsupport::ReadFileBytes(FixturePath(c.fixture));
        // Checked first because the comparisons below take the same ranges from both files; equal
        // sizes keep them inside both.
        ASSERT_EQ(made.size(), theirs.size()) << c.fixture;
        const auto same = [&](std::size_t at, std::size_t size, const char* field) {
            EXPECT_EQ(Bytes(made.begin() + at, made.begin() + at + size),
                      Bytes(theirs.begin() + at, theirs.begin() + at + size))
                << c.fixture << " " << field;
        };
        same(0, 4, "magic");
        same(8, 8, "client magic, versions, platforms");
        same(c.sentinel, 2, "sentinel and encoding");
        const std::size_t w = c.kind == pst::StoreKind::Ansi ? 4 : 8;
        same(c.root + 4, w, "file end");
        same(c.root + 4 + w, w, "last AMap");
        // Skips four fields and two tree references of two fields each, eight widths after the
        // first four bytes: offset 248 in the Unicode header and 200 in the ANSI one.
        same(c.root + 4 + 8 * w, 1, "AMap valid");
        // The array has one four-byte counter for each node type, indexed by the type: 3 for
        // search folders, 4 for messages, 8 for associated messages.
        same(c.nids + 4 * 3, 4, "next search folder index");
        same(c.nids + 4 * 8, 4, "next associated message index");
        const std::size_t trailer = c.kind == pst::StoreKind::Ansi ? 500 : 496;
        same(0x4400 + trailer, 4, "AMap page type and signature");
        same(0x4600 + trailer, 4, "PMap page type and signature");
        if (c.kind == pst::StoreKind::Unicode) {
            same(c.nids + 4 * 4, 4, "next message index");
            same(0x4600, 496, "PMap bits");
            same(0x4200, 496, "density list");
            // Only the two type bytes are compared, as this page's signature depends on its page
            // id, while the signature of map pages is always 0.
            same(0x4200 + trailer, 2, "density list page type");
        }
    }
}

TEST(NdbWriter, RefusesNodesItCannotStoreAndLeavesNoFile) {
    std::vector<pst::NodeContent> repeatedNode{Node(0x21, DataOf(10, 1)), Node(0x21, DataOf(10, 2))};
    std::vector<pst::NodeContent> largeBlock{Node(0x21, {})};
    // One byte over the limit, and added by hand because DataOf would cut the data into two valid
    // blocks.
    largeBlock[0].data.blocks.push_back(Bytes(pst::kMaxBlockData + 1, 0));
    std::vector<pst::NodeContent> repeatedSubnode{Node(0x21, {}, {{0x671, {}, {}}, {0x671, {}, {}}})};
    const std::pair<const std::vector<pst::NodeContent>*, const char*> cases[] = {
        {&repeatedNode, "same node id"},
        {&largeBlock, "larger than a block"},
        {&repeatedSubnode, "same node id"}};
    for (const auto& [nodes, reason] : cases) {
        TempFolder work;
        const std::wstring path = work.Path() + L"/refused.pst";
        std::string error;
        EXPECT_FALSE(pst::WriteNewStore(path, *nodes, {}, error)) << reason;
        // The reason is looked for as part of the message, so its remaining wording may change
        // freely.
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        // The whole folder must be empty, which covers a leftover working file as well as the
        // store itself.
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(work.Path())));
    }
}

}  // namespace
