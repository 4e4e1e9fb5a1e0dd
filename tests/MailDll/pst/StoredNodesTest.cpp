// Nodes of existing stores read back into the writer's form: stores written by the new store
// writer give back exactly the nodes they were made from (every data and subnode tree shape, both
// layouts and encodings); every node of the fixture stores is read without error and agrees with
// the tests' own plain tree reader; damaged blocks are refused with StoreIoError; and nodes added
// copy-on-write to a written store through the in-memory store make a store our structure
// checker passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "MailDll/pst/BlockWriter.h"
#include "MailDll/pst/HeaderWriter.h"
#include "MailDll/pst/NdbWriter.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/StoreChecksums.h"
#include "MailDll/pst/StoredNodes.h"
#include "bench/pstcheck/NodeData.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "shared/PstCrypt.h"
#include "tests/HarrowmereDll/StoreTrees.h"
#include "tests/MailDll/pst/MemoryStoreIo.h"
#include "tests/support/TestSupport.h"

namespace {

using memoryio::MemoryStoreIo;
using pst::Bytes;

// Builds the number from its lowest byte up, so the bytes 21 42 44 4E give 0x4E444221. The width
// can be at most 8, and nothing here checks `at + width` against the size, so callers check the
// length first.
std::uint64_t Le(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// What the header says about the trees and ids, at the places of either layout.
struct Header {
    const pst::StoreForm* form = nullptr;  // null: not a 512-byte-page store of a known version
    pst::PageRef nbtRoot, bbtRoot;
    // nextBid is kept as the header stores it; AddNodes drops its two low bits before giving it to
    // a block writer.
    std::uint64_t nextBid = 0, nextPageId = 0, fileEnd = 0;
    std::uint32_t unique = 0;
    // Indexed by the low five bits of a node id; the value is the next free `nid >> 5` for ids
    // with those low bits, as AddNodes keeps it.
    std::array<std::uint32_t, 32> nextNids{};
    std::uint8_t crypt = 0;
};

// Returns a Header whose form is null when the bytes are too few, do not start with the store's
// magic number or carry another version, so callers must test form before using the rest. The size
// test has to come first because Le does not check its range; the furthest field read here ends at
// 516 + 8 = 524.
Header ReadHeader(const Bytes& file) {
    Header header;
    if (file.size() < 564 || Le(file, 0, 4) != 0x4E444221) return header;
    const std::uint64_t version = Le(file, 10, 2);
    if (version != 14 && version != 15 && version != 23) return header;
    const bool ansi = version != 23;
    header.form = ansi ? &pst::kAnsiStore : &pst::kUnicodeStore;
    // Past this point the layouts differ only in the width of ids and offsets and in where the
    // fields lie, so one set of expressions serves both.
    const std::size_t w = ansi ? 4 : 8, root = ansi ? 164 : 180;
    header.fileEnd = Le(file, root + 4, w);
    // In a Unicode store the pair is read at 180 + 4 + 32 = 216 and at 224; in an ANSI store at
    // 164 + 4 + 16 = 184 and at 188.
    header.nbtRoot = {Le(file, root + 4 + 4 * w, w), Le(file, root + 4 + 5 * w, w)};
    header.bbtRoot = {Le(file, root + 4 + 6 * w, w), Le(file, root + 4 + 7 * w, w)};
    header.nextBid = Le(file, ansi ? 24 : 516, w);
    header.nextPageId = Le(file, ansi ? 28 : 32, w);
    header.unique = static_cast<std::uint32_t>(Le(file, ansi ? 32 : 40, 4));
    // The 32 counters are four bytes wide in both layouts. In an ANSI store they run from 36 to
    // 164, right up to the root fields.
    for (std::size_t i = 0; i < 32; ++i)
        header.nextNids[i] = static_cast<std::uint32_t>(Le(file, (ansi ? 36 : 44) + 4 * i, 4));
    header.crypt = file[ansi ? 461 : 513];
    return header;
}

// Gives the same bytes for the same size and seed, so expected data can be made again at will. `i
// * 7` alone repeats after 256 bytes; `i / 251` breaks that, so with seed 0 byte 0 is 0 and byte
// 256 is 1, and a piece moved by 256 bytes shows up.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 13 + i * 7 + i / 251);
    return bytes;
}

// Block i is `i % 7` bytes shorter than blockSize and has its own seed, so swapped or wrongly cut
// blocks are noticed: three blocks of 5000 become 5000, 4999 and 4998 bytes. With seven or more
// blocks blockSize must be at least 6, or the subtraction wraps round.
pst::NodeData DataOf(std::size_t blocks, std::size_t blockSize, std::uint32_t seed) {
    pst::NodeData data;
    for (std::size_t i = 0; i < blocks; ++i)
        data.blocks.push_back(Pattern(blockSize - i % 7, seed + static_cast<std::uint32_t>(i)));
    return data;
}

// A node of every data tree and subnode tree shape the writer makes.
std::vector<pst::NodeContent> NodesOfEveryShape(const pst::StoreForm& form) {
    // Other tests rely on these ids: the damage table picks its tree by node id, and the
    // copy-on-write test drops 0x64. Changing the shape of a node here changes what those tests
    // cover.
    std::vector<pst::NodeContent> nodes;
    nodes.push_back({0x21, 0, DataOf(1, 300, 1), {}});                                  // one block
    nodes.push_back({0x44, 0x21, DataOf(3, pst::kMaxBlockData, 2), {}});                // XBLOCK
    nodes.push_back({0x64, 0x21, DataOf(pst::DataTreeCapacity(form) + 3, 20, 3), {}});  // XXBLOCK
    // The inner subnode has a subnode of its own, which makes a second level of subnode tree below
    // node 0x84; its sibling 0x7F has neither data nor subnodes.
    pst::SubnodeContent inner{0x3F, DataOf(2, 5000, 4), {{0x5F, DataOf(1, 10, 5), {}}}};
    nodes.push_back({0x84, 0x44, DataOf(1, 50, 6), {inner, {0x7F, {}, {}}}});  // nested subnodes
    std::vector<pst::SubnodeContent> many;
    // Ten entries more than one leaf holds, so the tree needs an index block above its leaves. The
    // ids rise by 32 and keep the low five bits at 0x1F: 0x3F, 0x5F, 0x7F and so on.
    for (std::uint32_t i = 1; i <= pst::SubnodeLeafCapacity(form) + 10; ++i)
        many.push_back({i * 32 + 31, DataOf(1, 8 + i % 9, i), {}});
    nodes.push_back({0xA4, 0x44, {}, many});  // SIBLOCK, no data
    nodes.push_back({0xC4, 0x44, {}, {}});    // nothing at all
    return nodes;
}

// Compares block by block, not as joined bytes, so data cut at other places fails too. The count
// is asserted first because the loop indexes both lists; a failed assert leaves this helper but
// not the test that called it.
void ExpectSameData(const pst::NodeData& got, const pst::NodeData& expected) {
    ASSERT_EQ(got.blocks.size(), expected.blocks.size());
    for (std::size_t i = 0; i < got.blocks.size(); ++i)
        EXPECT_EQ(got.blocks[i], expected.blocks[i]) << "block " << i;
}

void ExpectSameSubnodes(const std::vector<pst::SubnodeContent>& got,
                        std::vector<pst::SubnodeContent> expected) {
    // The writer may be given subnodes in any order, while the reader is expected to return them
    // by rising id. Just the expected side is sorted, on its own copy, so a wrong order in `got`
    // still fails.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.nid < b.nid; });
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].nid, expected[i].nid);
        ExpectSameData(got[i].data, expected[i].data);
        // Goes down one level at a time and ends where both lists are empty.
        ExpectSameSubnodes(got[i].subnodes, expected[i].subnodes);
    }
}

// The trace prints the id in decimal, so node 0x21 appears as "node 33". The parent is checked
// twice, in the content and in the B-tree entry it was read with.
void ExpectSameNode(const pst::StoredNode& got, const pst::NodeContent& expected) {
    SCOPED_TRACE("node " + std::to_string(expected.nid));
    EXPECT_EQ(got.content.nid, expected.nid);
    EXPECT_EQ(got.content.parentNid, expected.parentNid);
    EXPECT_EQ(got.entry.parentNid, expected.parentNid);
    ExpectSameData(got.content.data, expected.data);
    ExpectSameSubnodes(got.content.subnodes, expected.subnodes);
}

struct Written {
    Bytes file;
    Header header;
};

// Writes a real file and takes its bytes back into memory, so that tests can change or cut their
// own copies. EXPECT is used since ASSERT cannot be used in a function that returns a value; after
// a failed write the caller goes on with whatever was read.
Written WriteStore(const std::vector<pst::NodeContent>& nodes, pst::NewStoreOptions options) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/written.pst";
    std::string error;
    EXPECT_TRUE(pst::WriteNewStore(path, nodes, options, error)) << error;
    Written written{testsupport::ReadFileBytes(path), {}};
    written.header = ReadHeader(written.file);
    return written;
}

// Every node the node B-tree lists, read; and checks that together they use every block the
// block B-tree lists, each once.
std::map<std::uint32_t, pst::StoredNode> ReadAll(MemoryStoreIo& io, const Header& header) {
    // The ids are gathered first, and then each node is looked up again from the root, which tests
    // the walk and the single lookup against each other. An id listed twice takes one place in the
    // map, so the callers' size checks notice it. Read errors pass through to the caller.
    std::map<std::uint32_t, pst::StoredNode> nodes;
    std::vector<std::uint32_t> nids;
    pst::VisitNodes(io, header.nbtRoot, [&](const pst::NodeEntry& entry) { nids.push_back(entry.nid); });
    for (const std::uint32_t nid : nids) {
        auto node = pst::ReadStoredNode(io, header.nbtRoot, header.bbtRoot, nid);
        EXPECT_TRUE(node.has_value());
        if (node) nodes.emplace(nid, std::move(*node));
    }
    return nodes;
}

// A multiset keeps repeats: a block used by two nodes appears twice and no longer matches
// BlocksListed, and a block that no node uses is missing here. Equality of the two therefore means
// no block is lost, shared or left over.
std::multiset<std::uint64_t> BlocksUsed(const std::map<std::uint32_t, pst::StoredNode>& nodes) {
    std::multiset<std::uint64_t> used;
    for (const auto& [nid, node] : nodes) used.insert(node.blocks.begin(), node.blocks.end());
    return used;
}

std::multiset<std::uint64_t> BlocksListed(MemoryStoreIo& io, const Header& header) {
    std::multiset<std::uint64_t> listed;
    pst::VisitBlocks(io, header.bbtRoot, [&](const pst::BlockEntry& entry) { listed.insert(entry.bid); });
    return listed;
}

TEST(StoredNodes, WrittenStoresReadBackAsTheyWereMade) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        for (const pst::BlockEncoding encoding : {pst::BlockEncoding::None, pst::BlockEncoding::Permute}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + "/" +
                         std::to_string(static_cast<int>(encoding)));
            const pst::StoreForm& form = pst::StoreFormOf(kind);
            const auto made = NodesOfEveryShape(form);
            const Written written = WriteStore(made, {kind, encoding});
            // Compares addresses: StoreFormOf has to return the very object ReadHeader points to,
            // kUnicodeStore or kAnsiStore.
            ASSERT_EQ(written.header.form, &form);
            MemoryStoreIo io(form, encoding, written.file);
            const auto nodes = ReadAll(io, written.header);
            ASSERT_EQ(nodes.size(), made.size());
            for (const auto& node : made) ExpectSameNode(nodes.at(node.nid), node);
            EXPECT_EQ(BlocksUsed(nodes), BlocksListed(io, written.header));
            // No node made above has the id 0x1E4, so the lookup must come back empty instead of
            // throwing.
            EXPECT_FALSE(pst::ReadStoredNode(io, written.header.nbtRoot, written.header.bbtRoot, 0x1E4));
        }
    }
}

// The fixtures that are stores of the 512-byte-page layouts with sound headers.
bool IsKnownDamaged(const std::string& name) {
    // True for fixtures the test passes over, going by the file name alone. A new fixture with a
    // header damaged on purpose needs one of these parts in its name or a line here.
    return name.find("badheadercrc") != std::string::npos ||
           name.find("headeroverwritten") != std::string::npos;
}

TEST(StoredNodes, EveryNodeOfTheFixturesReadsAndAgreesWithAPlainReader) {
    // Unicode stores are counted in stores[0] and ANSI stores in stores[1]. The minimums at the
    // end keep the test from passing when fixtures are absent or skipped.
    std::size_t stores[2] = {0, 0}, compared = 0;
    for (const std::string& name : testsupport::FixtureStores()) {
        if (IsKnownDamaged(name)) continue;
        const Bytes file = testsupport::ReadFileBytes(testsupport::FixturePath(name));
        const Header header = ReadHeader(file);
        if (!header.form) continue;
        SCOPED_TRACE(name);
        ++stores[header.form->ansi ? 1 : 0];
        // Cyclic encoding is not one the writer makes: such data is compared as stored.
        const auto encoding = header.crypt == 1 ? pst::BlockEncoding::Permute : pst::BlockEncoding::None;
        MemoryStoreIo io(*header.form, encoding, file);
        std::map<std::uint32_t, pst::StoredNode> nodes;
        ASSERT_NO_THROW(nodes = ReadAll(io, header));

        const storetrees::StoreTrees plain(testsupport::FixturePath(name));
        // With equal counts, a node the plain reader has and ours lacks makes `nodes.at` throw, so
        // differing ids cannot go unnoticed.
        ASSERT_EQ(nodes.size(), plain.Nodes().size());
        for (const storetrees::Node& expected : plain.Nodes()) {
            const pst::StoredNode& node = nodes.at(expected.nid);
            EXPECT_EQ(node.entry.dataBid, expected.dataBid);
            EXPECT_EQ(node.entry.subnodeBid, expected.subnodeBid);
            EXPECT_EQ(node.entry.parentNid, expected.parentNid);
            // Just the first level of subnodes is compared, by id and in order.
            std::vector<std::uint64_t> subnodes;
            for (const auto& subnode : plain.Subnodes(expected.subnodeBid)) subnodes.push_back(subnode.nid);
            std::vector<std::uint64_t> got;
            for (const auto& subnode : node.content.subnodes) got.push_back(subnode.nid);
            EXPECT_EQ(got, subnodes) << "subnodes of " << expected.nid;
            const storetrees::Block* block = plain.FindBlock(expected.dataBid);
            // Bit 2 of a block id marks a block that holds a tree rather than data: 0x14 is a data
            // block, 0x16 is not. Nodes with no data or with a data tree are left to the checker
            // comparison in the next test.
            if (expected.dataBid == 0 || (expected.dataBid & 2) != 0 || !block) continue;
            const auto stored = plain.Bytes(*block);
            Bytes decoded(stored.begin(), stored.end());
            // The plain reader hands out bytes as stored, while `io` decodes permuted data, so the
            // copy is decoded here. For other methods both sides stay as stored.
            if (header.crypt == 1) pstcrypt::PermuteDecode(decoded.data(), decoded.size());
            ASSERT_EQ(node.content.data.blocks.size(), 1u);
            EXPECT_EQ(node.content.data.blocks[0], decoded) << "data of " << expected.nid;
            ++compared;
        }
    }
    EXPECT_GT(stores[0], 40u);
    EXPECT_GE(stores[1], 5u);
    EXPECT_GT(compared, 1000u);
}

// Fixtures of both layouts: every node's data, and its subnodes' data, as the structure
// checker's node reader reads them (data trees of several blocks included).
TEST(StoredNodes, FixtureNodesMatchTheCheckersNodeReader) {
    std::size_t multiBlock = 0, subnodes = 0;
    for (const char* name :
         {"asposenet-Outlook-3MB.pst", "asposenet-Test_part1.pst", "pstextractor-enron.pst",
          "pstsdk-sample2.pst", "hughbe-Personal-Folders.pst", "pst2john-97_outlook_pass12345.pst"}) {
        SCOPED_TRACE(name);
        // The store image keeps a pointer to this report, so the report must live as long as the
        // image does.
        pstcheck::Report report;
        pstcheck::StoreImage store;
        store.report = &report;
        store.bytes = testsupport::ReadFileBytes(testsupport::FixturePath(name));
        pstcheck::CheckHeader(store);
        // Stops before the trees and blocks are walked when the header was not accepted. Findings
        // in the report are not looked at here; it is the data that is compared.
        ASSERT_TRUE(report.opened);
        pstcheck::CheckBTrees(store);
        pstcheck::CheckBlocks(store);
        const pstcheck::NodeReader checker(store);

        const Header header = ReadHeader(store.bytes);
        ASSERT_TRUE(header.form);
        // The next line fixes the encoding to Permute, so a fixture added to the list has to use
        // method 1.
        ASSERT_EQ(header.crypt, 1);
        MemoryStoreIo io(*header.form, pst::BlockEncoding::Permute, store.bytes);
        for (const auto& [nid, node] : ReadAll(io, header)) {
            EXPECT_EQ(node.content.data.blocks, checker.Blocks(nid)) << "node " << nid;
            multiBlock += node.content.data.blocks.size() > 1;  // data trees
            for (const auto& subnode : node.content.subnodes) {
                // Subnodes without data are neither compared nor counted, so the minimum below
                // stands for real comparisons.
                if (subnode.data.blocks.empty()) continue;
                EXPECT_EQ(subnode.data.blocks, checker.SubnodeBlocks(nid, subnode.nid)) << "node " << nid;
                ++subnodes;
            }
        }
    }
    EXPECT_GE(multiBlock, 3u);
    EXPECT_GT(subnodes, 1000u);
}

// --- Damaged blocks ---

// The stored bytes of a block of the written store, to change in place.
struct BlockAt {
    std::uint64_t bid, offset;
    // size is the data alone; total adds the trailer and rounds up to 64 bytes. With a 16-byte
    // trailer a block of 300 bytes takes (300 + 16 + 63) / 64 * 64 = 320, and the trailer fills
    // the last 16 of them.
    std::size_t size, total;
};

BlockAt Locate(MemoryStoreIo& io, const Header& header, std::uint64_t bid) {
    const auto entry = pst::FindBlock(io, header.bbtRoot, bid);
    EXPECT_TRUE(entry.has_value());
    const std::size_t trailer = io.Form().blockTrailerSize;
    return {bid, entry->offset, entry->size, (entry->size + trailer + 63) / 64 * 64};
}

// Makes the CRC right for the changed bytes, so that a read gets past the CRC test and has to find
// the damage in the structure. The CRC covers the size bytes as stored, without padding or
// trailer, and lies 4 bytes into the trailer in Unicode stores and 8 in ANSI stores.
void ResealCrc(MemoryStoreIo& io, const BlockAt& block) {
    Bytes& file = io.Bytes();
    const std::size_t at = block.offset + block.total - io.Form().blockTrailerSize + (io.Form().ansi ? 8 : 4);
    const std::uint32_t crc =
        pst::StoreCrc(std::span<const std::uint8_t>(file).subspan(block.offset, block.size));
    pst::StoreLe(file, at, crc, 4);
}

struct BlockDamage {
    const char* name;
    std::uint32_t nid;  // the node whose data tree (or subnode tree) is damaged
    bool subnodeTree;
    // Changes the block's bytes in the file; the CRC is made right again after when `reseal`.
    void (*apply)(Bytes& file, const BlockAt& block, const pst::StoreForm& form);
    // Off for the two cases about the data block itself. The trailer case needs no new CRC, as the
    // CRC does not cover the trailer.
    bool reseal;
};

const BlockDamage kBlockDamages[] = {
    {"data block with a bad CRC", 0x21, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm&) { file[block.offset + 7] ^= 1; }, false},
    {"trailer size other than the block tree's", 0x21, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         // Changes the low byte of the size kept in the trailer: 300 is 0x12C, and 0x2C ^ 4 = 0x28
         // makes it 296, while the block tree still says 300.
         file[block.offset + block.total - form.blockTrailerSize] ^= 4;
     },
     false},
    {"XBLOCK listing itself", 0x44, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         // The ids start after 8 bytes of head. The first one now leads back to the block itself,
         // so a reader that just followed it would never finish. Tree blocks are not encoded even
         // in a permuted store, so the id can be written plainly.
         pst::StoreLe(file, block.offset + 8, block.bid, form.idSize);
     },
     true},
    {"XBLOCK listing a block the block tree lacks", 0x44, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         // Replaces the second of the three ids. Bit 2 is clear in 0x7FFFFF0, so it looks like a
         // data block and fails for not being listed, not for its kind.
         pst::StoreLe(file, block.offset + 8 + form.idSize, 0x7FFFFF0, form.idSize);
     },
     true},
    {"XBLOCK with a wrong total size", 0x44, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm&) { file[block.offset + 4] ^= 1; }, true},
    {"XXBLOCK listing itself", 0x64, false,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         pst::StoreLe(file, block.offset + 8, block.bid, form.idSize);
     },
     true},
    {"SLBLOCK entry whose subnodes are the SLBLOCK", 0x84, true,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         // An entry is three id-sized fields, the last being the subnode tree. For the first entry
         // that is at 8 + 16 = 24 in a Unicode store and at 4 + 8 = 12 in an ANSI store.
         pst::StoreLe(file, block.offset + (form.ansi ? 4 : 8) + 2 * form.idSize, block.bid, form.idSize);
     },
     true},
    {"SLBLOCK counting more entries than it holds", 0x84, true,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm&) { file[block.offset + 3] = 0x40; }, true},
    {"SIBLOCK listing itself", 0xA4, true,
     [](Bytes& file, const BlockAt& block, const pst::StoreForm& form) {
         // An index entry has two fields, so the block id of the first entry lies one field in: at
         // 16 in a Unicode store, at 8 in an ANSI store.
         pst::StoreLe(file, block.offset + (form.ansi ? 4 : 8) + form.idSize, block.bid, form.idSize);
     },
     true},
};

TEST(StoredNodes, DamagedBlocksAreRefused) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        const pst::StoreForm& form = pst::StoreFormOf(kind);
        const Written written = WriteStore(NodesOfEveryShape(form), {kind, pst::BlockEncoding::Permute});
        for (const BlockDamage& damage : kBlockDamages) {
            SCOPED_TRACE(damage.name);
            // A fresh copy of the written bytes for every case, so that damages do not add up.
            MemoryStoreIo io(form, pst::BlockEncoding::Permute, written.file);
            const Header& header = written.header;
            const auto entry = pst::FindNode(io, header.nbtRoot, damage.nid);
            ASSERT_TRUE(entry);
            // The top block of the chosen tree; for node 0x21, which has a single block, that is
            // the data block. It is located before the damage is done.
            const BlockAt block = Locate(io, header, damage.subnodeTree ? entry->subnodeBid : entry->dataBid);
            damage.apply(io.Bytes(), block, form);
            if (damage.reseal) ResealCrc(io, block);
            EXPECT_THROW(pst::ReadStoredNode(io, header.nbtRoot, header.bbtRoot, damage.nid),
                         pst::StoreIoError);
        }
    }
}

TEST(StoredNodes, TruncatedStoresThrowOrReadWhatIsThere) {
    const Written written = WriteStore(NodesOfEveryShape(pst::kUnicodeStore), {});
    std::size_t failed = 0;
    // The cut stays below the full size, so something is missing each time. The roots come from
    // the header of the whole file, so the walk starts as if nothing had been cut.
    for (std::size_t cut = 0x4400; cut < written.file.size(); cut += written.file.size() / 23) {
        MemoryStoreIo io(
            pst::kUnicodeStore, pst::BlockEncoding::Permute,
            Bytes(written.file.begin(), written.file.begin() + static_cast<std::ptrdiff_t>(cut)));
        // A cut may spare the parts that are read, so finishing without an error is accepted. An
        // exception of another type is not caught and fails the test.
        try {
            std::vector<std::uint32_t> nids;
            pst::VisitNodes(io, written.header.nbtRoot,
                            [&](const pst::NodeEntry& entry) { nids.push_back(entry.nid); });
            for (const std::uint32_t nid : nids)
                pst::ReadStoredNode(io, written.header.nbtRoot, written.header.bbtRoot, nid);
        } catch (const pst::StoreIoError&) {
            ++failed;
        }
    }
    EXPECT_GT(failed, 10u);
}

// --- Nodes added to a written store copy-on-write ---

// Adds nodes to the store in `io` (and drops one): their blocks through a block writer on the
// store, then the node and block B-trees; returns the header of the changed store.
Bytes AddNodes(MemoryStoreIo& io, const Header& header, const std::vector<pst::NodeContent>& added,
               const pst::StoredNode& dropped, pst::BlockEncoding encoding) {
    const pst::StoreForm& form = io.Form();
    pst::StoreIoBlockTarget target(io);
    // Block ids carry flags in their two low bits, so the counter is the id without them: 0x1F4
    // becomes 0x7D. Going on from the header's value keeps new ids clear of those in use.
    pst::BlockWriter writer(form, encoding, target, header.nextBid >> 2);
    std::vector<pst::NodeChange> nodeChanges;
    std::string error;
    for (const auto& node : added) {
        // Both block ids start at 0 and are set by the two tree writers, so the entry can be
        // queued only after both calls.
        pst::NodeEntry entry{node.nid, 0, 0, node.parentNid};
        EXPECT_TRUE(pst::WriteDataTree(writer, node.data, entry.dataBid, error)) << error;
        EXPECT_TRUE(pst::WriteSubnodeTree(writer, node.subnodes, entry.subnodeBid, error)) << error;
        nodeChanges.push_back({node.nid, entry});
    }
    // A change without an entry removes the node. It is appended last whatever its id, which is
    // one reason for the sort below.
    nodeChanges.push_back({dropped.entry.nid, std::nullopt});
    std::sort(nodeChanges.begin(), nodeChanges.end(),
              [](const auto& a, const auto& b) { return a.nid < b.nid; });

    std::vector<pst::BlockChange> blockChanges;
    for (const pst::WrittenBlock& block : writer.TakeBlocks())
        blockChanges.push_back(
            {block.bid, pst::BlockChange::Put, {block.bid, block.offset, block.size, 2}, 0});
    for (const std::uint64_t bid : dropped.blocks) {
        // Looked up in the old block tree, which has not been updated yet. The space given back is
        // the whole rounded block: 20 bytes of data with a 16-byte trailer release 64.
        const auto entry = pst::FindBlock(io, header.bbtRoot, bid);
        io.Release(entry->offset, (entry->size + form.blockTrailerSize + 63) / 64 * 64);
        blockChanges.push_back({bid, pst::BlockChange::Remove, {}, 0});
    }
    std::sort(blockChanges.begin(), blockChanges.end(),
              [](const auto& a, const auto& b) { return a.bid < b.bid; });

    // One counter serves both tree updates, so that no page id is given out twice; what is left in
    // it goes into the header.
    pst::PageIds ids{header.nextPageId};
    pst::HeaderFields fields;
    fields.nbtRoot = pst::UpdateNodeBTree(io, header.nbtRoot, nodeChanges, ids);
    fields.bbtRoot = pst::UpdateBlockBTree(io, header.bbtRoot, blockChanges, ids);
    // The order matters: the trees are updated before the commit, the maps are written after it,
    // and the file end is taken last so that it counts whatever these steps have added.
    io.Commit();
    fields.amapFree = io.WriteMaps();
    fields.lastAMap = io.LastAMap();
    fields.fileEnd = io.Bytes().size();
    fields.nextBid = writer.NextBid();
    fields.nextPageId = ids.next;
    fields.unique = header.unique + 1;
    fields.nextNids = header.nextNids;
    // Raises the counter of each added id's low five bits past that id and never lowers it: 0x1004
    // has low bits 4 and index 0x80, so nextNids[4] becomes at least 0x81.
    for (const auto& node : added)
        fields.nextNids[node.nid & 0x1F] = std::max(fields.nextNids[node.nid & 0x1F], (node.nid >> 5) + 1);
    fields.cryptMethod = header.crypt;
    // The header is only returned; the caller has to copy it over the start of the file before the
    // new trees count.
    return pst::BuildHeader(form, fields);
}

// The stores here hold made-up nodes and no folders, so these complaints are expected. The last
// condition applies to all three cases: a name-to-id map finding that does not say "is missing"
// still fails the test.
bool IsAboutMissingFolders(const pstcheck::Finding& finding) {
    const auto has = [](const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    };
    return (has(finding.what, "node 0x122 is missing") || has(finding.what, "node 0x21 is missing") ||
            has(finding.where, "name-to-id map")) &&
           has(finding.what, "is missing");
}

TEST(StoredNodes, NodesAddedCopyOnWriteMakeASoundStore) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        for (const pst::BlockEncoding encoding : {pst::BlockEncoding::None, pst::BlockEncoding::Permute}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + "/" +
                         std::to_string(static_cast<int>(encoding)));
            const pst::StoreForm& form = pst::StoreFormOf(kind);
            std::vector<pst::NodeContent> nodes = NodesOfEveryShape(form);
            for (std::uint32_t i = 0; i < 400; ++i)
                nodes.push_back({0x10004 + 64 * i, 0x44, DataOf(1, 100, i), {}});
            const Written written = WriteStore(nodes, {kind, encoding});
            MemoryStoreIo io(form, encoding, written.file, true);

            std::vector<pst::NodeContent> added;
            // Present ids are 64 apart, so odd i falls in the gaps (i = 1 gives 0x10024), while
            // even i is moved past the last one (i = 0 gives 0x16404). None of them meets a
            // present id.
            for (std::uint32_t i = 0; i < 300; ++i)  // between, before and after the present ones
                added.push_back(
                    {0x10004 + 32 * i + (i % 2 ? 0 : 64 * 400), 0x44, DataOf(1 + i % 3, 3000, i), {}});
            added.push_back({0x1004, 0x21, DataOf(2, 200, 9), {{0x3F, DataOf(1, 30, 1), {}}}});
            // Read before anything changes, because its list of blocks tells AddNodes what to
            // release. Node 0x64 has the two-level data tree, so tree blocks are removed along
            // with data blocks.
            const auto dropped =
                pst::ReadStoredNode(io, written.header.nbtRoot, written.header.bbtRoot, 0x64);
            ASSERT_TRUE(dropped);
            const Bytes header = AddNodes(io, written.header, added, *dropped, encoding);
            std::copy(header.begin(), header.end(), io.Bytes().begin());

            testsupport::TempFolder folder;
            const std::wstring path = folder.WriteFile(L"changed.pst", io.Bytes());
            const pstcheck::Report report = pstcheck::CheckStore(path);
            ASSERT_TRUE(report.opened);
            for (const pstcheck::Finding& finding : report.findings)
                if (!IsAboutMissingFolders(finding)) ADD_FAILURE() << finding.where << ": " << finding.what;

            const Header changed = ReadHeader(io.Bytes());
            const auto read = ReadAll(io, changed);
            std::map<std::uint32_t, const pst::NodeContent*> expected;
            // The map points into `nodes` and `added`, so neither may change from here on.
            for (const auto& node : nodes) expected[node.nid] = &node;
            for (const auto& node : added) expected[node.nid] = &node;
            expected.erase(0x64);
            ASSERT_EQ(read.size(), expected.size());
            for (const auto& [nid, node] : expected) ExpectSameNode(read.at(nid), *node);
            // Shows that the dropped node's blocks have left the block tree and that each new
            // block is listed once.
            EXPECT_EQ(BlocksUsed(read), BlocksListed(io, changed));
        }
    }
}

}  // namespace
