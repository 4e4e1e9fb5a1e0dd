// Rows appended in place to contents tables of stores the mail client made (Unicode and ANSI,
// row matrices in subnodes): after each commit the table reads back as the old rows followed by
// the new ones, exactly what a whole rebuild holds; the blocks of the old version other than the
// few rewritten are kept by id; the row index gains index levels; values too large for the heap
// go to subnodes; the store passes our structure checker. A row id that would not sort last is
// refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/BthAppend.h"
#include "MailDll/pst/BthBuilder.h"
#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/HeapEdit.h"
#include "MailDll/pst/HeapReader.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/StoreFile.h"
#include "MailDll/pst/StoreUpdate.h"
#include "MailDll/pst/StoredNodes.h"
#include "MailDll/pst/TableAppend.h"
#include "bench/pstcheck/PstChecker.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Opened {
    std::unique_ptr<pst::StoreFile> file;
    std::unique_ptr<pst::StoreUpdate> update;
};

Opened Open(const std::wstring& path) {
    std::string error;
    Opened opened;
    opened.file = pst::StoreFile::Open(path, error);
    EXPECT_TRUE(opened.file) << error;
    if (opened.file) opened.update = std::make_unique<pst::StoreUpdate>(*opened.file);
    return opened;
}

pst::StoredNode Node(pst::StoreUpdate& update, std::uint32_t nid) {
    auto node = update.ReadCommittedNode(nid);
    EXPECT_TRUE(node);
    return node ? *node : pst::StoredNode{};
}

// The contents table (node type 0x0E) with the most rows.
std::uint32_t LargestContentsTable(pst::StoreUpdate& update) {
    std::vector<std::uint32_t> tables;
    pst::VisitNodes(update.File(), update.CommittedNodeTree(), [&](const pst::NodeEntry& entry) {
        if ((entry.nid & 0x1F) == 0x0E) tables.push_back(entry.nid);
    });
    std::uint32_t largest = 0;
    std::size_t most = 0;
    for (const std::uint32_t nid : tables) {
        const std::size_t rows = pst::ReadTableContext(Node(update, nid).content).rows.size();
        if (rows > most) most = rows, largest = nid;
    }
    return largest;
}

bool HoldsReference(std::uint16_t type) {
    return pst::IsMultiValued(type) || pst::FixedValueSize(type) == 0 || pst::FixedValueSize(type) > 8;
}

// Rows like the table's last one with ids from `first` on; each one's referencing cells carry its
// number, and the first row one value too large for the heap.
std::vector<pst::TcRow> NewRows(const pst::StoredTable& table, std::uint32_t first, std::size_t count) {
    const auto columns = pst::TableColumnsOfLayout(table.layout);
    std::vector<pst::TcRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        pst::TcRow row{first + static_cast<std::uint32_t>(i), table.rows.back().cells};
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (!HoldsReference(columns[c].type) || pst::IsMultiValued(columns[c].type)) continue;
            Bytes value(i == 0 ? 5000 : 6 + i % 40, static_cast<std::uint8_t>('a' + i % 26));
            if (value.size() % 2 != 0) value.push_back(0);
            row.cells[c] = value;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::uint32_t LastId(const pst::StoredTable& table) {
    std::uint32_t last = 0;
    for (const auto& row : table.rows) last = std::max(last, row.id);
    return last;
}

int RowIndexLevels(const pst::NodeContent& node) {
    const auto header = pst::HeapAllocationBytes(node.data, pst::HeapUserRoot(node.data, 0x7C));
    return pst::HeapAllocationBytes(node.data, pst::ReadLittleEndian(header, 10, 4))[3];
}

void ExpectRowsEqual(const std::vector<pst::TcRow>& actual, const std::vector<pst::TcRow>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id) << "row " << i;
        EXPECT_EQ(actual[i].cells, expected[i].cells) << "row " << i;
    }
}

// What our checker finds in the store, but for the folder's message count, which the rows added
// here don't move.
std::set<std::string> Findings(const std::wstring& path) {
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.opened);
    std::set<std::string> findings;
    for (const auto& finding : report.findings)
        if (finding.what.find("content count") == std::string::npos)
            findings.insert(finding.where + ": " + finding.what);
    return findings;
}

struct Case {
    const char* fixture;
    bool grownFirst;  // the client's tables all keep their rows in the heap: one rebuilt first
    // (the client's ANSI store with a large table can't be written: its file end is off a map range)
};
constexpr Case kCases[] = {
    {"pstextractor-enron.pst", false},
    {"hiraoka-threeItems.pst", true},
    {"pstsdk-sample2.pst", true},  // ANSI
};

TEST(TableAppend, RowsAppendedInPlaceReadBackAfterTheOldOnes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fixture);
        testsupport::TempFolder folder;
        const std::wstring path = testsupport::CopyFixture(c.fixture, folder);
        const std::set<std::string> findingsBefore = Findings(path);
        std::string error;
        {
            Opened store = Open(path);
            ASSERT_TRUE(store.update);
            const std::uint32_t nid = LargestContentsTable(*store.update);
            ASSERT_NE(nid, 0u);
            if (c.grownFirst) {
                pst::StoredTable table = pst::ReadTableContext(Node(*store.update, nid).content);
                const auto rows = NewRows(table, LastId(table) + 1, 80);
                table.rows.insert(table.rows.end(), rows.begin(), rows.end());
                pst::NodeContent rebuilt = pst::BuildTableContext(table.layout, table.rows, 1);
                rebuilt.nid = nid;
                store.update->PutNode(rebuilt);
                ASSERT_TRUE(store.update->Commit(error)) << error;
            }
            // Enough rows in the first round for new row index leaves and an index level.
            // The first round also fills the matrix's last block to the brim, so the second one
            // keeps it and starts a new block.
            for (const bool fillsLastBlock : {true, false}) {
                SCOPED_TRACE(fillsLastBlock);
                const pst::StoredNode before = Node(*store.update, nid);
                pst::StoredTable expected = pst::ReadTableContext(before.content);
                auto append = pst::TableAppend::Open(*store.update, nid);
                ASSERT_TRUE(append);
                const std::size_t perBlock = pst::kMaxBlockData / append->Layout().rowWidth;
                const std::size_t present = append->RowCount();
                const std::size_t count =
                    fillsLastBlock ? (present + 900 + perBlock - 1) / perBlock * perBlock - present : 7;
                const auto rows = NewRows(expected, LastId(expected) + 1, count);
                ASSERT_TRUE(append->Append(rows));
                ASSERT_TRUE(store.update->Commit(error)) << error;

                const pst::StoredNode after = Node(*store.update, nid);
                expected.rows.insert(expected.rows.end(), rows.begin(), rows.end());
                ExpectRowsEqual(pst::ReadTableContext(after.content).rows, expected.rows);
                EXPECT_GE(RowIndexLevels(after.content), 1);
                const std::set<std::uint64_t> now(after.blocks.begin(), after.blocks.end());
                const auto kept = std::count_if(before.blocks.begin(), before.blocks.end(),
                                                [&](std::uint64_t bid) { return now.count(bid) != 0; });
                // Rewritten: the XBLOCKs, the SLBLOCK, the last matrix block and a few heap blocks.
                EXPECT_GE(kept + 8, static_cast<std::ptrdiff_t>(before.blocks.size()));
            }
        }
        for (const auto& finding : Findings(path))
            if (findingsBefore.count(finding) == 0) ADD_FAILURE() << finding;
    }
}

// 16-byte keys and 32-byte data: 74 records a leaf, 179 an index node, so a few thousand records
// need two index levels. Trees made by the builder (empty, one record, one full leaf, a full
// first index level) get records at their right edge, split as needed up to a new top; every
// record reads back in order.
TEST(TableAppend, BTreeRightEdgeGrowsThroughLevels) {
    const auto key = [](std::size_t n) {
        Bytes bytes(16, 0);
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        return bytes;
    };
    const auto data = [](std::size_t n) { return Bytes(32, static_cast<std::uint8_t>(n * 7)); };
    struct Growth {
        std::size_t before, added;
        int levelsAfter;
    };
    for (const Growth g : {Growth{0, 1, 0}, Growth{1, 80, 1}, Growth{74, 1, 1}, Growth{74 * 179, 200, 2}}) {
        SCOPED_TRACE(testing::Message() << g.before << " + " << g.added);
        pst::HeapBuilder builder(0xB5);
        pst::BthBuilder tree(builder, 16, 32);
        for (std::size_t n = 0; n < g.before; ++n) tree.Add(key(n), data(n));
        tree.Finish();
        pst::NodeData heap = builder.Build();

        pst::HeapEdit edit([&heap](std::size_t i) { return heap.blocks.at(i); }, heap.blocks.size());
        pst::BthAppend append(edit, tree.HeaderHid(), 16);
        for (std::size_t n = g.before; n < g.before + g.added; ++n) append.Add(key(n), data(n));
        EXPECT_THROW(append.Add(key(0), data(0)), std::invalid_argument);
        append.Finish();
        for (auto& [index, bytes] : edit.ChangedBlocks()) {
            if (index >= heap.blocks.size()) heap.blocks.resize(index + 1);
            heap.blocks[index] = std::move(bytes);
        }

        static constexpr std::size_t kDataSize[] = {32};
        const auto records = pst::ReadBthRecords(heap, tree.HeaderHid(), 16, kDataSize);
        ASSERT_EQ(records.size(), g.before + g.added);
        for (std::size_t n = 0; n < records.size(); ++n) {
            ASSERT_EQ(Bytes(records[n].key.begin(), records[n].key.end()), key(n)) << n;
            ASSERT_EQ(Bytes(records[n].data.begin(), records[n].data.end()), data(n)) << n;
        }
        EXPECT_EQ(pst::HeapAllocationBytes(heap, tree.HeaderHid())[3], g.levelsAfter);
    }
}

// Hostile heaps: every byte of the first heap block of a client table changed in turn, the table
// header and row index are read and a row id appended; each time this works or throws, and never
// reads or writes out of bounds (the sanitizer build tells).
TEST(TableAppend, EveryByteChangedInTheFirstHeapBlockAppendsOrThrows) {
    testsupport::TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("pstextractor-enron.pst", folder);
    Opened store = Open(path);
    ASSERT_TRUE(store.update);
    const pst::NodeData heap = Node(*store.update, LargestContentsTable(*store.update)).content.data;
    std::size_t appended = 0;
    for (std::size_t at = 0; at < heap.blocks[0].size(); ++at) {
        Bytes first = heap.blocks[0];
        first[at] ^= 0xA5;
        pst::HeapEdit edit([&](std::size_t i) { return i == 0 ? first : heap.blocks.at(i); },
                           heap.blocks.size());
        try {
            const Bytes header = edit.Allocation(edit.UserRoot());
            pst::ReadTableLayout(header);
            pst::BthAppend index(edit, pst::ReadLittleEndian(header, 10, 4), 4);
            index.Add(Bytes{0xF0, 0xFF, 0xFF, 0xFF}, Bytes(index.DataSize(), 0));
            index.Finish();
            edit.ChangedBlocks();
            ++appended;
        } catch (const std::exception&) {
        }
    }
    EXPECT_GT(appended, 0u);
}

TEST(TableAppend, RowIdThatWouldNotSortLastIsRefused) {
    testsupport::TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("pstextractor-enron.pst", folder);
    Opened store = Open(path);
    ASSERT_TRUE(store.update);
    const std::uint32_t nid = LargestContentsTable(*store.update);
    const pst::StoredTable table = pst::ReadTableContext(Node(*store.update, nid).content);
    auto append = pst::TableAppend::Open(*store.update, nid);
    ASSERT_TRUE(append);
    EXPECT_EQ(append->RowCount(), table.rows.size());
    auto rows = NewRows(table, LastId(table) + 1, 3);
    rows[2].id = rows[0].id;
    EXPECT_FALSE(append->Append(rows));
    EXPECT_EQ(store.update->PendingBytes(), 0u);
}

// A kept block must be one of the node's own committed blocks.
TEST(TableAppend, KeepingABlockOfAnotherNodeIsRefused) {
    testsupport::TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("pstextractor-enron.pst", folder);
    Opened store = Open(path);
    ASSERT_TRUE(store.update);
    const std::uint32_t nid = LargestContentsTable(*store.update);
    const pst::StoredNode other = Node(*store.update, 0x21);
    pst::NodeParts parts{nid, 0, {{other.entry.dataBid, {}}}, {}};
    EXPECT_THROW(store.update->PutNodeParts(parts), std::invalid_argument);
    EXPECT_EQ(store.update->PendingBytes(), 0u);
}

}  // namespace
