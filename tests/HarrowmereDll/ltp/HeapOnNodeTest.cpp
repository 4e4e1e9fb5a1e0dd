// Heap-on-node: HID resolution at the page-map edges, heaps over several blocks, BTH records.
#include <gtest/gtest.h>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"

using namespace testheap;

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> list) { return list; }

}  // namespace

TEST(HeapOnNode, ResolvesHidsOnlyInsideTheirPageMap) {
    HeapBlockBuilder builder(0);
    builder.Add(Bytes({1, 2, 3}));
    builder.Add(Bytes({4, 5}));
    builder.Add(Bytes({6, 7, 8, 9}));
    std::vector<std::uint8_t> block = builder.Build();
    // Bytes behind the page map, so that an index one past cAlloc would find entries to read.
    block.insert(block.end(), {0x40, 0x00, 0x50, 0x00});
    const HeapBlockList blocks{block};
    const CHeapOnNode heap(blocks);
    ASSERT_TRUE(heap.IsValid());

    struct Case {
        std::uint32_t hid;
        std::vector<std::uint8_t> expected;  // empty: does not resolve
    } cases[] = {
        {Hid(0, 1), {1, 2, 3}},     // first index
        {Hid(0, 3), {6, 7, 8, 9}},  // last index
        {Hid(0, 4), {}},            // one past cAlloc
        {Hid(0, 0), {}},            // index 0 never resolves
        {Hid(0, 1) | 0x1F, {}},     // not a HID (a subnode id)
        {Hid(1, 1), {}},            // a block the heap does not have
        {0, {}},
    };
    for (const Case& c : cases) {
        const auto value = heap.Allocation(c.hid);
        EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.end()), c.expected) << std::hex << c.hid;
    }
}

TEST(HeapOnNode, RefusesPageMapEntriesOutsideTheBlock) {
    HeapBlockBuilder builder(0);
    builder.Add(Bytes({1, 2, 3, 4}));
    builder.Add(Bytes({5, 6}));
    const std::vector<std::uint8_t> good = builder.Build();
    const std::size_t pageMap = good[0] | (good[1] << 8);

    std::size_t start = 0;
    std::size_t end = 0;
    // End entry past the data.
    std::vector<std::uint8_t> block = good;
    PutU16(block, pageMap + 8, static_cast<std::uint16_t>(block.size() + 1));
    EXPECT_FALSE(heap::ResolveHid(block, Hid(0, 2), start, end));
    EXPECT_EQ(start, 0u);
    // An empty and a backwards allocation.
    block = good;
    PutU16(block, pageMap + 6, 16);
    PutU16(block, pageMap + 8, 16);
    EXPECT_FALSE(heap::ResolveHid(block, Hid(0, 2), start, end));
    PutU16(block, pageMap + 6, 17);
    EXPECT_FALSE(heap::ResolveHid(block, Hid(0, 2), start, end));
    // A page map cut off by the end of the block.
    block = good;
    block.resize(pageMap + 7);
    EXPECT_FALSE(heap::ResolveHid(block, Hid(0, 2), start, end));
    // A page map offset beyond the block.
    block = good;
    PutU16(block, 0, 0xFFF0);
    EXPECT_FALSE(heap::ResolveHid(block, Hid(0, 1), start, end));
    EXPECT_TRUE(heap::ResolveHid(good, Hid(0, 2), start, end));
    EXPECT_EQ(end - start, 2u);
}

TEST(HeapOnNode, ResolvesEachBlockThroughItsOwnPageMap) {
    HeapBlockBuilder first(0);
    first.Add(Bytes({0xAA, 0xAA}));
    first.Add(Bytes({0xAB}));
    HeapBlockBuilder second(1);
    second.Add(Bytes({1}));
    const std::uint32_t inSecond = second.Add(Bytes({2, 3, 4, 5, 6}));
    const HeapBlockList blocks{first.Build(), second.Build()};
    const CHeapOnNode heap(blocks);

    const auto value = heap.Allocation(inSecond);
    EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.end()), Bytes({2, 3, 4, 5, 6}));
    EXPECT_EQ(heap.Allocation(Hid(0, 2)).size(), 1u);
    EXPECT_TRUE(heap.Allocation(Hid(1, 3)).empty());
}

TEST(HeapOnNode, PageMapKeepsEntriesUpToTheLimit) {
    std::vector<std::uint8_t> entries;
    for (int v : {12, 20, 400, 30}) AppendU16(entries, static_cast<std::uint16_t>(v));
    std::vector<std::uint16_t> starts;
    heap::ReadHeapPageMap(entries, 5, 100, starts);  // one entry more than the bytes hold
    EXPECT_EQ(starts, (std::vector<std::uint16_t>{12, 20, 30}));
}

TEST(HeapOnNode, BthRecordsFollowIndexLevels) {
    HeapBlockBuilder builder(0);
    std::vector<std::uint8_t> leafA;
    AppendPcRecord(leafA, 0x0001, 3, 10);
    AppendPcRecord(leafA, 0x0002, 3, 20);
    std::vector<std::uint8_t> leafB;
    AppendPcRecord(leafB, 0x0003, 3, 30);
    const std::uint32_t hidA = builder.Add(leafA);
    const std::uint32_t hidB = builder.Add(leafB);
    std::vector<std::uint8_t> index;  // 2-byte keys and HIDs
    AppendU16(index, 0x0001);
    AppendU32(index, hidA);
    AppendU16(index, 0x0003);
    AppendU32(index, hidB);
    const std::uint32_t hidIndex = builder.Add(index);
    const HeapBlockList blocks{builder.Build()};
    const CHeapOnNode heap(blocks);

    std::vector<std::span<const std::uint8_t>> records;
    heap.CollectBthRecords(heap::BthHeader{0xB5, 2, 6, 1, hidIndex}, records);
    std::vector<PcRecord> parsed;
    for (const auto& record : records) propertycontext::ReadBthRecords(record, parsed);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].id, 1);
    EXPECT_EQ(parsed[2].id, 3);
    EXPECT_EQ(parsed[2].hnid, 30u);

    // An index whose records all point at the same allocation again is cut off by the heap's size.
    HeapBlockBuilder loop(0);
    const std::uint32_t leaf = loop.Add(leafA);
    std::vector<std::uint8_t> wide;
    for (int i = 0; i < 200; ++i) {
        AppendU16(wide, 1);
        AppendU32(wide, leaf);
    }
    const std::uint32_t level1 = loop.Add(wide);
    const HeapBlockList loopBlocks{loop.Build()};
    const CHeapOnNode loopHeap(loopBlocks);
    records.clear();
    loopHeap.CollectBthRecords(heap::BthHeader{0xB5, 2, 6, 1, level1}, records);
    EXPECT_LT(records.size(), 200u);
}

TEST(HeapOnNode, BthRecordSplitIgnoresARest) {
    std::vector<std::uint8_t> bytes;
    AppendPcRecord(bytes, 0x0037, 0x001F, 0x40);
    AppendPcRecord(bytes, 0x0E07, 0x0003, 0x11223344);
    bytes.insert(bytes.end(), {9, 9, 9, 9});
    std::vector<PcRecord> records;
    propertycontext::ReadBthRecords(bytes, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, 0x0E07);
    EXPECT_EQ(records[1].type, 0x0003);
    EXPECT_EQ(records[1].hnid, 0x11223344u);
}
