// Property context records: the checks of the heap, and where each value lies.
#include <gtest/gtest.h>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"

using namespace testheap;

namespace {

constexpr std::uint32_t kSubnodeNid = 0x0000803F;

// A property context over two blocks: its records in block 0, one value in block 1.
struct TwoBlockPc {
    HeapBlockList blocks;

    explicit TwoBlockPc(std::uint8_t clientSignature = 0xBC, std::uint8_t keySize = 2) {
        HeapBlockBuilder second(1);
        const std::uint32_t bodyHid = second.Add(Utf16("second block"));
        // Allocation 1: the BTH header (records in allocation 3); allocation 2: the subject.
        const std::uint32_t subjectHid = Hid(0, 2);
        std::vector<std::uint8_t> records;
        AppendPcRecord(records, 0x0037, 0x001F, subjectHid);   // PR_SUBJECT in block 0
        AppendPcRecord(records, 0x0E07, 0x0003, 0x00000011);   // PT_LONG inline
        AppendPcRecord(records, 0x0E1B, 0x000B, 0x00000001);   // PT_BOOLEAN inline
        AppendPcRecord(records, 0x1000, 0x001F, bodyHid);      // PR_BODY in block 1
        AppendPcRecord(records, 0x1013, 0x0102, kSubnodeNid);  // PR_BODY_HTML in a subnode
        AppendPcRecord(records, 0x0E08, 0x0014, 0);            // PT_I8 without a value
        AppendPcRecord(records, 0x0FFF, 0x0102, Hid(0, 9));    // a HID that does not resolve
        AppendPcRecord(records, 0x8005, 0x0003, 7);            // a named property
        HeapBlockBuilder first(0, clientSignature);
        first.Add(BthHeader(keySize, 6, 0, Hid(0, 3)));
        first.Add(Utf16("Hi"));
        first.Add(records);
        blocks = {first.Build(Hid(0, 1)), second.Build()};
    }
};

std::wstring Text(std::span<const std::uint8_t> bytes) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

}  // namespace

TEST(PropertyContextRecords, LocatesEveryKindOfValue) {
    const TwoBlockPc pc;
    const CHeapOnNode heap(pc.blocks);
    std::vector<PcRecord> records;
    ASSERT_TRUE(propertycontext::ReadRecords(heap, false, records));
    ASSERT_EQ(records.size(), 8u);

    using Source = PcValue::Source;
    const PcValue subject = propertycontext::LocateValue(heap, records[0]);
    EXPECT_EQ(subject.source, Source::Bytes);
    EXPECT_EQ(Text(subject.bytes), L"Hi");
    const PcValue count = propertycontext::LocateValue(heap, records[1]);
    ASSERT_EQ(count.bytes.size(), 4u);
    EXPECT_EQ(count.bytes[0], 0x11);
    EXPECT_EQ(propertycontext::LocateValue(heap, records[2]).bytes.size(), 4u);
    EXPECT_EQ(Text(propertycontext::LocateValue(heap, records[3]).bytes), L"second block");
    const PcValue html = propertycontext::LocateValue(heap, records[4]);
    EXPECT_EQ(html.source, Source::Subnode);
    EXPECT_EQ(html.subnodeNid, kSubnodeNid);
    EXPECT_EQ(propertycontext::LocateValue(heap, records[5]).source, Source::None);
    EXPECT_EQ(propertycontext::LocateValue(heap, records[6]).source, Source::None);
    EXPECT_EQ(records[7].id, 0x8005);
}

TEST(PropertyContextRecords, RefusesHeapsThatAreNoPropertyContext) {
    std::vector<PcRecord> records;
    {
        const TwoBlockPc table(0x7C);
        const CHeapOnNode heap(table.blocks);
        EXPECT_FALSE(propertycontext::ReadRecords(heap, false, records));
        // While attachments are read any client signature is taken.
        EXPECT_TRUE(propertycontext::ReadRecords(heap, true, records));
    }
    {
        const TwoBlockPc wrongKey(0xBC, 4);
        const CHeapOnNode heap(wrongKey.blocks);
        EXPECT_FALSE(propertycontext::ReadRecords(heap, false, records));
    }
    {
        TwoBlockPc pc;
        pc.blocks[0][2] = 0xED;  // heap signature
        EXPECT_FALSE(propertycontext::ReadRecords(CHeapOnNode(pc.blocks), false, records));
        pc = TwoBlockPc();
        pc.blocks[0].resize(pc.blocks[0].size() - 3);  // page map cut short
        EXPECT_FALSE(propertycontext::ReadRecords(CHeapOnNode(pc.blocks), false, records));
        const HeapBlockList none;
        EXPECT_FALSE(propertycontext::ReadRecords(CHeapOnNode(none), false, records));
    }
}
