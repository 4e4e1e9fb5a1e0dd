/*
 * Tests the reading of a store's two page B-trees: the one that maps block ids to file positions
 * and the one that lists nodes. Real fixture stores are read twice, by the parser and by a
 * separate reader, and the answers compared; small crafted stores then cover damaged pages,
 * cycles, range ends and page limits. A crafted store is built in a fixed order: blocks and pages
 * are added, the roots set, the file length adjusted where needed, and only then is it opened.
 * Lookups start from a root page that the caller passes in, so some tests pass a different page on
 * purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/Controls.h"
#include "platform/Files.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/StoreTrees.h"
#include "tests/support/TestSupport.h"

namespace {

using storeimage::Bytes;
using storeimage::PageTrailer;
using storeimage::StoreImage;
using testsupport::FixturePath;
using testsupport::TempFolder;

constexpr StoreLayout kLayouts[] = {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::FourK};

// The result labels failures and is also the key collected in layoutsSeen, so a changed text must
// be changed in that test's expected set too.
const char* Name(StoreLayout layout) {
    return layout == StoreLayout::Ansi ? "ANSI" : layout == StoreLayout::Unicode ? "Unicode" : "4K";
}

// Returns null when the store cannot be opened, which callers either skip or assert on. The run
// flag is set before the parser is handed out because a walk under the stop flag lists nothing.
std::unique_ptr<CKRPstParcer> OpenFixture(const std::wstring& path, const TempFolder& work) {
    auto parser = std::make_unique<CKRPstParcer>(work.Path(), 0);
    if (!parser->OpenStore(path)) return nullptr;
    parser->SetStopFlag(STOP_FLAG_RUN);
    return parser;
}

// The message nodes a list-mode walk hands over for one folder.
std::vector<std::uint32_t> ListedNids(CKRPstParcer& parser, std::uint32_t folder,
                                      const std::function<void()>& during = {}) {
    std::vector<std::uint32_t> nids;
    std::uint64_t data = 0, sub = 0;
    // Passing false selects list mode, where the id names the parent folder whose messages are
    // wanted; with true it names the one node to find. The data and sub variables are needed only
    // for the call.
    parser.WalkNbtWith(parser.GetNbtRoot(), folder, false, data, sub, [&](const NbtLeafEntry& entry) {
        nids.push_back(entry.nid);
        // Runs while the outer walk is still in progress, which lets a test make other parser
        // calls in the middle of a listing.
        if (during) during();
    });
    return nids;
}

// The low five bits of a node id hold its type, and 4 is a message: 0x10024 & 0x1F is 4. The nodes
// keep the order in which the separate reader gives them, so comparing with a listing checks order
// as well as content. Nodes on skippedPages are left out, for stores in which those leaves are
// damaged.
std::vector<std::uint32_t> ExpectedMessages(const storetrees::StoreTrees& trees, std::uint32_t folder,
                                            const std::set<std::int64_t>& skippedPages = {}) {
    std::vector<std::uint32_t> nids;
    for (const auto& node : trees.Nodes()) {
        if (node.parentNid == folder && (node.nid & 0x1F) == 4 && !skippedPages.contains(node.page)) {
            nids.push_back(node.nid);
        }
    }
    return nids;
}

// Tells whether a lookup should succeed at all. A block may end exactly at the end of the file but
// not beyond it, and an ANSI size with its top bit set is unusable.
bool Fits(const storetrees::Block& block, std::int64_t fileSize, bool ansi) {
    return !(ansi && block.size >= 0x8000) && block.offset >= 0 && block.offset + block.size <= fileSize;
}

// Every entry of both page B-trees of every fixture, as read by a separate reader, is found by the
// block lookup and the node walks.
TEST(BTreePages, EveryBlockAndNodeOfEveryFixtureIsFound) {
    // Stores that cannot be read are skipped below, so these counters back the minimums at the
    // end; without them the test could pass having compared nothing.
    std::size_t blocksChecked = 0, nodesChecked = 0, storesChecked = 0;
    std::set<std::string> layoutsSeen;
    for (const auto& name : testsupport::FixtureStores()) {
        const storetrees::StoreTrees trees(FixturePath(name));
        TempFolder work;
        auto parser = OpenFixture(FixturePath(name), work);
        if (!trees.Known() || !parser) continue;
        ++storesChecked;
        layoutsSeen.insert(Name(parser->GetLayout()));

        std::map<std::uint64_t, int> bidCount;
        for (const auto& block : trees.Blocks()) ++bidCount[block.bid];
        for (const auto& block : trees.Blocks()) {
            // An id listed more than once has no single right answer, so only unique ids are
            // compared; the same goes for nodes below.
            if (bidCount[block.bid] != 1) continue;
            std::int64_t offset = -1, size = -1;
            const bool found = parser->LookupBlock(parser->GetBbtRoot(), block.bid, offset, size);
            ASSERT_EQ(found, Fits(block, trees.FileSize(), trees.Ansi())) << name << " bid " << block.bid;
            if (!found) continue;
            EXPECT_EQ(offset, block.offset) << name << " bid " << block.bid;
            EXPECT_EQ(size, block.size) << name << " bid " << block.bid;
            ++blocksChecked;
        }

        std::map<std::uint32_t, int> nidCount;
        std::set<std::uint32_t> folders;
        for (const auto& node : trees.Nodes()) {
            ++nidCount[node.nid];
            if ((node.nid & 0x1F) == 2) folders.insert(node.nid);
        }
        for (const auto& node : trees.Nodes()) {
            if (nidCount[node.nid] != 1) continue;
            // Preset to a value other than zero so that an expected 0, such as a node without
            // subnodes, must really have been written by the walk.
            std::uint64_t data = 99, sub = 99;
            EXPECT_EQ(parser->WalkNbt(parser->GetNbtRoot(), node.nid, true, data, sub), 0);
            EXPECT_EQ(data, node.dataBid) << name << " nid " << node.nid;
            EXPECT_EQ(sub, node.subnodeBid) << name << " nid " << node.nid;
            ++nodesChecked;
        }
        for (const std::uint32_t folder : folders) {
            EXPECT_EQ(ListedNids(*parser, folder), ExpectedMessages(trees, folder))
                << name << " folder " << folder;
        }
    }
    EXPECT_GE(storesChecked, 70u);
    EXPECT_GT(blocksChecked, 15000u);
    EXPECT_GT(nodesChecked, 5000u);
    EXPECT_EQ(layoutsSeen, (std::set<std::string>{"4K", "ANSI", "Unicode"}));
}

// A damaged leaf of either tree is skipped: lookups and walks still reach everything else.
TEST(BTreePages, DamagedLeafPageIsSkippedAndTheRestStillFound) {
    const std::string name = "asposenet-SampleOstFile.ost";
    const storetrees::StoreTrees trees(FixturePath(name));
    const auto bbtLeaves = trees.LeafPages(true);
    const auto nbtLeaves = trees.LeafPages(false);
    // With at least three leaves, damaging the one at index 1 leaves good leaves on both sides of
    // it in the list, so the walk has to carry on past the bad page.
    ASSERT_GE(bbtLeaves.size(), 3u);
    ASSERT_GE(nbtLeaves.size(), 3u);

    TempFolder work;
    const std::wstring copy = testsupport::CopyFixture(name, work);
    auto bytes = testsupport::ReadFileBytes(copy);
    const std::int64_t badBbtLeaf = bbtLeaves[1];
    const std::int64_t badNbtLeaf = nbtLeaves[1];
    // One byte is changed in each leaf and the entries stay intact, so it is the page check that
    // must reject the leaf, not unreadable content.
    bytes.at(static_cast<std::size_t>(badBbtLeaf) + 496) = 0x81;  // wrong page type
    bytes.at(static_cast<std::size_t>(badNbtLeaf) + 489) = 14;    // wrong cEntMax
    const std::wstring damaged = work.WriteFile(L"damaged.ost", bytes);
    auto parser = OpenFixture(damaged, work);
    ASSERT_TRUE(parser);

    std::size_t lost = 0;
    for (const auto& block : trees.Blocks()) {
        std::int64_t offset = 0, size = 0;
        const bool found = parser->LookupBlock(parser->GetBbtRoot(), block.bid, offset, size);
        EXPECT_EQ(found, block.page != badBbtLeaf) << block.bid;
        // Counts the blocks that became unreachable; the check after the loop proves that the
        // damaged leaf held some.
        lost += found ? 0 : 1;
    }
    EXPECT_GT(lost, 0u);
    std::set<std::uint32_t> folders;
    for (const auto& node : trees.Nodes()) {
        std::uint64_t data = 0, sub = 0;
        parser->WalkNbt(parser->GetNbtRoot(), node.nid, true, data, sub);
        // A node on the damaged leaf reads as not found, which leaves data at 0.
        EXPECT_EQ(data, node.page == badNbtLeaf ? 0 : node.dataBid) << node.nid;
        // Folders whose own node sat on the damaged leaf are collected too: a listing goes by the
        // parent id in the message entries, so their messages on other leaves must still appear.
        if ((node.nid & 0x1F) == 2) folders.insert(node.nid);
    }
    for (const std::uint32_t folder : folders) {
        EXPECT_EQ(ListedNids(*parser, folder), ExpectedMessages(trees, folder, {badNbtLeaf})) << folder;
    }
}

// Lookups and walks made from inside a listing (as the caller's windows do) leave it intact.
TEST(BTreePages, NestedCallsDuringAListingLeaveItIntact) {
    const std::string name = "asposenet-SampleOstFile.ost";
    const storetrees::StoreTrees trees(FixturePath(name));
    TempFolder work;
    auto parser = OpenFixture(testsupport::CopyFixture(name, work), work);
    ASSERT_TRUE(parser);
    std::map<std::uint32_t, std::size_t> perFolder;
    for (const auto& node : trees.Nodes()) {
        if ((node.nid & 0x1F) == 4) ++perFolder[node.parentNid];
    }
    const auto busiest = std::max_element(perFolder.begin(), perFolder.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    // The folder with the most messages is used so that the nested calls run many times within one
    // listing.
    ASSERT_GE(busiest->second, 10u);

    std::size_t nestedFinds = 0;
    const auto nested = [&] {
        // Steps through the nodes seven at a time, wrapping at the end: 0, 7, 14 and so on. The
        // index moves on only after a successful find.
        const auto& other = trees.Nodes()[nestedFinds * 7 % trees.Nodes().size()];
        std::uint64_t data = 0, sub = 0;
        parser->WalkNbt(parser->GetNbtRoot(), other.nid, true, data, sub);
        std::int64_t offset = 0, size = 0;
        // The result is not checked here; the call is made to disturb any state that the block
        // lookup might share with the listing under way.
        parser->LookupBlock(parser->GetBbtRoot(), other.dataBid, offset, size);
        nestedFinds += data == other.dataBid ? 1 : 0;
    };
    EXPECT_EQ(ListedNids(*parser, busiest->first, nested), ExpectedMessages(trees, busiest->first));
    // One successful nested find per listed message: the outer walk must not spoil the inner ones
    // either.
    EXPECT_EQ(nestedFinds, busiest->second);
}

// The page checks of each layout, on crafted block B-tree pages: a page is used only with its
// own type, the capacity and entry size of its layout and no more entries than that capacity.
TEST(BTreePages, BlockTreePageChecksInEveryLayout) {
    for (const StoreLayout layout : kLayouts) {
        SCOPED_TRACE(Name(layout));
        StoreImage image(layout, 0);
        const PageTrailer kind = image.Kind(kBbtPageType, 0);
        std::vector<BbtLeafEntry> full;
        for (int i = 0; i < kind.maxEntries; ++i) {
            // Ids rise by 4 from 8, giving 8, 12, 16, and the size equals the index, so an answer
            // taken from a neighbouring entry shows up as a wrong size.
            full.push_back({static_cast<std::uint64_t>(8 + 4 * i), 4096, static_cast<std::uint16_t>(i)});
        }
        const Bytes good = image.BbtLeaf(full);
        struct Case {
            const char* what;
            PageTrailer trailer;
            bool found;
        };
        // Each trailer starts as a copy of the layout's correct one and gets its own deviation,
        // while the entries on the page stay the same.
        PageTrailer wrongType = kind, wrongMax = kind, wrongSize = kind, tooMany = kind, fullPage = kind;
        fullPage.count = wrongType.count = wrongMax.count = wrongSize.count = kind.maxEntries;
        wrongType.type = kNbtPageType;
        wrongMax.maxEntries = kind.maxEntries - 1;
        wrongSize.entrySize = image.Kind(kNbtPageType, 0).entrySize;
        tooMany.count = kind.maxEntries + 1;
        const Case cases[] = {{"full page", fullPage, true},
                              {"wrong type", wrongType, false},
                              {"wrong cEntMax", wrongMax, false},
                              {"leaf entry size of the other tree", wrongSize, false},
                              {"cEnt above cEntMax", tooMany, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            StoreImage store(layout, 0);
            Bytes page = good;
            store.SetTrailer(page, c.trailer);
            store.SetRoots(0, store.AddPage(page));
            // The entries point at offset 4096 and are shorter than a page, so this extra length
            // keeps them inside the file. A failed lookup can then only come from the page check.
            store.Truncate(store.End() + 4096);
            TempFolder folder;
            auto parser = store.Open(folder, L"s.pst");
            ASSERT_TRUE(parser);
            for (const auto& entry : full) {
                std::int64_t offset = 0, size = 0;
                ASSERT_EQ(parser->LookupBlock(parser->GetBbtRoot(), entry.bid, offset, size), c.found)
                    << entry.bid;
                if (c.found) {
                    EXPECT_EQ(size, entry.size);
                }
            }
        }
    }
}

// Lookups through crafted two-level block trees: descent, cycles, the end of the file.
TEST(BTreePages, BlockLookupDescendsStopsAtCyclesAndKeepsInsideTheFile) {
    for (const StoreLayout layout : kLayouts) {
        SCOPED_TRACE(Name(layout));
        StoreImage store(layout, 0);
        const std::int64_t data = store.AddBlock(0x40, Bytes(100, 1));
        // Both ids point at the same bytes but with different sizes, 100 and 50, so the size tells
        // which entry was used.
        const std::int64_t leafA = store.AddPage(store.BbtLeaf({{0x40, data, 100}, {0x44, data, 50}}));
        // The leaf of the second range: one block ends exactly at the end of the file, one a byte past it.
        const std::int64_t leafB = store.AddPage(Bytes(store.PageSize(), 0));
        // The position is taken before the page is added, so that the page can name itself as its
        // own child.
        const std::int64_t selfLoop = store.End();
        store.AddPage(store.Intermediate(kBbtPageType, {{0x200, selfLoop}}));
        const std::int64_t root = store.AddPage(
            store.Intermediate(kBbtPageType, {{0x40, leafA}, {0x100, leafB}, {0x200, selfLoop}}));
        const std::int64_t fileEnd = store.End() + 1000;
        // The page could only be reserved earlier, since the file's length depends on the pages
        // added after it. With the length known, 0x100 covers the last 1000 bytes, while 0x104
        // starts one byte later and so ends one byte too far.
        store.Overwrite(leafB, store.BbtLeaf({{0x100, fileEnd - 1000, 1000}, {0x104, fileEnd - 999, 1000}}));
        store.SetRoots(0, root);
        store.Truncate(fileEnd);
        TempFolder folder;
        auto parser = store.Open(folder, L"s.pst");
        ASSERT_TRUE(parser);

        struct Case {
            std::uint64_t bid;
            bool found;
            std::int64_t size;
        };
        // An id is looked up below the last root key that does not exceed it: 0x108 leads to the
        // leaf under 0x100, and 0x204 to the page under 0x200. That page sends the lookup back to
        // itself, so without a cycle check it would not end.
        const Case cases[] = {
            {0x44, true, 50},     // first leaf
            {0x45, true, 50},     // bit 0 is not part of the id
            {0x100, true, 1000},  // ends exactly at the end of the file
            {0x104, false, 0},    // one byte past it
            {0x3C, false, 0},     // below the first key of the root
            {0x204, false, 0},    // below a page that points to itself
            {0x108, false, 0},    // in range, not in the leaf
        };
        // Twice: the second time the places found first are kept, and must read the same.
        for (int round = 0; round < 2; ++round) {
            for (const auto& c : cases) {
                std::int64_t offset = 0, size = 0;
                // This id goes through ReadBlock, which drops bit 0 before the lookup and so
                // returns the 50 bytes of block 0x44.
                if (c.bid == 0x45) {
                    std::vector<std::uint8_t> block;
                    EXPECT_TRUE(parser->ReadBlock(c.bid, block));
                    EXPECT_EQ(block.size(), 50u);
                    continue;
                }
                EXPECT_EQ(parser->LookupBlock(parser->GetBbtRoot(), c.bid, offset, size), c.found) << c.bid;
                EXPECT_EQ(size, c.size) << c.bid;
            }
        }
        // A root at the end of the file finds nothing; another root finds only what lies below it,
        // not a place found from the store's root.
        std::int64_t offset = 0, size = 0;
        EXPECT_FALSE(parser->LookupBlock(parser->GetFileSize(), 0x40, offset, size));
        EXPECT_FALSE(parser->LookupBlock(leafB, 0x44, offset, size));
        EXPECT_TRUE(parser->LookupBlock(leafB, 0x100, offset, size));
        // Asking from another root must not have upset what is known for the store's own root.
        EXPECT_TRUE(parser->LookupBlock(parser->GetBbtRoot(), 0x44, offset, size));
        EXPECT_EQ(size, 50);
    }
}

// Both entries lie within one block of 0x8010 bytes, so the file's end rules out neither. Only the
// top bit of the 16-bit size separates them: 0x8000 is refused and 0x7FFF is the largest size
// accepted.
TEST(BTreePages, AnsiBlockSizeWithTopBitSetIsUnusable) {
    StoreImage store(StoreLayout::Ansi, 0);
    const std::int64_t data = store.AddBlock(0x40, Bytes(0x8010, 0));
    store.SetRoots(0, store.AddPage(store.BbtLeaf({{0x40, data, 0x8000}, {0x44, data, 0x7FFF}})));
    TempFolder folder;
    auto parser = store.Open(folder, L"s.pst");
    ASSERT_TRUE(parser);
    std::int64_t offset = 0, size = 0;
    EXPECT_FALSE(parser->LookupBlock(parser->GetBbtRoot(), 0x40, offset, size));
    EXPECT_TRUE(parser->LookupBlock(parser->GetBbtRoot(), 0x44, offset, size));
}

// Node walks on crafted trees of each layout: a full leaf, find and list modes, a missing node,
// associated messages, a page that points back to itself, a start page past the end.
TEST(BTreePages, NodeWalksInEveryLayout) {
    for (const StoreLayout layout : kLayouts) {
        SCOPED_TRACE(Name(layout));
        StoreImage store(layout, 0);
        const int capacity = store.Kind(kNbtPageType, 0).maxEntries;
        std::vector<NbtLeafEntry> first, second;
        for (int i = 0; i < capacity; ++i) {
            // Folder 0x122's messages (type 4) and associated messages (type 8), and one other folder's
            // message.
            const auto nid = static_cast<std::uint32_t>(0x10000 + i * 0x20 + (i % 5 == 0 ? 8 : 4));
            // Steps of 0x20 leave the low five bits free for the type. Index 0 gives 0x10008, an
            // associated message; index 1 gives 0x10024, a message of folder 0x122; index 3 gives
            // 0x10064, a message of folder 0x8022.
            first.push_back({nid, static_cast<std::uint64_t>(0x1000 + 4 * i), 0, i == 3 ? 0x8022u : 0x122u});
        }
        second.push_back({0x90004, 0x3000, 0x3004, 0x122});
        second.push_back({0x90022, 0x3008, 0, 0x122});  // a folder below the folder: not a message
        const std::int64_t leafA = store.AddPage(store.NbtLeaf(first));
        const std::int64_t leafB = store.AddPage(store.NbtLeaf(second));
        // Taken before the root is added, so that its third entry can point back to the root. A
        // listing that followed that entry again would repeat messages or never end.
        const std::int64_t root = store.End();
        store.AddPage(
            store.Intermediate(kNbtPageType, {{0x10000, leafA}, {0x90000, leafB}, {0x90010, root}}));
        store.SetRoots(root, 0);
        TempFolder folder;
        auto parser = store.Open(folder, L"s.pst");
        ASSERT_TRUE(parser);

        for (const auto& entry : first) {
            std::uint64_t data = 0, sub = 1;
            EXPECT_EQ(parser->WalkNbt(root, entry.nid, true, data, sub), 0);
            EXPECT_EQ(data, entry.dataBid) << entry.nid;
            EXPECT_EQ(sub, 0u);
        }
        std::uint64_t data = 5, sub = 5;
        parser->WalkNbt(root, 0x90004, true, data, sub);
        EXPECT_EQ(sub, 0x3004u);
        // Both variables still hold the answer for 0x90004, so the zeros below show that a failed
        // find clears them instead of leaving an old result.
        parser->WalkNbt(root, 0x20004, true, data, sub);  // not in the tree
        EXPECT_EQ(data, 0u);
        EXPECT_EQ(sub, 0u);
        data = sub = 5;
        // A start page outside the file is a different failure from a missing node: the call
        // returns 1 and leaves data as it was.
        EXPECT_EQ(parser->WalkNbt(parser->GetFileSize(), 0x90004, true, data, sub), 1);
        EXPECT_EQ(data, 5u);

        std::vector<std::uint32_t> expected;
        for (const auto& entry : first) {
            if (entry.parentNid == 0x122 && (entry.nid & 0x1F) == 4) expected.push_back(entry.nid);
        }
        // The second leaf adds just this one, after those of the first, because a listing follows
        // the order of the leaves.
        expected.push_back(0x90004);
        EXPECT_EQ(ListedNids(*parser, 0x122), expected);
    }
}

// The first listing finds both messages, which proves the tree can be read, so the empty second
// one is due to the flag alone.
TEST(BTreePages, StopFlagEndsTheWalk) {
    StoreImage store(StoreLayout::Unicode, 0);
    store.SetRoots(store.AddPage(store.NbtLeaf({{0x24, 0x40, 0, 0x122}, {0x44, 0x48, 0, 0x122}})), 0);
    TempFolder folder;
    auto parser = store.Open(folder, L"s.pst");
    ASSERT_TRUE(parser);
    EXPECT_EQ(ListedNids(*parser, 0x122).size(), 2u);
    parser->SetStopFlag(STOP_FLAG_STOP);
    EXPECT_TRUE(ListedNids(*parser, 0x122).empty());
}

// The folder walk's page step collects folder nodes and steps the folder read's progress bar.
TEST(BTreePages, FolderWalkCollectsFoldersAndStepsProgress) {
    struct Case {
        int position;
        int next;
    };
    // The bar moves on by 2 from the position it reports, as in 10 to 12 and 94 to 96, but from 95
    // it starts again at 2.
    for (const Case c : {Case{10, 12}, Case{94, 96}, Case{95, 2}}) {
        StoreImage store(StoreLayout::Ansi, 0);
        // Types 2, 4 and 2 by the low five bits: two folders with a message between them, which
        // must not be collected.
        const std::int64_t leaf = store.AddPage(
            store.NbtLeaf({{0x22, 0x40, 0x44, 0x22}, {0x24, 0x48, 0, 0x22}, {0x42, 0x4C, 0, 0x22}}));
        const std::int64_t root = store.AddPage(store.Intermediate(kNbtPageType, {{0x20, leaf}}));
        store.SetRoots(root, 0);
        TempFolder folder;
        auto parser = store.Open(folder, L"s.pst");
        ASSERT_TRUE(parser);
        // This window reports the same position however often it is set, so each step computes the
        // same next value.
        testsupport::RecordingWindow progress(
            [&](const testsupport::RecordedMessage& m) -> platform::LResult {
                return m.message == platform::kProgressGetPosMessage ? c.position : 0;
            });
        parser->SetProgressControls(platform::WindowHandle::Null, progress.Handle());

        std::vector<std::int64_t> pending;
        // For an inner page the step only queues the children's positions and does not go down
        // itself; the caller has to pass each queued page in turn, as done below for the leaf.
        parser->WalkNbtPage(root, pending);
        ASSERT_EQ(pending, std::vector<std::int64_t>{leaf});
        parser->WalkNbtPage(leaf, pending);
        const auto& entries = parser->GetFolderEntries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].nid, 0x22u);
        EXPECT_EQ(entries[0].subnodeBid, 0x44u);
        EXPECT_EQ(entries[1].nid, 0x42u);
        std::vector<platform::WParam> set;
        for (const auto& m : progress.Messages()) {
            if (m.message == platform::kProgressSetPosMessage) set.push_back(m.wparam);
        }
        // Two position messages are expected over both calls together, for example 12 and 12 when
        // the window reports 10.
        EXPECT_EQ(set, (std::vector<platform::WParam>(2, static_cast<platform::WParam>(c.next))));
    }
}

}  // namespace
