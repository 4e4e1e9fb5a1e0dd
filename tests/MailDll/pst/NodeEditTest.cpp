// Property contexts, table contexts and the name-to-id map of stores other programs made, read
// and rebuilt by the store writer: every context of several Unicode and ANSI fixtures reads back
// the same after rebuilding, a contents table keeps its rows when rows are added, the name map
// keeps its names and ids when names are added, and damaged contexts throw instead of crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "HarrowmereDll/ltp/NamedPropertyMap.h"
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/ltp/TableContext.h"
#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/HeapReader.h"
#include "MailDll/pst/NamedPropertyMap.h"
#include "MailDll/pst/NdbWriter.h"
#include "bench/pstcheck/PstChecker.h"
#include "tests/MailDll/pst/FixtureNodes.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixturenodes::FixtureNodes;

constexpr std::uint8_t kPropertyContext = 0xBC, kTableContext = 0x7C;
constexpr std::uint16_t kObject = 0x000D;

// Client-made stores: six Unicode ones (the large ones among them, one cyclic-encoded), four ANSI ones.
const char* const kStores[] = {"hiraoka-threeItems.pst",       "hiraoka-msgInMsgInMsg.pst",
                               "hughbe-backup_with_rules.pst", "asposenet-Outlook-3MB.pst",
                               "pstextractor-enron.pst",       "pst2john-2003_high-encryption_quickquick.pst",
                               "hughbe-Personal-Folders.pst",  "pst2john-97_outlook_pass12345.pst",
                               "pstsdk-sample2.pst",           "hiraoka-contacts97-2002.pst"};

// The heap client signature of a node's data; 0 when it is no heap.
std::uint8_t HeapKind(const pst::NodeData& data) {
    if (data.blocks.empty() || data.blocks[0].size() < 12 || data.blocks[0][2] != 0xEC) return 0;
    return data.blocks[0][3];
}

// Every node and nested subnode of a store, each as a node content of its own.
void Flatten(const pst::NodeContent& node, std::vector<pst::NodeContent>& out) {
    out.push_back(node);
    for (const pst::SubnodeContent& subnode : node.subnodes)
        Flatten(pst::NodeContent{subnode.nid, node.nid, subnode.data, subnode.subnodes}, out);
}

std::vector<pst::NodeContent> ContextNodes(const std::string& store, std::uint8_t kind) {
    const FixtureNodes fixture(testsupport::FixturePath(store));
    EXPECT_TRUE(fixture.Usable()) << store;
    std::vector<pst::NodeContent> all, picked;
    for (const std::uint32_t nid : fixture.Nids())
        if (const auto node = fixture.Node(nid)) Flatten(*node, all);
    for (auto& node : all)
        if (HeapKind(node.data) == kind) picked.push_back(std::move(node));
    return picked;
}

using PropertyView = std::tuple<std::uint16_t, std::uint16_t, Bytes>;
std::vector<PropertyView> View(const std::vector<pst::PcProperty>& properties) {
    std::vector<PropertyView> view;
    for (const auto& p : properties) view.emplace_back(p.id, p.type, p.value);
    return view;
}

using CellView = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t, std::uint8_t>;
std::vector<CellView> View(const pst::TcRowLayout& layout) {
    std::vector<CellView> view;
    for (const auto& c : layout.cells) view.emplace_back(c.id, c.type, c.offset, c.size, c.bit);
    view.emplace_back(layout.endOf4ByteCells, layout.endOf2ByteCells, layout.endOf1ByteCells, 0, 0);
    view.emplace_back(layout.rowWidth, 0, 0, 0, layout.rowPositionSize);
    return view;
}

using RowView = std::pair<std::uint32_t, std::vector<std::optional<Bytes>>>;
std::vector<RowView> View(const std::vector<pst::TcRow>& rows) {
    std::vector<RowView> view;
    for (const auto& r : rows) view.emplace_back(r.id, r.cells);
    return view;
}

// The joined data of a subnode of the node; empty when it is not there.
Bytes SubnodeBytes(const pst::NodeContent& node, std::uint32_t nid) {
    Bytes joined;
    for (const auto& subnode : node.subnodes)
        if (subnode.nid == nid)
            for (const auto& block : subnode.data.blocks)
                joined.insert(joined.end(), block.begin(), block.end());
    return joined;
}

// A property context as the parser reads it, inline values cut to their type's size.
std::vector<PropertyView> ParserProperties(const pst::NodeContent& node) {
    const CHeapOnNode heap(node.data.blocks);
    std::vector<PcRecord> records;
    EXPECT_TRUE(propertycontext::ReadRecords(heap, false, records));
    std::vector<PropertyView> view;
    for (const PcRecord& record : records) {
        const PcValue value = propertycontext::LocateValue(heap, record);
        Bytes bytes(value.bytes.begin(), value.bytes.end());
        if (propertycontext::IsInlineType(record.type)) bytes.resize(pst::FixedValueSize(record.type));
        if (value.source == PcValue::Source::Subnode) bytes = SubnodeBytes(node, value.subnodeNid);
        view.emplace_back(record.id, record.type, bytes);
    }
    return view;
}

// A table's rows as the parser reads them: per row the row id and each present cell but the row
// id's by tag, with its value; none when the parser does not take the node for a table.
using CellValues = std::map<std::uint32_t, Bytes>;
std::optional<std::vector<CellValues>> ParserRows(const pst::NodeContent& node) {
    const CHeapOnNode heap(node.data.blocks);
    CTableContext table(heap);
    if (!table.Open()) return std::nullopt;
    std::vector<std::span<const std::uint8_t>> matrix = table.HeapRowMatrix();
    if (table.RowsInSubnode())
        for (const auto& subnode : node.subnodes)
            if (subnode.nid == table.Info().hnidRows)
                matrix.assign(subnode.data.blocks.begin(), subnode.data.blocks.end());
    std::vector<CellValues> rows;
    table.ReadRows(matrix, [&](const std::vector<TcCell>& cells) {
        CellValues row;
        for (const TcCell& cell : cells)
            row[std::uint32_t{cell.id} << 16 | cell.type] = cell.subnodeNid != 0
                                                                ? SubnodeBytes(node, cell.subnodeNid)
                                                                : Bytes(cell.bytes.begin(), cell.bytes.end());
        rows.push_back(std::move(row));
    });
    return rows;
}

// The same from a table read here, with only what the parser takes from a table: cells of 16-,
// 32- and 64-bit integers, floats, errors, booleans, times, strings and binaries, and no empty value.
std::vector<CellValues> RowValues(const pst::StoredTable& table) {
    static const std::set<std::uint16_t> kParserTypes{0x0002, 0x0003, 0x0004, 0x000A, 0x000B,
                                                      0x0040, 0x001E, 0x001F, 0x0102};
    const auto columns = pst::TableColumnsOfLayout(table.layout);
    std::vector<CellValues> rows;
    for (const pst::TcRow& row : table.rows) {
        CellValues values{{std::uint32_t{pst::kRowIdColumn} << 16 | pst::kRowIdType, Bytes{}}};
        pst::PutLittleEndian(values.begin()->second, 0, row.id, 4);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (row.cells[i] && !row.cells[i]->empty() && kParserTypes.count(columns[i].type))
                values[std::uint32_t{columns[i].id} << 16 | columns[i].type] = *row.cells[i];
        rows.push_back(std::move(values));
    }
    return rows;
}

// Where two row lists first differ ("" when they are equal), for a readable failure.
std::string FirstDifference(const std::vector<CellValues>& ours, const std::vector<CellValues>& parser) {
    if (ours.size() != parser.size())
        return "row counts " + std::to_string(ours.size()) + " and " + std::to_string(parser.size());
    for (std::size_t row = 0; row < ours.size(); ++row) {
        std::set<std::uint32_t> tags;
        for (const auto& [tag, value] : ours[row]) tags.insert(tag);
        for (const auto& [tag, value] : parser[row]) tags.insert(tag);
        for (const std::uint32_t tag : tags) {
            const auto a = ours[row].find(tag), b = parser[row].find(tag);
            if (a == ours[row].end() || b == parser[row].end() || a->second != b->second) {
                std::ostringstream text;
                text << "row " << row << " tag 0x" << std::hex << tag << ": "
                     << (a == ours[row].end() ? -1 : static_cast<long>(a->second.size())) << " bytes here, "
                     << (b == parser[row].end() ? -1 : static_cast<long>(b->second.size()))
                     << " by the parser";
                return text.str();
            }
        }
    }
    return "";
}

class ClientStore : public testing::TestWithParam<const char*> {};

TEST_P(ClientStore, PropertyContextsReadTheSameAfterRebuilding) {
    const auto nodes = ContextNodes(GetParam(), kPropertyContext);
    EXPECT_GT(nodes.size(), 3u);
    for (const auto& node : nodes) {
        SCOPED_TRACE(testing::Message() << std::hex << "node 0x" << node.parentNid << "/0x" << node.nid);
        const auto properties = pst::ReadPropertyContext(node);
        EXPECT_EQ(View(properties), ParserProperties(node));
        // An attachment's embedded message (an object value naming a subnode of the attachment) is
        // not something the property context writer writes.
        if (std::any_of(properties.begin(), properties.end(),
                        [](const auto& p) { return p.type == kObject; })) {
            EXPECT_THROW(pst::BuildPropertyContext(properties, 1), std::invalid_argument);
            continue;
        }
        const auto rebuilt = pst::BuildPropertyContext(properties, 1);
        EXPECT_EQ(View(pst::ReadPropertyContext(rebuilt)), View(properties));
    }
}

TEST_P(ClientStore, TablesReadTheSameAfterRebuilding) {
    const auto nodes = ContextNodes(GetParam(), kTableContext);
    EXPECT_GT(nodes.size(), 3u);
    std::size_t readByParser = 0;
    for (const auto& node : nodes) {
        SCOPED_TRACE(testing::Message() << std::hex << "node 0x" << node.parentNid << "/0x" << node.nid);
        const auto table = pst::ReadTableContext(node);
        if (const auto parser = ParserRows(node)) {
            ++readByParser;
            EXPECT_EQ(FirstDifference(RowValues(table), *parser), "");
        }
        const auto rebuilt = pst::ReadTableContext(pst::BuildTableContext(table.layout, table.rows, 1));
        EXPECT_EQ(View(rebuilt.layout), View(table.layout));
        EXPECT_EQ(View(rebuilt.rows), View(table.rows));
    }
    EXPECT_GT(readByParser, 3u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClientStore, testing::ValuesIn(kStores));

// A value for each column of a layout: fixed-size cells filled with a byte, others a short value.
pst::TcRow NewRow(const pst::TcRowLayout& layout, std::uint32_t id) {
    pst::TcRow row{id, {}};
    const auto fill = static_cast<std::uint8_t>(id);
    for (const auto& column : pst::TableColumnsOfLayout(layout)) {
        const auto cell = std::find_if(layout.cells.begin(), layout.cells.end(), [&](const auto& c) {
            return c.id == column.id && c.type == column.type;
        });
        const bool fixed = !pst::IsMultiValued(column.type) && pst::FixedValueSize(column.type) != 0 &&
                           pst::FixedValueSize(column.type) <= 8;
        row.cells.push_back(fixed ? Bytes(cell->size, fill) : Bytes{fill, 0, 'x', 0});
    }
    return row;
}

// Contents tables (node type 0x0E) with rows of a Unicode and an ANSI store get rows enough to move
// a row matrix from the heap to a subnode; the old rows read back first, unchanged, then the new ones.
TEST(NodeEdit, RowsAddedToAContentsTableKeepEveryOldRow) {
    std::size_t tables = 0;
    for (const char* store : {"hiraoka-threeItems.pst", "pst2john-97_outlook_pass12345.pst"}) {
        for (const auto& node : ContextNodes(store, kTableContext)) {
            if ((node.nid & 0x1F) != 0x0E) continue;
            auto table = pst::ReadTableContext(node);
            if (table.rows.empty()) continue;
            SCOPED_TRACE(testing::Message() << store << std::hex << " node 0x" << node.nid);
            ++tables;
            const auto old = View(table.rows);
            std::vector<pst::TcRow> added;
            for (std::uint32_t i = 0; i < 60; ++i) added.push_back(NewRow(table.layout, 0x7F000000 + i));
            table.rows.insert(table.rows.end(), added.begin(), added.end());
            const auto content = pst::BuildTableContext(table.layout, table.rows, 1);
            EXPECT_FALSE(content.subnodes.empty());  // the row matrix no longer fits the heap
            const auto after = View(pst::ReadTableContext(content).rows);
            ASSERT_EQ(after.size(), old.size() + added.size());
            EXPECT_EQ(std::vector<RowView>(after.begin(), after.begin() + old.size()), old);
            EXPECT_EQ(std::vector<RowView>(after.begin() + old.size(), after.end()), View(added));
        }
    }
    EXPECT_GE(tables, 3u);
}

// The name-to-id map as the parser's reading gives it.
std::vector<NamedPropertyEntry> ReaderEntries(const pst::NodeContent& node) {
    const CHeapOnNode heap(node.data.blocks);
    std::vector<PcRecord> records;
    EXPECT_TRUE(propertycontext::ReadRecords(heap, false, records));
    std::map<std::uint16_t, Bytes> streams;
    for (const PcRecord& record : records) {
        const PcValue value = propertycontext::LocateValue(heap, record);
        if (value.source == PcValue::Source::Bytes)
            streams[record.id].assign(value.bytes.begin(), value.bytes.end());
        for (const auto& subnode : node.subnodes) {
            if (value.source != PcValue::Source::Subnode || subnode.nid != value.subnodeNid) continue;
            for (const auto& block : subnode.data.blocks)
                streams[record.id].insert(streams[record.id].end(), block.begin(), block.end());
        }
        if (record.id == 0x0001) streams[record.id] = Bytes(record.hnidBytes.begin(), record.hnidBytes.end());
    }
    std::vector<std::wstring> guids;
    ReadNameidGuidStream(streams[nameid::kGuidStreamId], guids);
    CNamedPropertyMap map;
    ReadNameidEntryStream(streams[nameid::kEntryStreamId], guids, streams[nameid::kStringStreamId], map);
    return map.Entries();
}

using EntryView = std::tuple<std::uint32_t, std::uint32_t, std::wstring, std::wstring>;
EntryView View(const NamedPropertyEntry& e) { return {e.nameKey, e.propertyId, e.guidText, e.nameText}; }

// Name-map findings of the structure checker on a store file.
std::vector<std::string> NameMapFindings(const std::wstring& path) {
    std::vector<std::string> findings;
    for (const auto& finding : pstcheck::CheckStore(path).findings)
        if (finding.where.find("name-to-id") != std::string::npos) findings.push_back(finding.what);
    return findings;
}

// The same for a store holding only the map node.
std::vector<std::string> NameMapFindings(const pst::NodeContent& map, bool ansi) {
    const testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/map.pst";
    std::string error;
    const pst::NewStoreOptions options{ansi ? pst::StoreKind::Ansi : pst::StoreKind::Unicode,
                                       pst::BlockEncoding::Permute};
    if (!pst::WriteNewStore(path, {map}, options, error)) return {"not written: " + error};
    return NameMapFindings(path);
}

// A client-made map with three names added (a number and a name in the public strings set, a name
// in a set the map lacks): the old names keep their ids, the new ones read back through the
// parser's reading with the ids handed out, and every name sits in the hash bucket of its key.
TEST(NodeEdit, NameMapOfAClientStoreKeepsItsNamesWhenNamesAreAdded) {
    const mail::GuidBytes newSet{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
    const mail::NamedPropertyKey keys[] = {{mail::kPsPublicStrings, false, 0x6A7B, {}},
                                           {mail::kPsPublicStrings, true, 0, L"Node edit test"},
                                           {newSet, true, 0, L"Name in a new set"}};
    const std::wstring publicSet = std::wstring(L"{") + nameid::kPsPublicStrings + L"}";
    const std::wstring newSetText = L"{44332211-6655-8877-99aa-bbccddeef001}";
    const std::tuple<std::uint32_t, std::wstring, std::wstring> expected[] = {
        {0x6A7B, publicSet, L""}, {0, publicSet, L"Node edit test"}, {0, newSetText, L"Name in a new set"}};
    for (const char* store : {"hiraoka-threeItems.pst", "asposenet-Outlook-3MB.pst", "pstextractor-enron.pst",
                              "hughbe-Personal-Folders.pst", "pst2john-97_outlook_pass12345.pst"}) {
        SCOPED_TRACE(store);
        const FixtureNodes fixture(testsupport::FixturePath(store));
        const auto node = fixture.Node(pst::kNameMapNid);
        ASSERT_TRUE(node.has_value());
        const auto before = ReaderEntries(*node);
        ASSERT_FALSE(before.empty());

        pst::NamedPropertyMap map(*node);
        std::vector<std::uint16_t> ids;
        for (const auto& key : keys) ids.push_back(map.IdFor(key));
        for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(map.IdFor(keys[i]), ids[i]);
        const pst::NodeContent rebuilt = map.Build();
        const auto after = ReaderEntries(rebuilt);
        ASSERT_EQ(after.size(), before.size() + std::size(keys));
        std::set<std::uint32_t> oldIds;
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(View(after[i]), View(before[i])) << i;
            oldIds.insert(before[i].propertyId);
        }
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            const auto& entry = after[before.size() + i];
            EXPECT_EQ(entry.propertyId, ids[i]);
            EXPECT_EQ(oldIds.count(ids[i]), 0u);
            EXPECT_EQ(std::get<1>(expected[i]), entry.guidText);
            EXPECT_EQ(std::get<2>(expected[i]), entry.nameText);
            if (!keys[i].isString) {
                EXPECT_EQ(entry.nameKey, std::get<0>(expected[i]));
            }
        }
        // No finding beyond those of the store as the client left it (enron has records in buckets
        // that their keys do not select; they are kept as they were).
        EXPECT_EQ(NameMapFindings(rebuilt, fixture.Ansi()), NameMapFindings(testsupport::FixturePath(store)));
    }
}

// A map whose string stream ends off a 4-byte boundary (one name of one character): a new name
// still starts on one, and both names read back.
TEST(NodeEdit, NewNamesStartFourByteAligned) {
    const std::vector<pst::PcProperty> properties{{0x0001, 0x0003, {7, 0, 0, 0}},
                                                  {0x0003, 0x0102, {0, 0, 0, 0, 5, 0, 0, 0}},
                                                  {0x0004, 0x0102, {2, 0, 0, 0, 'a', 0}}};
    pst::NodeContent node = pst::BuildPropertyContext(properties, 1);
    pst::NamedPropertyMap map(node);
    EXPECT_EQ(map.IdFor({mail::kPsPublicStrings, true, 0, L"a"}), 0x8000);
    EXPECT_EQ(map.IdFor({mail::kPsPublicStrings, true, 0, L"bc"}), 0x8001);
    const auto entries = ReaderEntries(map.Build());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].nameText, L"a");
    EXPECT_EQ(entries[1].nameText, L"bc");
    EXPECT_EQ(entries[1].nameKey % 4, 0u);
}

// This map's entry and string streams are larger than a heap allocation: the rebuilt node keeps
// them in subnodes.
TEST(NodeEdit, LargeNameMapStreamsGoToSubnodes) {
    const FixtureNodes fixture(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    const auto node = fixture.Node(pst::kNameMapNid);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(pst::NamedPropertyMap(*node).Build().subnodes.size(), 2u);
}

// A table of two columns and rows with ids 1, 2, ...
pst::NodeContent BuiltTable(std::size_t rows) {
    const pst::TcColumnSpec columns[] = {{0x0037, 0x001F}, {0x0E07, 0x0003}};
    std::vector<pst::TcRow> list;
    for (std::uint32_t i = 0; i < rows; ++i) list.push_back({i + 1, {Bytes{'a', 0}, Bytes{1, 2, 3, 4}}});
    return pst::BuildTableContext(columns, list, 1);
}

// The B-tree level count of the heap's user root (a property context's tree) or of the row index
// a table header names.
int TreeLevels(const pst::NodeContent& node, bool table) {
    const auto root = pst::HeapAllocationBytes(node.data, pst::ReadLittleEndian(node.data.blocks[0], 4, 4));
    const auto tree = table ? pst::HeapAllocationBytes(node.data, pst::ReadLittleEndian(root, 10, 4)) : root;
    return tree[3];
}

// No client-made fixture has a B-tree with index levels; contexts this large have them.
TEST(NodeEdit, ContextsWithIndexLevelsReadBack) {
    std::vector<pst::PcProperty> properties;
    for (std::uint16_t id = 0x4000; id < 0x4000 + 900; ++id)
        properties.push_back({id, 0x0003, {static_cast<std::uint8_t>(id), 1, 2, 3}});
    const auto pc = pst::BuildPropertyContext(properties, 1);
    ASSERT_GT(TreeLevels(pc, false), 0);
    EXPECT_EQ(View(pst::ReadPropertyContext(pc)), View(properties));

    const auto tc = BuiltTable(1200);
    ASSERT_GT(TreeLevels(tc, true), 0);
    const auto rows = pst::ReadTableContext(tc).rows;
    ASSERT_EQ(rows.size(), 1200u);
    for (std::uint32_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, i + 1);
}

// Damage cut into good contexts: each case must throw std::runtime_error.
struct Damage {
    const char* what;
    std::uint8_t kind;
    std::function<pst::NodeContent()> base;
    std::function<void(pst::NodeContent&)> apply;
};

std::function<pst::NodeContent()> FixtureNode(const char* store, std::uint32_t nid) {
    return
        [=] { return FixtureNodes(testsupport::FixturePath(store)).Node(nid).value_or(pst::NodeContent{}); };
}

// A property context of two 5000-byte values, each in a subnode of its own.
pst::NodeContent TwoLargeValues() {
    const std::vector<pst::PcProperty> properties{{0x1001, 0x0102, Bytes(5000, 1)},
                                                  {0x1002, 0x0102, Bytes(5000, 2)}};
    return pst::BuildPropertyContext(properties, 1);
}

void SetLe(Bytes& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ReadAs(std::uint8_t kind, const pst::NodeContent& node) {
    if (kind == kPropertyContext)
        pst::ReadPropertyContext(node);
    else
        pst::ReadTableContext(node);
}

TEST(NodeEdit, DamagedContextsThrow) {
    const Damage cases[] = {
        {"heap cut in half", kPropertyContext, FixtureNode("hiraoka-threeItems.pst", 0x21),
         [](auto& n) { n.data.blocks[0].resize(n.data.blocks[0].size() / 2); }},
        {"table heap cut to its header", kTableContext, FixtureNode("hiraoka-threeItems.pst", 0x60E),
         [](auto& n) { n.data.blocks[0].resize(12); }},
        {"user root HID past the page map", kPropertyContext, FixtureNode("hiraoka-threeItems.pst", 0x21),
         [](auto& n) { SetLe(n.data.blocks[0], 4, 0x7FF << 5, 4); }},
        {"user root in a block not there", kTableContext, FixtureNode("hiraoka-threeItems.pst", 0x60E),
         [](auto& n) { SetLe(n.data.blocks[0], 4, 0x50020, 4); }},
        {"value subnode missing", kPropertyContext, FixtureNode("pstextractor-enron.pst", 0x61),
         [](auto& n) { n.subnodes.clear(); }},
        {"two values in one subnode", kPropertyContext, TwoLargeValues,
         [](auto& n) {  // the second record names the first subnode, the second subnode goes
             Bytes& block = n.data.blocks[0];
             const Bytes record{0x02, 0x10, 0x02, 0x01};
             const auto at = std::search(block.begin(), block.end(), record.begin(), record.end());
             if (at == block.end()) return;  // not found: nothing damaged, the check fails
             SetLe(block, static_cast<std::size_t>(at - block.begin()) + 4, n.subnodes[0].nid, 4);
             n.subnodes.pop_back();
         }},
        {"row matrix subnode one block short", kTableContext, [] { return BuiltTable(400); },
         [](auto& n) { n.subnodes[0].data.blocks.pop_back(); }},
        {"row matrix in the heap one row short", kTableContext, [] { return BuiltTable(3); },
         [](auto& n) {  // the matrix is the last allocation: move its end back by one 13-byte row
             Bytes& block = n.data.blocks[0];
             const std::size_t map = block[0] | block[1] << 8, count = block[map] | block[map + 1] << 8;
             const std::size_t end = map + 4 + 2 * count;
             SetLe(block, end, (block[end] | block[end + 1] << 8) - 13, 2);
         }},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        pst::NodeContent node = damage.base();
        ASSERT_NO_THROW(ReadAs(damage.kind, node));
        damage.apply(node);
        EXPECT_THROW(ReadAs(damage.kind, node), std::runtime_error);
    }
}

// Every byte of a context's first block set in turn to 0x00 and 0xFF: reading either succeeds or
// throws std::runtime_error, and never reads outside what it was given (the sanitizer build).
TEST(NodeEdit, EveryByteChangedReadsOrThrows) {
    const std::pair<pst::NodeContent, std::uint8_t> bases[] = {
        {FixtureNodes(testsupport::FixturePath("hiraoka-threeItems.pst")).Node(0x21).value(),
         kPropertyContext},
        {FixtureNodes(testsupport::FixturePath("hughbe-Personal-Folders.pst")).Node(0x122).value(),
         kPropertyContext},
        {FixtureNodes(testsupport::FixturePath("hiraoka-threeItems.pst")).Node(0x60E).value(), kTableContext},
        {BuiltTable(300), kTableContext}};
    for (const auto& [base, kind] : bases) {
        for (std::size_t at = 0; at < base.data.blocks[0].size(); ++at) {
            for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                pst::NodeContent node = base;
                node.data.blocks[0][at] = value;
                try {
                    ReadAs(kind, node);
                } catch (const std::runtime_error&) {
                }
            }
        }
    }
}

}  // namespace
