// Heap-on-node and B-tree-on-heap writing, read back through the parser's heap reader: HIDs of
// allocations in many blocks, block headers (including the bitmap headers), fill levels, the BTH
// levels, and the exact bytes of a small heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "MailDll/pst/BthBuilder.h"
#include "MailDll/pst/HeapBuilder.h"
#include "tests/MailDll/pst/ReadBack.h"

namespace {

// Reads two bytes with the low byte first, as the heap stores its numbers. Both at and at + 1 must
// lie inside the vector, since neither is checked.
std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Block sizes as the fill levels should describe them.
std::uint8_t LevelOf(const std::vector<std::uint8_t>& block) {
    // The subtraction is unsigned, so a block larger than kMaxBlockData would wrap to a huge free
    // size.
    return pst::HeapFillLevel(pst::kMaxBlockData - block.size());
}

// Fill levels are packed two to a byte, the even one in the low half. With at = 8, level 3 is the
// high half of byte 9.
std::uint8_t Nibble(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t i) {
    const std::uint8_t byte = bytes[at + i / 2];
    return i % 2 == 0 ? byte & 0x0F : byte >> 4;
}

TEST(HeapBuilder, AllocationsInManyBlocksReadBack) {
    // Sizes that fill blocks unevenly, enough of them to pass the bitmap blocks 8 and 136.
    const std::size_t sizes[] = {1, 7, 3580, 100, 2, 3000, 513, 3579};
    pst::HeapBuilder builder(0x7C);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> placed;
    // The sizes add up to 10782 bytes per round of eight, so 900 allocations hold about 1.2 MB.
    for (std::size_t i = 0; placed.size() < 900; ++i) {
        auto bytes = readback::Bytes(sizes[i % std::size(sizes)], static_cast<std::uint8_t>(i));
        // The move happens inside emplace_back, after Allocate has returned, so the order in which
        // the two arguments are evaluated does not matter.
        placed.emplace_back(builder.Allocate(bytes), std::move(bytes));
    }
    builder.SetUserRoot(placed[3].first);
    const pst::NodeData data = builder.Build();
    // The checks below index block 136 directly, so it must exist; this also asks for at least one
    // block behind it.
    ASSERT_GT(data.blocks.size(), 137u);

    const CHeapOnNode heap(data.blocks);
    ASSERT_TRUE(heap.IsValid());
    EXPECT_EQ(heap.ClientSignature(), 0x7C);
    EXPECT_EQ(heap.UserRoot(), placed[3].first);
    for (const auto& [hid, bytes] : placed) {
        const auto allocation = heap.Allocation(hid);
        ASSERT_EQ(std::vector<std::uint8_t>(allocation.begin(), allocation.end()), bytes) << std::hex << hid;
    }
    for (std::size_t b = 0; b < data.blocks.size(); ++b) {
        const auto& block = data.blocks[b];
        EXPECT_LE(block.size(), pst::kMaxBlockData);
        EXPECT_EQ(U16(block, 0) % 2, 0u);
        // The first allocation starts right behind the block's header.
        const std::size_t header = b == 0 ? 12 : (b == 8 || b == 136) ? 66 : 2;
        // A block's first two bytes say where its allocation table starts. The table opens with
        // two 2-byte counts, so the first offset is 4 bytes in. A header of 66 is the 2-byte table
        // offset plus 64 bytes holding 128 fill levels.
        EXPECT_EQ(U16(block, U16(block, 0) + 4), header) << "block " << b;
    }
    // Block 0 describes itself and the seven blocks after it, in bytes 8 to 11.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(Nibble(data.blocks[0], 8, i), LevelOf(data.blocks[i]));
    for (std::size_t bitmap : {8u, 136u}) {
        for (std::size_t i = 0; i < 128; ++i) {
            const std::size_t b = bitmap + i;
            // The bitmap in block 8 covers blocks 8 to 135 and the next one starts at 136, each
            // beginning with its own block. Entries for blocks the heap does not have stay 0.
            EXPECT_EQ(Nibble(data.blocks[bitmap], 2, i), b < data.blocks.size() ? LevelOf(data.blocks[b]) : 0)
                << "block " << b;
        }
    }
}

// A higher level means less room. Most cases come in pairs on either side of a limit: 3584 free
// bytes still give level 0, 3583 give level 1.
TEST(HeapBuilder, FillLevelBoundaries) {
    const struct {
        std::size_t freeBytes;
        std::uint8_t level;
    } cases[] = {{8176, 0}, {3584, 0}, {3583, 1}, {2560, 1}, {2559, 2}, {1024, 6}, {1023, 7},
                 {256, 9},  {255, 10}, {16, 13},  {15, 14},  {8, 14},   {7, 15},   {0, 15}};
    for (const auto& c : cases) EXPECT_EQ(pst::HeapFillLevel(c.freeBytes), c.level) << c.freeBytes;
}

TEST(HeapBuilder, RejectsBadAllocationsAndOverwrites) {
    pst::HeapBuilder builder(0xBC);
    const std::uint32_t hid = builder.Allocate(readback::Bytes(10, 1));
    EXPECT_THROW(builder.Allocate({}), std::invalid_argument);
    EXPECT_THROW(builder.Allocate(readback::Bytes(pst::kMaxHeapAllocation + 1, 0)), std::invalid_argument);
    EXPECT_THROW(builder.Overwrite(hid, readback::Bytes(11, 0)), std::invalid_argument);
    // Only one allocation exists so far, so neither this id nor the next was ever handed out.
    EXPECT_THROW(builder.Overwrite(pst::MakeHid(0, 2), readback::Bytes(10, 0)), std::invalid_argument);
    EXPECT_THROW(builder.Overwrite(pst::MakeHid(1, 1), readback::Bytes(10, 0)), std::invalid_argument);
    builder.Overwrite(hid, readback::Bytes(10, 9));
    const pst::NodeData data = builder.Build();
    // The heap reader is a temporary that is gone after this line, so the bytes compared below
    // must not live in it; data outlives both.
    const auto allocation = CHeapOnNode(data.blocks).Allocation(hid);
    EXPECT_EQ(std::vector<std::uint8_t>(allocation.begin(), allocation.end()), readback::Bytes(10, 9));
}

TEST(HeapBuilder, EmptyHeapIsOneBlock) {
    // Expected are a 12-byte header (table offset 12, signature bytes, no user root, fill levels
    // 0) and a table with both counts 0 and a single offset, 12, where the first allocation would
    // start.
    const pst::NodeData data = pst::HeapBuilder(0xBC).Build();
    const std::vector<std::uint8_t> expected{0x0C, 0x00, 0xEC, 0xBC, 0,    0,    0,    0,    0,
                                             0,    0,    0,    0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};
    ASSERT_EQ(data.blocks.size(), 1u);
    EXPECT_EQ(data.blocks[0], expected);
}

// Records of several key and data sizes, given in shuffled order, come back sorted through as
// many index levels as their number needs.
TEST(BthBuilder, RecordsReadBackThroughIndexLevels) {
    // An allocation holds at most 3580 bytes: 447 records of 8 bytes take 3576 and fit in one
    // leaf, 448 need 3584 and so an index level. Index entries are the key plus a 4-byte HID,
    // again 447 to an allocation with 4-byte keys, so 447 * 447 + 1 records need a second level.
    const struct {
        std::uint8_t keySize, dataSize;
        std::size_t count;
        std::uint8_t levels;
    } cases[] = {{4, 4, 0, 0},     {2, 6, 1, 0},    {4, 4, 447, 0},          {4, 4, 448, 1},
                 {16, 32, 300, 1}, {2, 6, 5000, 1}, {4, 4, 447 * 447 + 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.keySize) << " count " << c.count);
        std::vector<std::vector<std::uint8_t>> records;
        for (std::size_t i = 0; i < c.count; ++i) {
            std::vector<std::uint8_t> record(c.keySize + c.dataSize, 0);
            // Keys rise with i, so records is already in the expected order. That order is
            // numeric, not bytewise: 253 (FD 00) comes before 256 (00 01).
            pst::PutLittleEndian(record, 0, i * 3 + 1, std::min<std::size_t>(c.keySize, 8));
            pst::PutLittleEndian(record, c.keySize, i ^ 0x5A5A, std::min<std::size_t>(c.dataSize, 8));
            records.push_back(std::move(record));
        }
        std::vector<std::vector<std::uint8_t>> shuffled = records;
        // The fixed seed repeats the same order on each run.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

        pst::HeapBuilder builder(0xBC);
        pst::BthBuilder tree(builder, c.keySize, c.dataSize);
        for (const auto& r : shuffled)
            tree.Add(std::span(r).first(c.keySize), std::span(r).subspan(c.keySize));
        // The tree stores its records in the builder's heap, so it must be finished before Build.
        tree.Finish();
        const pst::NodeData data = builder.Build();

        const CHeapOnNode heap(data.blocks);
        heap::BthHeader header;
        ASSERT_TRUE(heap::ReadBthHeader(heap.Allocation(tree.HeaderHid()), header));
        EXPECT_EQ(header.type, 0xB5);
        EXPECT_EQ(header.keySize, c.keySize);
        EXPECT_EQ(header.entrySize, c.dataSize);
        EXPECT_EQ(header.levels, c.levels);
        // An empty tree still has a header, with root 0.
        EXPECT_EQ(header.hidRoot == 0, c.count == 0);
        std::vector<std::span<const std::uint8_t>> read;
        heap.CollectBthRecords(header, read);
        ASSERT_EQ(read.size(), records.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_TRUE(std::equal(read[i].begin(), read[i].end(), records[i].begin(), records[i].end()))
                << i;
    }
}

TEST(BthBuilder, RejectsBadShapesAndDuplicateKeys) {
    pst::HeapBuilder builder(0xBC);
    // Key size 3 is not allowed, and data sizes 0 and 33 lie just outside the range of 1 to 32.
    EXPECT_THROW(pst::BthBuilder(builder, 3, 4), std::invalid_argument);
    EXPECT_THROW(pst::BthBuilder(builder, 4, 0), std::invalid_argument);
    EXPECT_THROW(pst::BthBuilder(builder, 4, 33), std::invalid_argument);
    pst::BthBuilder tree(builder, 2, 2);
    const std::vector<std::uint8_t> key{1, 2};
    const std::vector<std::uint8_t> data{3, 4};
    EXPECT_THROW(tree.Add(key, std::vector<std::uint8_t>{3}), std::invalid_argument);
    tree.Add(key, data);
    // Add accepts the repeated key; the duplicate is reported only by Finish.
    tree.Add(key, data);
    EXPECT_THROW(tree.Finish(), std::invalid_argument);
}

}  // namespace
