// The parser's property context and recipient table readers on a crafted store: heaps over two
// blocks, values spilled from subnodes in both modes, attachment data kept as a marked subnode
// reference, and a recipient table whose row matrix and one cell lie in its own subnodes.
#include <gtest/gtest.h>

#include <algorithm>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/Files.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"

using namespace testheap;
using storeimage::Bytes;
using storeimage::StoreImage;
using testsupport::TempFolder;

namespace {

// The low five bits of these ids are all ones. That tells them from heap ids, whose low five bits
// are 0, when one stands in a property's value field.
constexpr std::uint32_t kHtmlNid = 0x803F;
constexpr std::uint32_t kHeadersNid = 0x805F;
constexpr std::uint32_t kAttachNid = 0x807F;
// Named by a record but absent from the message's subnode block.
constexpr std::uint32_t kMissingNid = 0x809F;
constexpr std::uint32_t kNamedNid = 0x80BF;
constexpr std::uint32_t kRowsNid = 0x843F;
constexpr std::uint32_t kCarolNid = 0x863F;
// Bit 1 is set in the ids of XBLOCKs and SLBLOCKs (0x202 & 2 is 2) and clear in those of data
// blocks such as 0x100.
constexpr std::uint64_t kMessageTree = 0x202;      // XBLOCK of the message's heap
constexpr std::uint64_t kMessageSubnodes = 0x20A;  // SLBLOCK of the message

void Put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One byte holds the child count, so at most 255 children fit. The total must be the sum of the
// children's sizes.
Bytes XBlock(const std::vector<std::uint64_t>& children, std::uint32_t total) {
    Bytes b{1, 1, static_cast<std::uint8_t>(children.size()), 0};
    AppendU32(b, total);
    for (const std::uint64_t child : children) Put64(b, child);
    return b;
}

// A leaf: an 8-byte header, then 24 bytes for each entry, with the node id widened to 64 bits.
Bytes SlBlock(const std::vector<SubnodeEntry>& entries) {
    Bytes b{2, 0, static_cast<std::uint8_t>(entries.size()), 0, 0, 0, 0, 0};
    for (const auto& e : entries) Put64(b, e.nid), Put64(b, e.dataBid), Put64(b, e.subnodeBid);
    return b;
}

Bytes Repeated(const char* text, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) {
        const Bytes one = Utf16(text);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// The message's property context: records in block 0, the body in block 1.
std::pair<Bytes, Bytes> MessageHeap() {
    // The second block is filled first because a record of the first needs the id of the body in
    // it.
    HeapBlockBuilder second(1);
    const std::uint32_t bodyHid = second.Add(Utf16("Body in the second block"));
    std::vector<std::uint8_t> records;
    // Hid(0, 2) is used before the item exists, so the three Add calls below must keep their
    // order: header, text, records.
    AppendPcRecord(records, 0x0037, 0x001F, Hid(0, 2));
    AppendPcRecord(records, 0x1000, 0x001F, bodyHid);
    AppendPcRecord(records, 0x0E07, 0x0003, 0x11);
    AppendPcRecord(records, 0x1013, 0x0102, kHtmlNid);
    AppendPcRecord(records, 0x007D, 0x001F, kHeadersNid);
    AppendPcRecord(records, 0x3701, 0x0102, kAttachNid);
    AppendPcRecord(records, 0x0FFF, 0x0102, kMissingNid);
    // Ids from 0x8000 up are named properties, here one value held in the record and one in a
    // subnode.
    AppendPcRecord(records, 0x8005, 0x0003, 5);
    AppendPcRecord(records, 0x8006, 0x001F, kNamedNid);
    HeapBlockBuilder first(0, 0xBC);
    first.Add(BthHeader(2, 6, 0, Hid(0, 3)));
    first.Add(Utf16("Hello"));
    first.Add(records);
    return {first.Build(), second.Build()};
}

// The recipient table: TCINFO and row index in block 0, a name in block 1, the rows in a subnode.
std::pair<Bytes, Bytes> TableHeap() {
    HeapBlockBuilder second(1, 0x7C);
    second.Add(Utf16("Bob"));  // Hid(1, 1)
    HeapBlockBuilder first(0, 0x7C);
    // Columns: row id, recipient type, display name, flag; the existence bitmap at 13, width 14.
    Bytes info{0x7C, 5};
    // Ends of the 4-byte, 2-byte and 1-byte columns and of the bitmap. The first two are equal
    // since there is no 2-byte column; the flag takes byte 12 and the bitmap byte 13.
    for (int v : {12, 12, 13, 14}) AppendU16(info, static_cast<std::uint16_t>(v));
    AppendU32(info, Hid(0, 2));
    AppendU32(info, kRowsNid);
    AppendU32(info, 0);
    const struct {
        std::uint16_t type, id, offset;
        std::uint8_t size;
    } columns[] = {{0x0003, 0x67F2, 0, 4},
                   {0x0003, 0x0C15, 4, 4},
                   {0x001F, 0x3001, 8, 4},
                   {0x000B, 0x0E0F, 12, 1},
                   {0x0003, 0x0FFE, 0, 4}};
    // Each column gets its own bit, counted from the top of the bitmap byte. 0xF0 in Row sets bits
    // 0 to 3, so the fifth column counts as absent; it shares offset 0 with the row id, and a
    // reader that ignored the bitmap would return 100 for the first row.
    std::uint8_t bit = 0;
    for (const auto& c : columns) {
        AppendU16(info, c.type), AppendU16(info, c.id), AppendU16(info, c.offset);
        info.push_back(c.size), info.push_back(bit++);
    }
    first.Add(info);
    first.Add(BthHeader(4, 4, 0, Hid(0, 3)));
    Bytes index;
    // Pairs of row id and row number: 100 to 0, 101 to 1, 102 to 2.
    for (std::uint32_t i = 0; i < 3; ++i) AppendU32(index, 100 + i), AppendU32(index, i);
    first.Add(index);
    first.Add(Utf16("Ann"));  // Hid(0, 4)
    return {first.Build(), second.Build()};
}

// The name cell holds an id, not text: a heap id for Ann and Bob, a subnode id for Carol.
Bytes Row(std::uint32_t id, std::uint32_t type, std::uint32_t nameHnid) {
    Bytes row(14, 0);
    PutU32(row, 0, id);
    PutU32(row, 4, type);
    PutU32(row, 8, nameHnid);
    row[12] = 1;
    row[13] = 0xF0;  // the first four columns are there
    return row;
}

// Builds the store, writes it and opens it. Blocks are joined by id alone: the message's heap, its
// subnode block, and below that the recipient table with subnodes of its own.
struct CraftedStore {
    TempFolder folder;
    std::unique_ptr<CKRPstParcer> parser;
    Bytes html;
    Bytes headers = Utf16("Received: by example");

    CraftedStore() {
        StoreImage store(StoreLayout::Unicode, 1);
        const auto add = [&](std::uint64_t bid, const Bytes& plain) {
            // Data blocks are encoded to match the header's encoding of 1, while XBLOCKs and
            // SLBLOCKs go in plain through AddBlock, since the format leaves those unencoded.
            store.AddBlock(bid, storeimage::Permuted(plain));
        };
        const auto [pc0, pc1] = MessageHeap();
        add(0x100, pc0);
        add(0x104, pc1);
        store.AddBlock(kMessageTree,
                       XBlock({0x100, 0x104}, static_cast<std::uint32_t>(pc0.size() + pc1.size())));
        const Bytes html0 = Repeated("<p>", 1000);
        const Bytes html1 = Repeated("</p>", 300);
        html = html0;
        html.insert(html.end(), html1.begin(), html1.end());
        add(0x108, html0);
        add(0x10C, html1);
        store.AddBlock(0x206, XBlock({0x108, 0x10C}, static_cast<std::uint32_t>(html.size())));
        add(0x110, headers);
        add(0x114, Bytes{1, 2, 3});
        add(0x118, Utf16("named value"));

        const auto [tc0, tc1] = TableHeap();
        add(0x11C, tc0);
        add(0x120, tc1);
        store.AddBlock(0x20E, XBlock({0x11C, 0x120}, static_cast<std::uint32_t>(tc0.size() + tc1.size())));
        // Rows: two in the first block and unused space behind them, the third in the second.
        Bytes rows0 = Row(100, 1, Hid(0, 4));
        const Bytes bob = Row(101, 2, Hid(1, 1));
        rows0.insert(rows0.end(), bob.begin(), bob.end());
        // The 13 bytes of padding are less than one row: 41 / 14 gives 2 rows. A reader that ran
        // rows on across the block end would take the third from the wrong place.
        rows0.resize(rows0.size() + 13, 0xEE);
        const Bytes rows1 = Row(102, 3, kCarolNid);
        add(0x124, rows0);
        add(0x128, rows1);
        store.AddBlock(0x216,
                       XBlock({0x124, 0x128}, static_cast<std::uint32_t>(rows0.size() + rows1.size())));
        add(0x12C, Utf16("Carol"));
        // Carol's id is resolved in this block, the table's own subnodes, and is not listed among
        // the message's.
        store.AddBlock(0x212, SlBlock({{kRowsNid, 0x216, 0}, {kCarolNid, 0x12C, 0}}));

        store.AddBlock(kMessageSubnodes, SlBlock({{kHtmlNid, 0x206, 0},
                                                  {kHeadersNid, 0x110, 0},
                                                  {kAttachNid, 0x114, 0},
                                                  {kNamedNid, 0x118, 0},
                                                  {0x0692, 0x20E, 0x212}}));
        // The page lists the blocks added so far, so this comes after the last AddBlock. The node
        // root is 0 because the tests reach everything by block id.
        store.SetRoots(0, store.AddBbtOfBlocks());
        parser = store.Open(folder, L"crafted.pst");
    }

    std::size_t SpillFiles() const {
        std::size_t count = 0;
        // The length test leaves out a file named .Bin alone.
        for (const auto& entry : platform::ListDirectory(parser->GetTempFolderPath()))
            if (entry.name.size() > 4 && entry.name.ends_with(L".Bin")) ++count;
        return count;
    }
};

const CSCPropertyData* Tagged(const CSCPropertySet& set, std::uint32_t id) { return set.FindProperty(id); }

// Entries without a value are passed over before the id is read.
const CSCPropertyData* Named(const CSCPropertySet& set, std::uint32_t id) {
    if (!set.m_namedList) return nullptr;
    for (const auto& named : *set.m_namedList)
        if (named->m_value && named->m_value->m_propertyId == id) return named->m_value.get();
    return nullptr;
}

Bytes FileBytes(const std::wstring& path) {
    Bytes bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
}

}  // namespace

TEST(ContextReader, InformationModeReadsBothBlocksAndSpillsSubnodeValues) {
    CraftedStore store;
    ASSERT_TRUE(store.parser);
    CSubnodeList subnodes;
    ASSERT_TRUE(store.parser->ReadSubnodeTree(kMessageSubnodes, subnodes, false));
    CSCPropertySet set;
    store.parser->ReadMessageProperties(kMessageTree, subnodes, set);

    EXPECT_EQ(set.GetString(0x0037), L"Hello");
    EXPECT_EQ(set.GetString(0x1000), L"Body in the second block");
    EXPECT_EQ(set.GetLong(0x0E07), 0x11);
    // The HTML body: a spill file holding the whole data of its two blocks.
    const CSCPropertyData* html = Tagged(set, 0x1013);
    ASSERT_NE(html, nullptr);
    // A spilled value keeps no bytes in memory; its path leads to them.
    EXPECT_EQ(html->m_length, 0u);
    EXPECT_EQ(FileBytes(html->m_spillFilePath), store.html);
    EXPECT_EQ(set.GetString(0x007D), L"Received: by example");
    // Attachment data: the subnode's id, marked as such, copied nowhere.
    const CSCPropertyData* attach = Tagged(set, 0x3701);
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->m_length, 4u);
    EXPECT_EQ(attach->GetLongLong(), kAttachNid);
    // The mark is what tells these four bytes, a subnode id, from four bytes of real data.
    EXPECT_EQ(attach->m_reserved, CSCPropertyData::kSubnodeReference);
    EXPECT_TRUE(attach->m_spillFilePath.empty());
    EXPECT_EQ(Tagged(set, 0x0FFF), nullptr);  // its subnode is not in the list
    // Named values go to the named list, spilled ones too.
    ASSERT_NE(Named(set, 0x8005), nullptr);
    const CSCPropertyData* named = Named(set, 0x8006);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetString(), L"named value");
    EXPECT_EQ(Tagged(set, 0x0037)->m_reserved, 0);
    EXPECT_EQ(store.SpillFiles(), 3u);  // HTML, headers, named value; nothing for the others
}

TEST(ContextReader, RowModeSpillsOnlyTheTransportHeaders) {
    CraftedStore store;
    ASSERT_TRUE(store.parser);
    CSubnodeList subnodes;
    ASSERT_TRUE(store.parser->ReadSubnodeTree(kMessageSubnodes, subnodes, false));
    HeapBlockList blocks;
    ASSERT_TRUE(store.parser->ReadNodeDataBlocks(kMessageTree, blocks));
    ASSERT_EQ(blocks.size(), 2u);
    CSCPropertySet set;
    store.parser->ReadPropertyContext(blocks, subnodes, set, kPcModeRow);
    EXPECT_EQ(set.GetString(0x1000), L"Body in the second block");
    EXPECT_EQ(set.GetString(0x007D), L"Received: by example");
    // In this mode values in other subnodes are left out altogether rather than kept empty.
    EXPECT_EQ(Tagged(set, 0x1013), nullptr);
    EXPECT_EQ(Tagged(set, 0x3701), nullptr);
    EXPECT_EQ(Named(set, 0x8006), nullptr);
    EXPECT_EQ(store.SpillFiles(), 1u);

    // One buffer holding only block 0 loses the body but keeps the rest.
    CSCPropertySet first;
    // The body's id names block 1, which is not in this buffer.
    store.parser->ReadPropertyContext(blocks[0].data(), blocks[0].size(), subnodes, first, kPcModeRow);
    EXPECT_EQ(first.GetString(0x0037), L"Hello");
    EXPECT_EQ(Tagged(first, 0x1000), nullptr);
}

TEST(ContextReader, RecipientTableReadsRowsAndCellsFromItsSubnodes) {
    CraftedStore store;
    ASSERT_TRUE(store.parser);
    CSubnodeList subnodes;
    ASSERT_TRUE(store.parser->ReadSubnodeTree(kMessageSubnodes, subnodes, false));
    CSCRecipientList list;
    ASSERT_TRUE(store.parser->ReadSubnodeTable(0x0692, subnodes, list));
    ASSERT_TRUE(list.m_recipients);
    ASSERT_EQ(list.m_recipients->size(), 3u);
    const struct {
        std::int32_t type;
        const wchar_t* name;
    } expected[] = {{1, L"Ann"}, {2, L"Bob"}, {3, L"Carol"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const CSCPropertySet& set = *(*list.m_recipients)[i]->m_properties;
        EXPECT_EQ(set.GetLong(0x0C15), expected[i].type) << i;
        EXPECT_EQ(set.GetString(0x3001), expected[i].name) << i;
        // Ids 100 to 102 in sequence show that the padding shifted no row and the order was kept.
        EXPECT_EQ(set.GetLong(0x67F2), static_cast<std::int32_t>(100 + i)) << i;
        EXPECT_EQ(Tagged(set, 0x0FFE), nullptr) << i;  // its bit is off in every row
    }
    // A subnode that is not there, and one that is no table.
    CSCRecipientList none;
    EXPECT_FALSE(store.parser->ReadSubnodeTable(0x0671, subnodes, none));
    EXPECT_FALSE(store.parser->ReadSubnodeTable(kHeadersNid, subnodes, none));
    // Both forms of an empty list are accepted after a failed read.
    EXPECT_TRUE(!none.m_recipients || none.m_recipients->empty());
}
