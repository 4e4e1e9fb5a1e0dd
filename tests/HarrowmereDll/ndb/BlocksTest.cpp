#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/PstCrypt.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/StoreTrees.h"
#include "tests/support/TestSupport.h"

namespace {

using storeimage::Bytes;
using storeimage::StoreImage;
using testsupport::FixturePath;
using testsupport::TempFolder;

std::unique_ptr<CKRPstParcer> OpenFixture(const std::string& name, const TempFolder& work) {
    auto parser = std::make_unique<CKRPstParcer>(work.Path(), 0);
    if (!parser->OpenStore(FixturePath(name))) return nullptr;
    parser->SetStopFlag(STOP_FLAG_RUN);
    return parser;
}

// An empty work file that the appending readers write to.
class WorkFile {
public:
    explicit WorkFile(const TempFolder& folder) {
        EXPECT_TRUE(m_file.Open(folder.Path() + L"/work.bin", platform::ReadWriteFile::Mode::CreateAlways));
    }
    platform::ReadWriteFile& File() { return m_file; }
    Bytes Take() {
        Bytes bytes(static_cast<std::size_t>(m_file.Size()));
        if (!bytes.empty()) m_file.ReadAt(0, bytes.data(), bytes.size());
        m_file.Truncate(0);
        return bytes;
    }

private:
    platform::ReadWriteFile m_file;
};

bool Readable(const Bytes& block) { return block.size() > 2 && block[2] == 0xEC; }

// Data trees need the decoder for the cyclic and the compressed (4K) stores; the others are read
// with the library's own decoder client, which is not there.
void UseStandInsWhereNeeded(CKRPstParcer& parser, const storetrees::StoreTrees& trees) {
    if (trees.Crypt() == 2 || trees.FourK()) parser.SetBlockDecoderCalls(storeimage::kStandIns);
}

// Every data tree of every fixture joins to exactly the total its header gives, both when it is
// appended to a file and, when it fits a block buffer, when it is decoded as a node's data.
TEST(Blocks, EveryDataTreeOfEveryFixtureJoinsToItsTotal) {
    std::map<int, std::size_t> treesPerEncoding;
    std::size_t compressedStoreTrees = 0;
    for (const auto& name : testsupport::FixtureStores()) {
        const storetrees::StoreTrees trees(FixturePath(name));
        TempFolder work;
        auto parser = OpenFixture(name, work);
        if (!trees.Known() || !parser) continue;
        UseStandInsWhereNeeded(*parser, trees);
        WorkFile out(work);
        for (const auto& block : trees.Blocks()) {
            const ByteReader raw(trees.Bytes(block));
            if ((block.bid & 2) == 0 || raw.U8(0) != 1 || (raw.U8(1) != 1 && raw.U8(1) != 2)) continue;
            const std::uint32_t total = raw.U32(4);
            parser->AppendDataTree(block.bid, out.File());
            EXPECT_EQ(out.Take().size(), total) << name << " tree " << block.bid;

            Bytes joined;
            ASSERT_TRUE(parser->ReadBlock(block.bid, joined));
            parser->DecodeBlock(joined, block.bid);
            if (total <= kMaxBlockSize) {
                EXPECT_EQ(joined.size(), total) << name << " tree " << block.bid;
            } else {
                EXPECT_EQ(joined, Bytes(raw.Data(), raw.Data() + raw.Size()))
                    << name << " tree " << block.bid;
            }
            ++treesPerEncoding[trees.Crypt()];
            compressedStoreTrees += trees.FourK() ? 1 : 0;
        }
    }
    EXPECT_GT(treesPerEncoding[0], 50u);
    EXPECT_GT(treesPerEncoding[1], 200u);
    EXPECT_GT(treesPerEncoding[2], 50u);
    EXPECT_GT(compressedStoreTrees, 5u);
}

// The data of every node of every fixture decodes to a heap by the store's own encoding (internal
// nodes and contents-table indexes hold no heap), and decoding never changes that encoding.
TEST(Blocks, EveryNodeOfEveryFixtureDecodesToAHeap) {
    std::size_t decoded = 0;
    for (const auto& name : testsupport::FixtureStores()) {
        const storetrees::StoreTrees trees(FixturePath(name));
        TempFolder work;
        auto parser = OpenFixture(name, work);
        if (!trees.Known() || !parser) continue;
        parser->SetBlockDecoderCalls(storeimage::kStandIns);
        for (const auto& node : trees.Nodes()) {
            const storetrees::Block* block = trees.FindBlock(node.dataBid);
            const std::uint32_t type = node.nid & 0x1F;
            if (type == 0x01 || type == 0x0A || block == nullptr) continue;
            if ((node.dataBid & 2) != 0 && ByteReader(trees.Bytes(*block)).U32(4) > kMaxBlockSize) continue;
            Bytes data;
            ASSERT_TRUE(parser->ReadBlock(node.dataBid, data)) << name << " nid " << node.nid;
            parser->DecodeBlock(data, node.dataBid);
            EXPECT_TRUE(Readable(data)) << name << " nid " << node.nid;
            ++decoded;
        }
        EXPECT_EQ(parser->GetEncoding(), trees.Crypt()) << name;
    }
    EXPECT_GT(decoded, 5000u);
}

// Subnode trees of every layout list the entries a separate reading of the same blocks finds.
TEST(Blocks, EverySubnodeTreeOfEveryFixtureListsItsEntries) {
    std::map<std::string, std::size_t> listed;
    for (const auto& name : testsupport::FixtureStores()) {
        const storetrees::StoreTrees trees(FixturePath(name));
        TempFolder work;
        auto parser = OpenFixture(name, work);
        if (!trees.Known() || !parser) continue;
        for (const auto& node : trees.Nodes()) {
            if (node.subnodeBid == 0) continue;
            CSubnodeList list;
            const bool found = parser->ReadSubnodeTree(node.subnodeBid, list, false);
            EXPECT_EQ(found, trees.FindBlock(node.subnodeBid) != nullptr) << name << " nid " << node.nid;
            std::vector<storetrees::Subnode> entries;
            for (const auto& e : list.Entries()) entries.push_back({e.nid, e.dataBid, e.subnodeBid});
            EXPECT_EQ(entries, trees.Subnodes(node.subnodeBid)) << name << " nid " << node.nid;
            listed[trees.Ansi() ? "ANSI" : trees.FourK() ? "4K" : "Unicode"] += entries.size();
        }
    }
    EXPECT_GT(listed["ANSI"], 0u);
    EXPECT_GT(listed["Unicode"], 1000u);
    EXPECT_GT(listed["4K"], 100u);
}

// The decoding of one block by the store's encoding and, failing that, by a trial that leaves
// the store's encoding as it is.
TEST(Blocks, DecodeBlockByStoreEncodingThenTrial) {
    const Bytes heap = storeimage::HeapBlock(5, 300);
    Bytes bigHeap = storeimage::HeapBlock(6, 70000 - 1);
    bigHeap.push_back(0);
    Bytes zlibLookalike = storeimage::Permuted(heap);
    zlibLookalike[0] = 0x78, zlibLookalike[1] = 0x9C;
    Bytes zlibLookalikeDecoded = heap;
    zlibLookalikeDecoded[0] = pstcrypt::kCryptTable[512 + 0x78],
    zlibLookalikeDecoded[1] = pstcrypt::kCryptTable[512 + 0x9C];
    const std::uint64_t bid = 0x1234568;

    struct Case {
        const char* what;
        std::uint8_t storeEncoding;
        Bytes stored;
        BlockDecoderCalls decoder;
        Bytes expected;
    };
    const Case cases[] = {
        {"plain heap in an unencoded store", 0, heap, storeimage::kFailingDecoder, heap},
        {"permuted heap in a permute store", 1, storeimage::Permuted(heap), storeimage::kFailingDecoder,
         heap},
        {"cyclic heap in a cyclic store", 2, storeimage::Cyclic(heap, 0x1234568), storeimage::kStandIns,
         heap},
        {"cyclic heap without the decoder", 2, storeimage::Cyclic(heap, 0x1234568),
         storeimage::kFailingDecoder, storeimage::Cyclic(heap, 0x1234568)},
        {"plain heap in a permute store", 1, heap, storeimage::kFailingDecoder, heap},
        {"permuted heap in an unencoded store", 0, storeimage::Permuted(heap), storeimage::kFailingDecoder,
         heap},
        {"cyclic heap in a permute store", 1, storeimage::Cyclic(heap, 0x1234568), storeimage::kStandIns,
         heap},
        {"compressed heap", 0, storeimage::Compressed(heap), storeimage::kStandIns, heap},
        {"compressed heap in a permute store", 1, storeimage::Compressed(heap), storeimage::kStandIns, heap},
        {"compressed data over a block buffer", 0, storeimage::Compressed(bigHeap), storeimage::kStandIns,
         storeimage::Compressed(bigHeap)},
        {"zlib look-alike that does not inflate", 0, zlibLookalike, storeimage::kStandIns,
         zlibLookalikeDecoded},
        {"one byte", 1, Bytes{0x33}, storeimage::kStandIns, Bytes{0x33}},
        {"nothing makes it readable", 1, Bytes(40, 0x11), storeimage::kFailingDecoder, Bytes(40, 0x11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreImage store(StoreLayout::Unicode, c.storeEncoding);
        TempFolder folder;
        auto parser = store.Open(folder, L"s.pst");
        ASSERT_TRUE(parser);
        parser->SetBlockDecoderCalls(c.decoder);
        Bytes block = c.stored;
        parser->DecodeBlock(block, bid);
        EXPECT_EQ(block, c.expected);
        EXPECT_EQ(parser->GetEncoding(), c.storeEncoding);
    }
}

// A decoder that claims to have inflated more than a block buffer is not believed.
TEST(Blocks, InflationOverABlockBufferKeepsTheBlock) {
    StoreImage store(StoreLayout::FourK, 0);
    TempFolder folder;
    auto parser = store.Open(folder, L"s.ost");
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls(
        {&storeimage::FailingCyclic, [](const std::uint8_t*, std::size_t, std::vector<std::uint8_t>& out) {
             out.assign(70000, 0xEC);
             return true;
         }});
    const Bytes stored = storeimage::Compressed(storeimage::HeapBlock(1));
    Bytes block = stored;
    parser->DecodeBlock(block, 0x40);
    EXPECT_EQ(block, stored);
}

// Data trees on crafted stores: each child decoded with its own id, missing children skipped,
// nothing kept that outgrows a block buffer, and no tree followed deeper than two levels.
TEST(Blocks, DataTreesJoinTheirChildrenDecodedEachByItsOwnId) {
    for (const StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode}) {
        for (const int encodingNumber : {0, 1, 2}) {
            const auto encoding = static_cast<std::uint8_t>(encodingNumber);
            SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + "/" + std::to_string(encoding));
            StoreImage store(layout, encoding);
            const bool ansi = layout == StoreLayout::Ansi;
            const auto encode = [&](const Bytes& plain, std::uint64_t bid) {
                return encoding == 1   ? storeimage::Permuted(plain)
                       : encoding == 2 ? storeimage::Cyclic(plain, static_cast<std::uint32_t>(bid))
                                       : plain;
            };
            const auto tree = [&](std::uint8_t level, const std::vector<std::uint64_t>& children) {
                Bytes block{1, level, static_cast<std::uint8_t>(children.size()), 0, 0, 0, 0, 0};
                for (const std::uint64_t child : children) {
                    for (std::size_t i = 0; i < (ansi ? 4u : 8u); ++i)
                        block.push_back(static_cast<std::uint8_t>(child >> (8 * i)));
                }
                return block;
            };
            Bytes expected3, expected4;
            std::vector<std::uint64_t> eight;
            for (std::uint64_t i = 0; i < 9; ++i) {
                const std::uint64_t bid = 0x100 + 4 * i;
                const Bytes plain = storeimage::HeapBlock(static_cast<std::uint8_t>(i), 8176);
                store.AddBlock(bid, encode(plain, bid));
                if (i < 3) expected3.insert(expected3.end(), plain.begin(), plain.end());
                if (i < 4) expected4.insert(expected4.end(), plain.begin(), plain.end());
                if (i < 8) eight.push_back(bid);
            }
            std::vector<std::uint64_t> nine = eight;
            nine.push_back(0x120);
            store.AddBlock(0x202, tree(1, {0x100, 0x104, 0x108}));
            store.AddBlock(0x206, tree(1, {0x100, 0x500, 0x104}));  // 0x500 is not in the block tree
            store.AddBlock(0x20A, tree(1, nine));                   // joins to more than a block buffer
            store.AddBlock(0x20E, tree(2, {0x202, 0x212}));         // an XXBLOCK of two XBLOCKs
            store.AddBlock(0x212, tree(1, {0x10C}));
            store.AddBlock(0x216,
                           tree(2, {0x216, 0x20E, 0x202}));  // itself and an XXBLOCK below it add nothing
            store.AddBlock(0x21A, tree(1, {0x101, 0x105}));  // bit 0 of a child id is ignored
            store.AddBlock(0x21E, tree(1, {0x100, 0x104, 0x101}));  // a child named twice is joined once
            store.AddBlock(0x222, tree(2, {0x202, 0x202, 0x222}));
            // A data block (no internal bit) whose stored bytes look like a tree is data.
            const Bytes treeLookalike = tree(1, {0x100, 0x104});
            store.AddBlock(0x300, treeLookalike);
            store.SetRoots(0, store.AddBbtOfBlocks());
            TempFolder folder;
            auto parser = store.Open(folder, L"s.pst");
            ASSERT_TRUE(parser);
            parser->SetBlockDecoderCalls(storeimage::kStandIns);
            const Bytes firstTwo(expected3.begin(), expected3.begin() + 2 * 8176);

            struct Case {
                std::uint64_t bid;
                Bytes joined;          // what DecodeBlock gives (empty: the block as read)
                std::size_t appended;  // bytes AppendDataTree writes
            };
            const Case cases[] = {
                {0x202, expected3, 3 * 8176}, {0x206, firstTwo, 2 * 8176},  {0x20A, {}, 9 * 8176},
                {0x20E, expected4, 4 * 8176}, {0x216, expected3, 3 * 8176}, {0x21A, firstTwo, 2 * 8176},
                {0x21E, firstTwo, 2 * 8176},  {0x222, expected3, 3 * 8176},
            };
            WorkFile out(folder);
            for (const auto& c : cases) {
                Bytes stored;
                ASSERT_TRUE(parser->ReadBlock(c.bid, stored));
                Bytes block = stored;
                parser->DecodeBlock(block, c.bid);
                EXPECT_EQ(block, c.joined.empty() ? stored : c.joined) << c.bid;
                parser->AppendDataTree(c.bid, out.File());
                EXPECT_EQ(out.Take().size(), c.appended) << c.bid;
            }
            parser->AppendDataTree(0x300, out.File());
            EXPECT_EQ(out.Take().size(), treeLookalike.size());
            EXPECT_EQ(parser->GetEncoding(), encoding);
        }
    }
}

// Subnode trees on crafted stores.
TEST(Blocks, SubnodeTreesReadSlAndSiBlocks) {
    for (const StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode}) {
        SCOPED_TRACE(static_cast<int>(layout));
        const bool ansi = layout == StoreLayout::Ansi;
        const std::size_t w = ansi ? 4 : 8;
        const auto put = [&](Bytes& b, std::uint64_t v) {
            for (std::size_t i = 0; i < w; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const auto sl = [&](const std::vector<SubnodeEntry>& entries, std::size_t claimed) {
            Bytes b{2, 0, static_cast<std::uint8_t>(claimed), 0};
            b.resize(ansi ? 4 : 8, 0);
            for (const auto& e : entries) put(b, e.nid), put(b, e.dataBid), put(b, e.subnodeBid);
            return b;
        };
        const auto si = [&](const std::vector<std::uint64_t>& leaves) {
            Bytes b{2, 1, static_cast<std::uint8_t>(leaves.size()), 0};
            b.resize(ansi ? 4 : 8, 0);
            for (const auto leaf : leaves) put(b, 0x20), put(b, leaf);
            return b;
        };
        const std::vector<SubnodeEntry> a{{0x671, 0x100, 0}, {0x692, 0x104, 0x109}};
        const std::vector<SubnodeEntry> b{{0x8025, 0x10A, 0x10C}};
        StoreImage store(layout, 1);
        store.AddBlock(0x100, storeimage::Permuted(Bytes(100, 7)));
        store.AddBlock(0x104, storeimage::Permuted(Bytes(30, 9)));
        store.AddBlock(
            0x10A, Bytes{1, 1, 2, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0, 0, 0, 0, 0, 0});
        if (ansi)
            store.Overwrite(store.Blocks().back().offset + 8, Bytes{0x00, 0x01, 0, 0, 0x04, 0x01, 0, 0});
        store.AddBlock(0x202, sl(a, a.size()));
        store.AddBlock(0x206, sl(b, b.size()));
        Bytes shortBlock = sl(a, 5);  // claims five entries, holds two
        store.AddBlock(0x20A, shortBlock);
        store.AddBlock(0x20E, si({0x202, 0x206, 0x202}));
        store.AddBlock(0x212, si({0x20E, 0x206}));  // an index block below an index block adds nothing
        store.SetRoots(0, store.AddBbtOfBlocks());
        TempFolder folder;
        auto parser = store.Open(folder, L"s.pst");
        ASSERT_TRUE(parser);

        const auto read = [&](std::uint64_t bid, bool& found) {
            CSubnodeList list;
            found = parser->ReadSubnodeTree(bid, list, false);
            std::vector<std::uint64_t> nids;
            for (const auto& e : list.Entries()) nids.push_back(e.nid);
            return nids;
        };
        bool found = false;
        EXPECT_EQ(read(0x202, found), (std::vector<std::uint64_t>{0x671, 0x692}));
        EXPECT_TRUE(found);
        EXPECT_EQ(read(0x203, found), (std::vector<std::uint64_t>{0x671, 0x692}));  // bit 0 ignored
        EXPECT_TRUE(read(0x20A, found).empty());
        EXPECT_TRUE(found);
        EXPECT_EQ(read(0x20E, found), (std::vector<std::uint64_t>{0x671, 0x692, 0x8025}));
        EXPECT_EQ(read(0x212, found), (std::vector<std::uint64_t>{0x8025}));
        EXPECT_TRUE(read(0, found).empty());
        EXPECT_FALSE(found);
        EXPECT_TRUE(read(0x300, found).empty());
        EXPECT_FALSE(found);

        // Appending a subnode's data decodes by the store's encoding and follows data trees.
        CSubnodeList list;
        ASSERT_TRUE(parser->ReadSubnodeTree(0x20E, list, false));
        WorkFile out(folder);
        std::uint64_t sub = 77;
        parser->AppendSubnodeData(0x999, list, out.File(), sub);
        EXPECT_TRUE(out.Take().empty());
        EXPECT_EQ(sub, 77u);
        parser->AppendSubnodeData(0x692, list, out.File(), sub);
        EXPECT_EQ(out.Take(), Bytes(30, 9));
        EXPECT_EQ(sub, 0x108u);
        parser->AppendSubnodeData(0x8025, list, out.File(), sub);
        Bytes joined(100, 7);
        joined.insert(joined.end(), 30, 9);
        EXPECT_EQ(out.Take(), joined);
        EXPECT_EQ(sub, 0x10Cu);
    }
}

}  // namespace

namespace {

// A subnode whose data tree names one block under 200 different ids (all pointing at the same
// place in the file) would join to 1.6 MB from a store of a few KB: the data stops at what a
// store of that size can hold and the reader says it was cut.
TEST(Blocks, SubnodeDataStopsAtWhatTheStoreCanHold) {
    storeimage::StoreImage store(StoreLayout::Unicode, 0);
    const Bytes plain = storeimage::HeapBlock(7, 8176);
    const std::int64_t at = store.AddBlock(0x100, plain);
    std::vector<BbtLeafEntry> entries;
    Bytes tree{1, 1, 200, 0, 0, 0, 0, 0};
    for (std::uint64_t i = 0; i < 200; ++i) {
        const std::uint64_t bid = 0x1000 + 4 * i;
        entries.push_back({bid, at, static_cast<std::uint16_t>(plain.size())});
        for (std::size_t b = 0; b < 8; ++b) tree.push_back(static_cast<std::uint8_t>(bid >> (8 * b)));
    }
    store.AddBlock(0x202, tree);
    entries.push_back(store.Blocks().back());
    entries.insert(entries.begin(), store.Blocks().front());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.bid < b.bid; });
    std::vector<BtIntermediateEntry> leaves;
    for (std::size_t first = 0; first < entries.size(); first += 20) {
        const std::vector<BbtLeafEntry> part(
            entries.begin() + static_cast<std::ptrdiff_t>(first),
            entries.begin() + static_cast<std::ptrdiff_t>(std::min(first + 20, entries.size())));
        leaves.push_back({part.front().bid, store.AddPage(store.BbtLeaf(part))});
    }
    store.SetRoots(0, store.AddPage(store.Intermediate(kBbtPageType, leaves)));
    TempFolder folder;
    auto parser = store.Open(folder, L"s.pst");
    ASSERT_TRUE(parser);
    ASSERT_LT(parser->GetFileSize(), 200 * 8176 / 4);
    CSubnodeList subnodes;
    subnodes.Add(0x8025, 0x202, 0);
    WorkFile out(folder);
    std::uint64_t ownSubnode = 0;
    EXPECT_FALSE(
        parser->AppendSubnodeData(0x8025, subnodes, out.File(), ownSubnode, parser->ValueSizeLimit()));
    const Bytes written = out.Take();
    EXPECT_LE(written.size(), parser->ValueSizeLimit());
    EXPECT_GT(written.size(), 0u);
    // Without a limit every id is read once, as the tree names it.
    EXPECT_TRUE(parser->AppendSubnodeData(0x8025, subnodes, out.File(), ownSubnode));
    EXPECT_EQ(out.Take().size(), 200u * 8176);
}

}  // namespace

namespace {

int g_cyclicCalls = 0;
bool CountingCyclic(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    ++g_cyclicCalls;
    return storeimage::CyclicStandIn(buffer, length, key);
}

// A block met again is not sent to the decoder again; other bytes under the same id are.
TEST(Blocks, ADecodedBlockIsNotSentToTheDecoderTwice) {
    storeimage::StoreImage store(StoreLayout::Unicode, 2);
    const Bytes plain = storeimage::HeapBlock(3, 500);
    store.AddBlock(0x104, storeimage::Cyclic(plain, 0x104));
    store.SetRoots(0, store.AddBbtOfBlocks());
    TempFolder folder;
    auto parser = store.Open(folder, L"s.pst");
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls({&CountingCyclic, &storeimage::InflateStandIn});
    g_cyclicCalls = 0;
    for (int round = 0; round < 3; ++round) {
        Bytes block;
        ASSERT_TRUE(parser->ReadBlock(0x104, block));
        parser->DecodeBlock(block, 0x104);
        EXPECT_EQ(block, plain) << round;
    }
    EXPECT_EQ(g_cyclicCalls, 1);
    Bytes other = storeimage::Cyclic(storeimage::HeapBlock(4, 500), 0x104);
    parser->DecodeBlock(other, 0x104);
    EXPECT_EQ(other, storeimage::HeapBlock(4, 500));
    EXPECT_EQ(g_cyclicCalls, 2);
}

// However many blocks pass through it, the cache keeps to its size, newest kept.
TEST(Blocks, TheDecodedBlockCacheKeepsToItsSize) {
    CDecodedBlockCache cache(100000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const Bytes stored(8000, static_cast<std::uint8_t>(i));
        Bytes withId = stored;
        withId[0] = static_cast<std::uint8_t>(i >> 8);
        cache.Add(CDecodedBlockCache::Kind::Cyclic, i, withId, Bytes(8000, 1));
        ASSERT_LE(cache.Bytes(), 100000u);
    }
    Bytes found;
    Bytes newest(8000, static_cast<std::uint8_t>(999));
    newest[0] = static_cast<std::uint8_t>(999 >> 8);
    EXPECT_TRUE(cache.Find(CDecodedBlockCache::Kind::Cyclic, 999, newest, found));
    EXPECT_FALSE(cache.Find(CDecodedBlockCache::Kind::Inflate, 999, newest, found));
    Bytes oldest(8000, 0);
    EXPECT_FALSE(cache.Find(CDecodedBlockCache::Kind::Cyclic, 0, oldest, found));
    cache.Add(CDecodedBlockCache::Kind::Inflate, 0, Bytes(200000, 1), Bytes(1, 1));  // larger than the cache
    EXPECT_LE(cache.Bytes(), 100000u);
}

// An answer kept with the place its stored bytes were read from is found there, for a block of the
// same length, kind and key only; a newer answer for the place, or the answer's eviction, ends it.
TEST(Blocks, TheDecodedBlockCacheFindsAnswersByTheirPlace) {
    using Kind = CDecodedBlockCache::Kind;
    CDecodedBlockCache cache(40000);
    cache.Keep(Kind::Cyclic, 7, Bytes(8000, 1), Bytes(8000, 2), 4096);
    const Bytes* found = cache.FindAt(4096, 8000, Kind::Cyclic, 7);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, Bytes(8000, 2));
    struct Miss {
        std::int64_t place;
        std::size_t size;
        Kind kind;
        std::uint32_t key;
    };
    for (const Miss& miss : {Miss{8192, 8000, Kind::Cyclic, 7}, Miss{4096, 7999, Kind::Cyclic, 7},
                             Miss{4096, 8000, Kind::Inflate, 7}, Miss{4096, 8000, Kind::Cyclic, 8},
                             Miss{CDecodedBlockCache::kNoPlace, 8000, Kind::Cyclic, 7}}) {
        EXPECT_FALSE(cache.ContainsAt(miss.place, miss.size, miss.kind, miss.key))
            << miss.place << " " << miss.size;
    }
    // The same bytes read at another place are not taken: the caller keeps its buffers.
    Bytes sameBytes(8000, 1);
    Bytes sameAnswer(8000, 2);
    EXPECT_FALSE(cache.Keep(Kind::Cyclic, 7, std::move(sameBytes), std::move(sameAnswer), 20480));
    EXPECT_EQ(sameBytes, Bytes(8000, 1));  // NOLINT(bugprone-use-after-move): left as it was
    // Other bytes read at the same place take it over; the first answer is still found by its bytes.
    EXPECT_TRUE(cache.Keep(Kind::Cyclic, 7, Bytes(8000, 3), Bytes(8000, 4), 4096));
    ASSERT_NE(cache.FindAt(4096, 8000, Kind::Cyclic, 7), nullptr);
    EXPECT_EQ(*cache.FindAt(4096, 8000, Kind::Cyclic, 7), Bytes(8000, 4));
    Bytes byBytes;
    EXPECT_TRUE(cache.Find(Kind::Cyclic, 7, Bytes(8000, 1), byBytes));
    // Answers that push the one at the place out leave nothing found there.
    cache.Keep(Kind::Inflate, 0, Bytes(100, 5), Bytes(14000, 6), 12288);
    cache.Keep(Kind::Inflate, 0, Bytes(100, 7), Bytes(14000, 8), 16384);
    EXPECT_FALSE(cache.ContainsAt(4096, 8000, Kind::Cyclic, 7));
    EXPECT_TRUE(cache.ContainsAt(16384, 100, Kind::Inflate, 0));
}

// The cache of stored blocks keeps to its size, newest kept, and gives a block back only for a read
// of the length it was kept with.
TEST(Blocks, TheStoredBlockCacheKeepsToItsSizeAndLengths) {
    CStoredBlockCache cache(100000);
    for (std::int64_t i = 0; i < 1000; ++i) {
        cache.Add(i * 8192, Bytes(8000, static_cast<std::uint8_t>(i)));
        ASSERT_LE(cache.Bytes(), 100000u);
    }
    Bytes block(8000);
    EXPECT_TRUE(cache.Find(999 * 8192, block));
    EXPECT_EQ(block, Bytes(8000, static_cast<std::uint8_t>(999)));
    EXPECT_FALSE(cache.Find(0, block));
    Bytes shorter(7999);
    EXPECT_FALSE(cache.Find(999 * 8192, shorter));
    // Other bytes kept at the same place take the place of the first.
    cache.Add(999 * 8192, Bytes(7999, 7));
    EXPECT_TRUE(cache.Find(999 * 8192, shorter));
    EXPECT_FALSE(cache.Find(999 * 8192, block));
    cache.Add(0, Bytes(200000, 1));  // larger than the cache
    EXPECT_LE(cache.Bytes(), 100000u);
    Bytes large(200000);
    EXPECT_FALSE(cache.Find(0, large));
}

}  // namespace

namespace {

std::vector<std::size_t> g_batchSizes;
void RecordingBatch(std::span<DecoderJob> jobs) {
    g_batchSizes.push_back(jobs.size());
    for (DecoderJob& job : jobs) {
        if (job.job == BatchJob::Inflate) {
            job.served = storeimage::InflateStandIn(job.stored.data(), job.stored.size(), job.decoded);
            continue;
        }
        job.decoded.assign(job.stored.begin(), job.stored.end());
        job.served = storeimage::CyclicStandIn(job.decoded.data(), job.decoded.size(), job.key);
    }
}

// Blocks named ahead go to the decoder in one batch of at most its bound, each block once however
// often a (hostile) list names it, and the reads that follow find them decoded.
TEST(Blocks, BlocksDecodedAheadGoInOneBoundedBatch) {
    StoreImage store(StoreLayout::FourK, 2);
    std::vector<std::uint64_t> bids;
    Bytes expected;
    for (std::uint64_t i = 0; i < 100; ++i) {
        const std::uint64_t bid = 0x1000 + 4 * i;
        const Bytes plain = storeimage::HeapBlock(static_cast<std::uint8_t>(i), 2000);
        store.AddBlock(bid, storeimage::Cyclic(plain, static_cast<std::uint32_t>(bid)));
        bids.push_back(bid);
        expected.insert(expected.end(), plain.begin(), plain.end());
    }
    Bytes tree{1, 1, 100, 0, 0, 0, 0, 0};
    for (const std::uint64_t bid : bids) ByteWriter(tree).U64(bid);
    store.AddBlock(0x2002, tree);
    store.SetRoots(0, store.AddBbtOfBlocks());
    TempFolder folder;
    auto parser = store.Open(folder, L"s.ost");
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls({&CountingCyclic, &storeimage::InflateStandIn, &RecordingBatch});

    g_batchSizes.clear();
    std::vector<std::uint64_t> repeated(1000, bids[5]);
    repeated.push_back(bids[6]);
    parser->PrefetchDecodedBlocks(repeated);
    EXPECT_EQ(g_batchSizes, std::vector<std::size_t>{2});

    // A data tree is sent a batch at a time as it is joined; nothing goes alone.
    g_batchSizes.clear();
    g_cyclicCalls = 0;
    WorkFile out(folder);
    parser->AppendDataTree(0x2002, out.File());
    EXPECT_EQ(out.Take(), expected);
    EXPECT_EQ(g_cyclicCalls, 0);
    // (the two sent before are not sent again)
    EXPECT_EQ(g_batchSizes,
              (std::vector<std::size_t>{kTreeBlocksDecodedAhead - 2, 100 - kTreeBlocksDecodedAhead}));

    // Named again, the blocks are found decoded and nothing is sent.
    g_batchSizes.clear();
    parser->PrefetchDecodedBlocks(bids);
    EXPECT_TRUE(g_batchSizes.empty());
}

}  // namespace

namespace {

// Reads the message into the record and saves its attachments one call each into the folder; the
// number saved.
std::size_t SaveOneAtATime(CKRPstParcer& parser, const storetrees::Node& node, const TempFolder& folder,
                           std::size_t most = SIZE_MAX) {
    CMessageInfo info;
    info.Reset();
    parser.GetMessageInformation(node.dataBid, node.nid, node.subnodeBid, info, 0);
    g_cyclicCalls = 0;
    g_batchSizes.clear();
    std::size_t saved = 0;
    if (!info.m_attachments->m_attachments) return 0;
    for (const auto& attachment : *info.m_attachments->m_attachments) {
        if (saved == most) break;
        saved += parser.SaveAttachment(folder.Path(), *attachment).empty() ? 0 : 1;
    }
    info.Release();
    return saved;
}

// Attachments saved one call each (as the walker and the list's save do) have their data blocks
// sent to the decoder together, a batch for the attachments of a message, and none goes alone.
// Once attachments are being saved, a message read sends its attachments' data with its own blocks.
TEST(Blocks, AttachmentsSavedOneAtATimeHaveTheirDataDecodedAhead) {
    const std::string name = "pst2john-2003_high-encryption_quickquick.pst";
    const storetrees::StoreTrees trees(FixturePath(name));
    TempFolder work;
    auto parser = OpenFixture(name, work);
    ASSERT_TRUE(parser && trees.Crypt() == 2);
    parser->SetBlockDecoderCalls({&CountingCyclic, &storeimage::InflateStandIn, &RecordingBatch});
    std::vector<std::pair<std::size_t, storetrees::Node>> withAttachments;
    for (const auto& node : trees.Nodes()) {
        if ((node.nid & 0x1F) != 4 || trees.FindBlock(node.dataBid) == nullptr) continue;
        const std::size_t saved = SaveOneAtATime(*parser, node, work);
        EXPECT_EQ(g_cyclicCalls, 0) << node.nid;
        EXPECT_LE(g_batchSizes.size(), 1 + saved / kMaxBatchBlocks) << node.nid;
        if (saved > 0) withAttachments.emplace_back(saved, node);
    }
    std::sort(withAttachments.begin(), withAttachments.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    ASSERT_GE(withAttachments.size(), 2u);
    ASSERT_GT(withAttachments.front().first, 4u);

    // A new reader: one attachment of one message saved, then the message with the most.
    parser.reset();
    TempFolder again;
    auto fresh = OpenFixture(name, again);
    ASSERT_TRUE(fresh);
    fresh->SetBlockDecoderCalls({&CountingCyclic, &storeimage::InflateStandIn, &RecordingBatch});
    SaveOneAtATime(*fresh, withAttachments.back().second, again, 1);
    EXPECT_EQ(SaveOneAtATime(*fresh, withAttachments.front().second, again), withAttachments.front().first);
    EXPECT_EQ(g_cyclicCalls, 0);
    EXPECT_TRUE(g_batchSizes.empty());
}

}  // namespace

namespace {

// Once the first attachment is saved, the messages read after it send the blocks below their
// attachment objects with their own: none of them has a block decoded alone, and saving their
// attachments waits for no batch.
TEST(Blocks, MessagesReadAfterTheFirstAttachmentSavedSendTheirAttachmentsAhead) {
    const std::string name = "pst2john-2003_high-encryption_quickquick.pst";
    const storetrees::StoreTrees trees(FixturePath(name));
    TempFolder work;
    auto parser = OpenFixture(name, work);
    ASSERT_TRUE(parser && parser->IndexMessageNodes());
    parser->SetBlockDecoderCalls({&CountingCyclic, &storeimage::InflateStandIn, &RecordingBatch});
    std::map<std::uint32_t, std::vector<storetrees::Node>> byFolder;
    for (const auto& node : trees.Nodes())
        if ((node.nid & 0x1F) == 4 && trees.FindBlock(node.dataBid) != nullptr)
            byFolder[node.parentNid].push_back(node);
    const auto largest =
        std::ranges::max_element(byFolder, {}, [](const auto& f) { return f.second.size(); });
    ASSERT_GE(largest->second.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const storetrees::Node& node = largest->second[i];
        g_cyclicCalls = 0;
        CMessageInfo info;
        info.Reset();
        parser->GetMessageInformation(node.dataBid, node.nid, node.subnodeBid, info, 0);
        const int readAlone = g_cyclicCalls;
        g_batchSizes.clear();
        ASSERT_TRUE(info.m_attachments->m_attachments) << node.nid;
        for (const auto& attachment : *info.m_attachments->m_attachments)
            EXPECT_FALSE(parser->SaveAttachment(work.Path(), *attachment).empty()) << node.nid;
        info.Release();
        if (i == 0) continue;
        EXPECT_EQ(readAlone, 0) << i;
        EXPECT_TRUE(g_batchSizes.empty()) << i;
        EXPECT_EQ(g_cyclicCalls, readAlone) << i;
    }
}

// Batches sent ahead are held until the reader asks for their answer, as the decoder's client
// holds them in flight.
std::vector<std::shared_ptr<DecoderBatch>> g_sentAhead;
int g_inflateCalls = 0;
bool CountingInflate(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated) {
    ++g_inflateCalls;
    return storeimage::InflateStandIn(data, length, inflated);
}
std::size_t g_finished = 0;
void HoldingSend(const std::shared_ptr<DecoderBatch>& batch) { g_sentAhead.push_back(batch); }
void AnsweringFinish(DecoderBatch& batch) {
    ++g_finished;
    RecordingBatch(batch.jobs);
    g_batchSizes.pop_back();  // answered here, not counted as a batch answered at once
}

// What reading every message of a fixture in folder order sent to the decoder.
struct DecoderTraffic {
    std::size_t singles = 0;         // blocks decoded alone
    std::size_t answeredAtOnce = 0;  // batches waited for when sent
    std::size_t sentAhead = 0;       // batches left in flight
    std::size_t finished = 0;        // of those, answers taken
    std::size_t messages = 0;
    std::size_t folders = 0;
};

DecoderTraffic ReadMessagesInTurn(const std::string& name, const BlockDecoderCalls& calls) {
    DecoderTraffic traffic;
    const storetrees::StoreTrees trees(FixturePath(name));
    TempFolder work;
    auto parser = OpenFixture(name, work);
    if (!parser || !parser->IndexMessageNodes()) return traffic;
    parser->SetBlockDecoderCalls(calls);
    std::vector<storetrees::Node> messages;
    for (const auto& node : trees.Nodes())
        if ((node.nid & 0x1F) == 4 && trees.FindBlock(node.dataBid) != nullptr) messages.push_back(node);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.parentNid < b.parentNid; });
    std::set<std::uint32_t> folders;
    g_batchSizes.clear();
    g_sentAhead.clear();
    g_finished = 0;
    g_cyclicCalls = 0;
    g_inflateCalls = 0;
    for (const auto& node : messages) {
        CMessageInfo info;
        info.Reset();
        parser->GetMessageInformation(node.dataBid, node.nid, node.subnodeBid, info, 0);
        EXPECT_TRUE(info.m_properties && !info.m_properties->GetString(0x001A).empty()) << node.nid;
        info.Release();
        folders.insert(node.parentNid);
    }
    traffic = {static_cast<std::size_t>(g_cyclicCalls + g_inflateCalls),
               g_batchSizes.size(),
               g_sentAhead.size(),
               g_finished,
               messages.size(),
               folders.size()};
    return traffic;
}

// Messages read one after the other in their folder send the blocks of the messages after those
// being read ahead, and take the answer when they come to them: past each folder's first messages
// no batch is waited for at once, and no more blocks go alone than without it.
TEST(Blocks, MessagesReadInTurnFindTheBlocksSentAheadDecoded) {
    const std::string name = "pst2john-2003_high-encryption_quickquick.pst";
    const DecoderTraffic atOnce =
        ReadMessagesInTurn(name, {&CountingCyclic, &CountingInflate, &RecordingBatch});
    const DecoderTraffic ahead = ReadMessagesInTurn(
        name, {&CountingCyclic, &CountingInflate, &RecordingBatch, &HoldingSend, &AnsweringFinish});
    ASSERT_GT(ahead.messages, 30u);
    EXPECT_EQ(atOnce.sentAhead, 0u);
    EXPECT_EQ(ahead.singles, atOnce.singles);
    EXPECT_GT(ahead.sentAhead, 0u);
    EXPECT_LE(ahead.finished, ahead.sentAhead);
    EXPECT_LE(ahead.answeredAtOnce, ahead.folders);
    EXPECT_LT(ahead.answeredAtOnce, atOnce.answeredAtOnce);
}

// A cyclic-encoded store's blocks go more than an earlier decoder's 64 a batch: reading every
// message takes fewer batches than its blocks would fill at 64, and none goes past the bound.
TEST(Blocks, MessagesOfACyclicStoreGoInBatchesLargerThanEarlierDecodersTook) {
    const DecoderTraffic traffic = ReadMessagesInTurn("pst2john-2003_high-encryption_quickquick.pst",
                                                      {&CountingCyclic, &CountingInflate, &RecordingBatch});
    ASSERT_GT(traffic.messages, 30u);
    ASSERT_FALSE(g_batchSizes.empty());
    const std::size_t blocks = std::accumulate(g_batchSizes.begin(), g_batchSizes.end(), std::size_t{0});
    EXPECT_LT(g_batchSizes.size() * kEarlierMaxBatchBlocks, blocks);
    EXPECT_LE(std::ranges::max(g_batchSizes), kMaxBatchBlocks);
}

// A read-ahead of blocks that are all in the batch in flight sends nothing and leaves that batch's
// answer to be taken when one of them is read; one that needs other blocks too sends only those.
// Every block then reads decoded, none alone.
TEST(Blocks, AReadAheadOfBlocksInFlightLeavesTheirAnswerToBeTakenWhenRead) {
    StoreImage store(StoreLayout::FourK, 2);
    std::vector<std::uint64_t> bids;
    std::vector<Bytes> plain;
    for (std::uint64_t i = 0; i < 6; ++i) {
        bids.push_back(0x1000 + 4 * i);
        plain.push_back(storeimage::HeapBlock(static_cast<std::uint8_t>(i), 1000));
        store.AddBlock(bids.back(),
                       storeimage::Cyclic(plain.back(), static_cast<std::uint32_t>(bids.back())));
    }
    store.SetRoots(0, store.AddBbtOfBlocks());
    TempFolder folder;
    auto parser = store.Open(folder, L"s.ost");
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls(
        {&CountingCyclic, &storeimage::InflateStandIn, &RecordingBatch, &HoldingSend, &AnsweringFinish});
    g_sentAhead.clear();
    g_batchSizes.clear();
    g_finished = 0;
    g_cyclicCalls = 0;

    parser->SendDecodedBlocksAhead(std::span(bids).first(4));
    ASSERT_EQ(g_sentAhead.size(), 1u);
    parser->PrefetchDecodedBlocks(std::span(bids).subspan(1, 2));
    EXPECT_TRUE(g_batchSizes.empty());
    EXPECT_EQ(g_finished, 0u);
    parser->PrefetchDecodedBlocks(std::span(bids).subspan(3, 2));
    EXPECT_EQ(g_batchSizes, std::vector<std::size_t>{1});
    EXPECT_EQ(g_finished, 1u);

    WorkFile out(folder);
    for (std::size_t i = 0; i < bids.size(); ++i) {
        parser->AppendBlock(bids[i], out.File());
        EXPECT_EQ(out.Take(), plain[i]) << i;
    }
    EXPECT_EQ(g_cyclicCalls, 1);  // the one block never named ahead
    EXPECT_EQ(g_finished, 1u);
}

}  // namespace

namespace {

// The folders' blocks go to the decoder in batches as the folder tree is read, not one by one.
TEST(Blocks, FoldersAreReadWithTheirBlocksDecodedAhead) {
    const std::string name = "pstextractor-mtnman1965.ost";
    const storetrees::StoreTrees trees(FixturePath(name));
    std::size_t folders = 0;
    for (const auto& node : trees.Nodes())
        folders += (node.nid & 0x1F) == 2 && trees.FindBlock(node.dataBid) != nullptr ? 1 : 0;
    ASSERT_GT(folders, 10u);
    TempFolder work;
    auto parser = OpenFixture(name, work);
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls({&CountingCyclic, &CountingInflate, &RecordingBatch});
    g_cyclicCalls = 0;
    g_inflateCalls = 0;
    g_batchSizes.clear();
    parser->ReadFolders(platform::WindowHandle::Null, platform::WindowHandle::Null);
    EXPECT_LT(static_cast<std::size_t>(g_cyclicCalls + g_inflateCalls), folders / 2);
    EXPECT_FALSE(g_batchSizes.empty());
}

// The name-to-id map read with the folders goes to the decoder in the folders' first batch: the
// folder tree of a cyclic-encoded store takes one batch and no block alone.
TEST(Blocks, TheNameToIdMapGoesInTheFoldersBatch) {
    TempFolder work;
    auto parser = OpenFixture("pst2john-2003_high-encryption_quickquick.pst", work);
    ASSERT_TRUE(parser);
    parser->SetBlockDecoderCalls({&CountingCyclic, &CountingInflate, &RecordingBatch});
    g_cyclicCalls = 0;
    g_batchSizes.clear();
    parser->ReadFolders(platform::WindowHandle::Null, platform::WindowHandle::Null);
    EXPECT_EQ(g_cyclicCalls, 0);
    EXPECT_EQ(g_batchSizes.size(), 1u);
}

}  // namespace
