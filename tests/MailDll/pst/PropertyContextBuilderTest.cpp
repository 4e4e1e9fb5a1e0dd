// Property context writing, read back through the parser's property context reader: values of
// every size class (inline, heap, subnode), multi-valued layouts, many properties across heap
// blocks and BTH levels, the exact bytes of a small context, and rejected input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "tests/MailDll/pst/ReadBack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Where { Inline, Heap, Subnode, None };

struct Case {
    pst::PcProperty property;
    Where where;
};

Bytes Utf16(const std::string& text) {
    Bytes bytes;
    for (char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
    return bytes;
}

// Reads the context back and checks each property's value and where it was put.
void ExpectReadsBack(const pst::NodeContent& content, const std::vector<Case>& cases) {
    readback::ExpectWellFormed(content);
    const CHeapOnNode heap(content.data.blocks);
    std::vector<PcRecord> records;
    ASSERT_TRUE(propertycontext::ReadRecords(heap, false, records));
    ASSERT_EQ(records.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "property " << c.property.id);
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const PcRecord& r) { return r.id == c.property.id; });
        ASSERT_NE(record, records.end());
        EXPECT_EQ(record->type, c.property.type);
        const PcValue value = propertycontext::LocateValue(heap, *record);
        Bytes read;
        switch (c.where) {
            case Where::Inline: {
                ASSERT_EQ(value.source, PcValue::Source::Bytes);
                read.assign(value.bytes.begin(), value.bytes.end());
                Bytes padded = c.property.value;
                padded.resize(4, 0);
                EXPECT_EQ(read, padded);
                continue;
            }
            case Where::Heap:
                ASSERT_EQ(value.source, PcValue::Source::Bytes);
                EXPECT_TRUE(heap::IsHid(record->hnid));
                read.assign(value.bytes.begin(), value.bytes.end());
                break;
            case Where::Subnode:
                ASSERT_EQ(value.source, PcValue::Source::Subnode);
                read = readback::SubnodeBytes(content.subnodes, value.subnodeNid);
                break;
            case Where::None:
                EXPECT_EQ(record->hnid, 0u);
                EXPECT_EQ(value.source, PcValue::Source::None);
                break;
        }
        EXPECT_EQ(read, c.property.value);
    }
}

pst::NodeContent Build(const std::vector<Case>& cases, std::uint32_t firstSubnode = 1) {
    std::vector<pst::PcProperty> properties;
    for (const Case& c : cases) properties.push_back(c.property);
    return pst::BuildPropertyContext(properties, firstSubnode);
}

TEST(PropertyContextBuilder, ValuesOfEverySizeReadBack) {
    const std::vector<Case> cases = {
        {{0x0E07, 0x0003, {9, 0, 0, 0}}, Where::Inline},                // 32-bit integer
        {{0x3A40, 0x0002, {0x34, 0x12}}, Where::Inline},                // 16-bit integer
        {{0x0E1F, 0x000B, {1}}, Where::Inline},                         // boolean
        {{0x8001, 0x0004, {0, 0, 0x80, 0x3F}}, Where::Inline},          // float
        {{0x8002, 0x000A, {5, 0, 4, 0x80}}, Where::Inline},             // error code
        {{0x0E06, 0x0040, readback::Bytes(8, 1)}, Where::Heap},         // time
        {{0x8003, 0x0014, readback::Bytes(8, 2)}, Where::Heap},         // 64-bit integer
        {{0x8004, 0x0005, readback::Bytes(8, 3)}, Where::Heap},         // double
        {{0x8005, 0x0048, readback::Bytes(16, 4)}, Where::Heap},        // GUID
        {{0x0037, 0x001F, Utf16("Re: hello")}, Where::Heap},            // string
        {{0x0E1D, 0x001F, {}}, Where::None},                            // empty string
        {{0x8006, 0x001E, Bytes{'a'}}, Where::Heap},                    // one-byte 8-bit string
        {{0x8007, 0x0102, readback::Bytes(3580, 5)}, Where::Heap},      // largest heap value
        {{0x8008, 0x0102, readback::Bytes(3581, 6)}, Where::Subnode},   // smallest subnode value
        {{0x1000, 0x001F, readback::Bytes(20000, 7)}, Where::Subnode},  // several blocks
        {{0x8009, 0x101F, pst::EncodeMultiValued(0x101F, {Utf16("one"), {}, Utf16("three")})}, Where::Heap},
        {{0x800A, 0x1003, pst::EncodeMultiValued(0x1003, {{1, 0, 0, 0}, {2, 0, 0, 0}})}, Where::Heap},
        {{0x800B, 0x1102, pst::EncodeMultiValued(0x1102, {readback::Bytes(4000, 8), Bytes{1}})},
         Where::Subnode},
        {{0x800C, 0x1014, pst::EncodeMultiValued(0x1014, {})}, Where::None},
    };
    const pst::NodeContent content = Build(cases, 0x400);
    ExpectReadsBack(content, cases);
    ASSERT_EQ(content.subnodes.size(), 3u);
    EXPECT_EQ(content.subnodes[0].nid, (0x400u << 5) | 0x1F);
    EXPECT_EQ(content.subnodes[1].data.blocks.size(), 3u);  // 20000 bytes: 8176 + 8176 + 1648
}

TEST(PropertyContextBuilder, MultiValuedLayouts) {
    const struct {
        std::uint16_t type;
        std::vector<Bytes> items;
        Bytes expected;
    } cases[] = {
        {0x101F, {Utf16("ab"), {}, Bytes{7}}, {3, 0,  0, 0, 16, 0,   0, 0,   20, 0, 0,
                                               0, 20, 0, 0, 0,  'a', 0, 'b', 0,  7}},
        {0x1102, {}, {0, 0, 0, 0}},
        {0x1002, {{1, 2}, {3, 4}}, {1, 2, 3, 4}},
        {0x1048, {readback::Bytes(16, 1)}, readback::Bytes(16, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(pst::EncodeMultiValued(c.type, c.items), c.expected) << c.type;
    EXPECT_THROW(pst::EncodeMultiValued(0x001F, {}), std::invalid_argument);
    EXPECT_THROW(pst::EncodeMultiValued(0x1003, {{1, 2}}), std::invalid_argument);
}

// More records than one leaf allocation holds, and values filling more than eight heap blocks.
TEST(PropertyContextBuilder, ManyPropertiesAcrossBlocksAndLevels) {
    std::vector<Case> cases;
    for (std::uint16_t i = 0; i < 700; ++i) {
        const auto id = static_cast<std::uint16_t>(0x8000 + i * 13 % 700);
        if (i % 3 == 0)
            cases.push_back(
                {{id, 0x0102, readback::Bytes(100 + i * 4u, static_cast<std::uint8_t>(i))}, Where::Heap});
        else
            cases.push_back({{id, 0x0003, readback::Bytes(4, static_cast<std::uint8_t>(i))}, Where::Inline});
    }
    const pst::NodeContent content = Build(cases);
    EXPECT_GT(content.data.blocks.size(), 9u);
    ExpectReadsBack(content, cases);
    heap::BthHeader header;
    ASSERT_TRUE(heap::ReadBthHeader(CHeapOnNode(content.data.blocks).Allocation(pst::MakeHid(0, 1)), header));
    EXPECT_EQ(header.levels, 1);
}

// One 32-bit property laid out by hand: heap header, BTH header, the record, the page map.
TEST(PropertyContextBuilder, SmallContextBytes) {
    const pst::PcProperty property{0x0E07, 0x0003, {9, 0, 0, 0}};
    const pst::NodeContent content = pst::BuildPropertyContext(std::span(&property, 1));
    const Bytes expected = {
        0x1C, 0x00, 0xEC, 0xBC, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00,                                                  // heap header, user root HID 0x20
        0xB5, 0x02, 0x06, 0x00, 0x40, 0x00, 0x00, 0x00,              // BTH header, root HID 0x40
        0x07, 0x0E, 0x03, 0x00, 0x09, 0x00, 0x00, 0x00,              // the record
        0x02, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00, 0x1C, 0x00,  // page map
    };
    ASSERT_EQ(content.data.blocks.size(), 1u);
    EXPECT_EQ(content.data.blocks[0], expected);
    EXPECT_TRUE(content.subnodes.empty());
}

// No properties: a tree header whose root is 0 (the parser's reader wants at least one record
// allocation, so this is checked through the heap alone).
TEST(PropertyContextBuilder, NoPropertiesGiveAnEmptyTree) {
    const pst::NodeContent content = pst::BuildPropertyContext({});
    const CHeapOnNode heap(content.data.blocks);
    ASSERT_TRUE(heap.IsValid());
    EXPECT_EQ(heap.ClientSignature(), 0xBC);
    heap::BthHeader header;
    ASSERT_TRUE(heap::ReadBthHeader(heap.Allocation(heap.UserRoot()), header));
    EXPECT_EQ(header.keySize, 2);
    EXPECT_EQ(header.entrySize, 6);
    EXPECT_EQ(header.hidRoot, 0u);
    EXPECT_TRUE(content.subnodes.empty());
}

TEST(PropertyContextBuilder, RejectsBadProperties) {
    const std::vector<std::vector<pst::PcProperty>> cases = {
        {{0x0E07, 0x0003, {9, 0, 0}}},                                     // short 32-bit value
        {{0x0E1F, 0x000B, {1, 0}}},                                        // two-byte boolean
        {{0x0E06, 0x0040, readback::Bytes(4, 0)}},                         // short time
        {{0x3701, 0x000D, readback::Bytes(4, 0)}},                         // a type not written
        {{0x0E07, 0x0003, {1, 0, 0, 0}}, {0x0E07, 0x0003, {2, 0, 0, 0}}},  // the same id twice
    };
    for (const auto& properties : cases)
        EXPECT_THROW(pst::BuildPropertyContext(properties), std::invalid_argument);
}

}  // namespace
