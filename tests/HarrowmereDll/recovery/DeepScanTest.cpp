/*
 * Checks the scan that finds a store's blocks and nodes again by reading its pages instead of
 * following its trees. One test compares the result with the trees of intact fixtures; the others
 * build a small image page by page, open it, run DeepScanFile and read the records back through
 * GetDeepIndex. An image must be padded up to the start of the scan before its pages are added,
 * since whatever lies earlier is not read. Block records come in two kinds, a range of ids found
 * on a leaf page and a single block found by its trailer.
 */
#include <gtest/gtest.h>

#include <set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/StoreTrees.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using storeimage::Bytes;
using storeimage::StoreImage;

// Pads the image with empty pages up to where the scan begins reading.
void PadToScanStart(StoreImage& image) {
    // For the layouts without 4K pages the scan begins at 0x4400, which is 34 pages of 512 bytes.
    const std::int64_t start = image.Layout() == StoreLayout::FourK ? 8192 : 0x4400;
    while (image.End() < start) image.AddPage(Bytes(image.PageSize(), 0));
}

// Reads records by index from 0 until ReadBlock fails, which marks the end, so the list keeps the
// order in which the scan stored them.
std::vector<ST_RECOVERED_BLOCK> BlockRecords(CKRPstParcer& parser) {
    std::vector<ST_RECOVERED_BLOCK> out;
    ST_RECOVERED_BLOCK record;
    for (std::uint32_t i = 0; parser.GetDeepIndex().ReadBlock(i, record); ++i) out.push_back(record);
    return out;
}

// Every block of the block B-tree is found again through the scan's index alone, and every
// message and folder node of the node B-tree is in the recovered indexes.
TEST(DeepScan, FindsEveryBlockAndNodeOfIntactStores) {
    for (const char* name : {"pstsdk-test_ansi.pst", "hiraoka-simple.pst",
                             "pst2john-2003_high-encryption_quickquick.pst", "pstextractor-mtnman1965.ost"}) {
        SCOPED_TRACE(name);
        testsupport::TempFolder work;
        const std::wstring path = testsupport::CopyFixture(name, work);
        const storetrees::StoreTrees trees(path);
        CKRPstParcer parser(work.Path(), 1);
        ASSERT_TRUE(parser.OpenStore(path));
        // Under the stop flag a scan records nothing, as the last test shows, so the flag is set
        // to run first.
        parser.SetStopFlag(STOP_FLAG_RUN);
        parser.DeepScanFile();
        std::size_t found = 0;
        for (const auto& block : trees.Blocks()) {
            std::int64_t offset = 0;
            std::int64_t size = 0;
            // A block counts only where offset and size both agree with the tree. An outdated copy
            // of the same id at another place would leave the total short.
            if (parser.LookupRecoveredBlock(block.bid, offset, size) && offset == block.offset &&
                size == block.size) {
                ++found;
            }
        }
        EXPECT_EQ(found, trees.Blocks().size());
        // Sets, because a scan may meet a node on more than one page and order does not matter
        // here. The check goes one way: recovered ids that the tree lacks are no failure.
        std::set<std::uint32_t> messages;
        std::set<std::uint32_t> folders;
        ST_RECOVERED_NODE node;
        for (std::uint32_t i = 0; parser.GetDeepIndex().ReadMessage(i, node); ++i) messages.insert(node.nid);
        for (std::uint32_t i = 0; parser.GetDeepIndex().ReadFolder(i, node); ++i) folders.insert(node.nid);
        for (const auto& n : trees.Nodes()) {
            // The low five bits of a node id are its type, 4 for a message and 2 for a folder:
            // 0x200024 & 0x1F is 4, 0x8042 & 0x1F is 2.
            if ((n.nid & 0x1F) == 4) {
                EXPECT_TRUE(messages.count(n.nid)) << n.nid;
            }
            // Folders with subnodes or without a parent are kept out of the index, as the node
            // leaf test shows, so they are not asked for.
            if ((n.nid & 0x1F) == 2 && n.subnodeBid == 0 && n.parentNid != 0) {
                EXPECT_TRUE(folders.count(n.nid)) << n.nid;
            }
        }
    }
}

// A page's ids are gathered into ranges, not stored one by one. On the second page 0x80 and 0x90
// share a range although 0x100000004, whose upper 32 bits are 1, stands between them and gets a
// record of its own.
TEST(DeepScan, BlockTreeLeavesGiveOneRangePerIdGroup) {
    testsupport::TempFolder work;
    StoreImage image(StoreLayout::Unicode, 0);
    PadToScanStart(image);
    const std::int64_t data = image.AddBlock(0x100, storeimage::HeapBlock(1));
    const std::int64_t first =
        image.AddPage(image.BbtLeaf({{0x40, data, 64}, {0x44, data, 64}, {0x48, data, 0}, {0x4C, data, 64}}));
    const std::int64_t second =
        image.AddPage(image.BbtLeaf({{0x80, data, 64}, {0x100000004ULL, data, 64}, {0x90, data, 64}}));
    image.AddPage(Bytes(image.PageSize(), 0));
    auto parser = image.Open(work, L"scan.pst");
    parser->DeepScanFile();
    const auto records = BlockRecords(*parser);
    // One range from the first page and two from the second. The data block 0x100 itself leaves no
    // record.
    ASSERT_EQ(records.size(), 3u);
    // The third entry's size 0 ends the first page's walk.
    EXPECT_EQ(records[0].firstBid, 0x40u);
    // The range ends at 0x44, so 0x4C is lost as well, although its own size of 64 is valid.
    EXPECT_EQ(records[0].lastBid, 0x44u);
    EXPECT_EQ(records[0].offset, first);
    // Size 0 marks a range: the offset is then that of the leaf page, where the block's entry must
    // still be looked up, and not that of a block.
    EXPECT_EQ(records[0].size, 0u);
    EXPECT_EQ(records[1].firstBid, 0x80u);
    EXPECT_EQ(records[1].lastBid, 0x90u);
    EXPECT_EQ(records[2].firstBid, 0x100000004ULL);
    EXPECT_EQ(records[2].offset, second);
}

TEST(DeepScan, BlockTrailersNeedMatchingTypeBytesAndSignature) {
    struct Case {
        std::uint8_t type;
        std::uint8_t repeat;
        bool rightSignature;
        bool recorded;
    };
    // The first case is right in everything. The others each spoil one thing: the repeated type
    // byte, the signature, or a type that is not accepted even though its repeat and signature
    // match.
    for (const Case c : {Case{5, 5, true, true}, Case{5, 6, true, false}, Case{5, 5, false, false},
                         Case{0x90, 0x90, true, false}}) {
        testsupport::TempFolder work;
        StoreImage image(StoreLayout::Unicode, 0);
        PadToScanStart(image);
        Bytes page(512, 0);
        // The trailer of a 512-byte Unicode page takes its last 16 bytes, so it starts at 496 with
        // the type and its repeat.
        page[496] = c.type;
        page[497] = c.repeat;
        const std::int64_t at = image.AddPage(page);
        image.AddPage(Bytes(512, 0));
        // A 100-byte block ending at 128: its 16-byte trailer cb, wSig, dwCRC, bid sits at 112.
        const std::uint64_t bid = 0x2468;
        // The signature folds offset ^ bid to 16 bits by XOR of its halves. For a page at 0x4400,
        // 0x4400 ^ 0x2468 is 0x6068 and the upper half is 0, so the signature is 0x6068; the wrong
        // one is 0x6069.
        const std::uint64_t x = static_cast<std::uint64_t>(at) ^ bid;
        const auto signature =
            static_cast<std::uint16_t>(((x >> 16) ^ (x & 0xFFFF)) + (c.rightSignature ? 0 : 1));
        Bytes trailer{
            100, 0, static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8), 0, 0,
            0,   0};
        for (int i = 0; i < 8; ++i) trailer.push_back(static_cast<std::uint8_t>(bid >> (8 * i)));
        // Blocks are padded to multiples of 64 with the trailer at the very end: 100 + 16 is 116,
        // rounded up to 128, and 128 - 16 gives 112.
        image.Overwrite(at + 112, trailer);
        auto parser = image.Open(work, L"trailer.pst");
        parser->DeepScanFile();
        const auto records = BlockRecords(*parser);
        ASSERT_EQ(records.size(), c.recorded ? 1u : 0u) << int(c.type) << int(c.repeat) << c.rightSignature;
        if (c.recorded) {
            EXPECT_EQ(records[0].firstBid, bid);
            EXPECT_EQ(records[0].offset, at);
            // A size other than 0 marks a single block, so the lookup can return the record's own
            // offset.
            EXPECT_EQ(records[0].size, 100u);
            std::int64_t offset = 0;
            std::int64_t size = 0;
            EXPECT_TRUE(parser->LookupRecoveredBlock(bid, offset, size));
            EXPECT_EQ(offset, at);
        }
    }
}

TEST(DeepScan, NodeLeavesFeedTheMessageAndFolderIndexes) {
    testsupport::TempFolder work;
    StoreImage image(StoreLayout::Ansi, 0);
    PadToScanStart(image);
    image.AddPage(image.NbtLeaf({{0x200024, 0x104, 0, 0x8022},    // message
                                 {0x200044, 0, 0, 0x8022},        // message without data: skipped
                                 {0x8042, 0x108, 0, 0x8022},      // folder
                                 {0x8062, 0x10C, 0x110, 0x8022},  // folder with subnodes: skipped
                                 {0x8082, 0x114, 0, 0},           // folder without parent: skipped
                                 {0x61, 0x118, 0, 0}}));          // other node types: ignored
    // An intermediate page has the node tree's page type too, but its entries point to further
    // pages, not to nodes. It must add to neither count.
    Bytes intermediate = image.Intermediate(kNbtPageType, {{0x21, 0x4A00}});
    image.AddPage(intermediate);
    image.AddPage(Bytes(512, 0));
    auto parser = image.Open(work, L"nodes.pst");
    parser->DeepScanFile();
    EXPECT_EQ(parser->GetDeepIndex().MessageCount(), 1u);
    EXPECT_EQ(parser->GetDeepIndex().FolderCount(), 1u);
    ST_RECOVERED_NODE folder;
    ASSERT_TRUE(parser->GetDeepIndex().ReadFolder(0, folder));
    EXPECT_EQ(folder.nid, 0x8042u);
    // The second value of a leaf entry is the data block's id, the third the subnode block's and
    // the fourth the parent.
    EXPECT_EQ(folder.bidData, 0x108u);
}

TEST(DeepScan, AStopEndsTheScanAndSmallStoresReportProgressOnce) {
    testsupport::TempFolder work;
    StoreImage image(StoreLayout::Unicode, 0);
    PadToScanStart(image);
    image.AddPage(image.NbtLeaf({{0x24, 0x104, 0, 0x8022}}));
    image.AddPage(Bytes(512, 0));
    auto parser = image.Open(work, L"stop.pst");
    testsupport::RecordingWindow status;
    parser->SetProgressControls(status.Handle(), platform::WindowHandle::Null);
    // The same parser scans twice. The stopped run must leave neither records nor progress
    // messages, or the totals of 1 after the second run would not hold.
    parser->SetStopFlag(STOP_FLAG_STOP);
    parser->DeepScanFile();
    EXPECT_EQ(parser->GetDeepIndex().MessageCount(), 0u);
    EXPECT_TRUE(status.Messages().empty());
    parser->SetStopFlag(STOP_FLAG_RUN);
    parser->DeepScanFile();
    EXPECT_EQ(parser->GetDeepIndex().MessageCount(), 1u);
    EXPECT_EQ(status.Messages().size(), 1u);
}

}  // namespace
