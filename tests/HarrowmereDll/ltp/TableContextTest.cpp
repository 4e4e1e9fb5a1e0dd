// Table contexts: TCINFO checks, row counts, empty tables, cells and the cell existence bitmap,
// and row matrices held in subnodes.
#include <gtest/gtest.h>

#include <map>

#include "HarrowmereDll/ltp/TableContext.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"

using namespace testheap;

namespace {

// Cells take 4+4+4+4+8+1 = 25 bytes; one more byte at offset 25 holds the existence bitmap, enough
// for six columns.
constexpr std::size_t kRowWidth = 26;
// The low five bits are set (0x1F), which Hid() never produces, so the value reads as a subnode id
// and not as a heap allocation.
constexpr std::uint32_t kNameSubnode = 0x0000823F;

// nameHnid takes three forms in these tests: a HID, 0 for no name, or a subnode id.
struct Row {
    std::uint32_t rowId;
    std::uint32_t recipientType;
    std::uint32_t nameHnid;
    // The first column owns the top bit: 0xFC (1111 1100) marks all six cells present, 0xBC (1011
    // 1100) clears the second, the recipient type.
    std::uint8_t existence;  // cell existence bitmap
};

// Columns: row id, recipient type, display name, entry id, a time, a flag (one bit each, in order).
std::vector<std::uint8_t> TcInfoBytes(std::size_t columns, std::uint32_t rowIndex, std::uint32_t rows,
                                      std::uint16_t rowWidth = kRowWidth) {
    // The fixed part is 22 bytes and each column adds 8, so six columns give 70 bytes. `columns`
    // must not exceed 6, the length of the array below.
    std::vector<std::uint8_t> info{0x7C, static_cast<std::uint8_t>(columns)};
    // End offsets of the cell groups: 4- and 8-byte cells end at 24, no 2-byte cells follow, and
    // the 1-byte flag ends at 25. The row width closes the list as the end of the bitmap.
    for (std::uint16_t v : {std::uint16_t{24}, std::uint16_t{24}, std::uint16_t{25}}) AppendU16(info, v);
    AppendU16(info, rowWidth);
    AppendU32(info, rowIndex);
    AppendU32(info, rows);
    AppendU32(info, 0);
    const struct {
        std::uint16_t type, id, offset;
        std::uint8_t size;
    } all[] = {{0x0003, 0x67F2, 0, 4},  {0x0003, 0x0C15, 4, 4},  {0x001F, 0x3001, 8, 4},
               {0x0102, 0x0FFF, 12, 4}, {0x0040, 0x5FF4, 16, 8}, {0x000B, 0x0E0F, 24, 1}};
    for (std::size_t i = 0; i < columns; ++i) {
        AppendU16(info, all[i].type);
        AppendU16(info, all[i].id);
        AppendU16(info, all[i].offset);
        info.push_back(all[i].size);
        // The bitmap bit equals the column's position, which ties the existence values in Table to
        // this column order.
        info.push_back(static_cast<std::uint8_t>(i));
    }
    return info;
}

std::vector<std::uint8_t> RowBytes(const Row& row, std::uint32_t entryIdHid) {
    std::vector<std::uint8_t> bytes(kRowWidth, 0);
    PutU32(bytes, 0, row.rowId);
    PutU32(bytes, 4, row.recipientType);
    PutU32(bytes, 8, row.nameHnid);
    PutU32(bytes, 12, entryIdHid);
    // Fills only the low half of the 8-byte time; bytes 20 to 23 stay zero.
    PutU32(bytes, 16, 0x11223344);
    bytes[24] = 1;
    bytes[25] = row.existence;
    return bytes;
}

// A recipient table heap: TCINFO, the row index, the row matrix (or a subnode id), names.
struct Table {
    HeapBlockList blocks;
    std::vector<std::vector<std::uint8_t>> rows;  // the rows as laid out

    Table(std::size_t columns = 6, std::uint8_t clientSignature = 0x7C, bool empty = false,
          std::uint32_t subnodeRows = 0) {
        // HIDs are written into earlier allocations before their targets are added, so the order
        // of the Add calls must match the numbers used here. The index and matrix are added even
        // for an empty or subnode table, which keeps the texts at 5 and 6.
        HeapBlockBuilder b(0, clientSignature);
        // Allocations: 1 TCINFO, 2 row index header, 3 row index records, 4 matrix, 5-6 texts.
        const std::uint32_t matrixHnid = empty ? 0 : (subnodeRows ? subnodeRows : Hid(0, 4));
        b.Add(TcInfoBytes(columns, Hid(0, 2), matrixHnid));
        b.Add(BthHeader(4, 4, 0, empty ? 0 : Hid(0, 3)));
        std::vector<std::uint8_t> index;
        for (std::uint32_t i = 0; i < 3; ++i) {
            // Index keys run from 100 to 102 while the row id cells hold 1 to 3, so a key cannot
            // be mistaken for a cell value.
            AppendU32(index, 100 + i);
            AppendU32(index, i);
        }
        b.Add(index);
        const Row list[] = {{1, 1, Hid(0, 5), 0xFC}, {2, 2, 0, 0xBC}, {3, 3, kNameSubnode, 0xFC}};
        std::vector<std::uint8_t> matrix;
        for (const Row& row : list) {
            rows.push_back(RowBytes(row, Hid(0, 6)));
            matrix.insert(matrix.end(), rows.back().begin(), rows.back().end());
        }
        b.Add(matrix);
        b.Add(Utf16("Ann"));
        b.Add({0xE1, 0xE2, 0xE3});
        blocks = {b.Build()};
    }
};

using CellMap = std::map<std::uint16_t, TcCell>;

// Gives one map per row, keyed by property id. A cell that ReadRows leaves out has no key, so
// tests check absence with count().
std::vector<CellMap> ReadAll(const CTableContext& table,
                             const std::vector<std::span<const std::uint8_t>>& matrix) {
    std::vector<CellMap> result;
    table.ReadRows(matrix, [&](const std::vector<TcCell>& cells) {
        CellMap map;
        for (const TcCell& cell : cells) map[cell.id] = cell;
        result.push_back(map);
    });
    return result;
}

std::uint32_t U32(std::span<const std::uint8_t> bytes) {
    // Short input yields a value that none of the expected numbers equals, so a missing or
    // truncated cell fails the comparison instead of reading out of bounds.
    return bytes.size() < 4 ? 0xFFFFFFFF
                            : bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

TEST(TableContext, ReadsRowsInOrderWithTheirCells) {
    const Table t;
    const CHeapOnNode heap(t.blocks);
    CTableContext table(heap);
    ASSERT_TRUE(table.Open());
    EXPECT_EQ(table.RowCount(), 3u);
    EXPECT_FALSE(table.RowsInSubnode());
    const auto rows = ReadAll(table, table.HeapRowMatrix());
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(U32(rows[0].at(0x67F2).bytes), 1u);
    EXPECT_EQ(U32(rows[0].at(0x0C15).bytes), 1u);
    EXPECT_EQ(rows[0].at(0x3001).bytes.size(), 6u);  // "Ann"
    EXPECT_EQ(rows[0].at(0x0FFF).bytes.size(), 3u);
    EXPECT_EQ(rows[0].at(0x5FF4).bytes.size(), 8u);
    EXPECT_EQ(rows[0].at(0x0E0F).bytes.size(), 1u);
    // Row 2: the bitmap has no recipient type, and its name HNID is 0.
    EXPECT_EQ(rows[1].count(0x0C15), 0u);
    // The name's bit is set in 0xBC, so the zero HNID alone makes this cell disappear.
    EXPECT_EQ(rows[1].count(0x3001), 0u);
    EXPECT_EQ(rows[1].count(0x0FFF), 1u);
    // Row 3: the name lies in a subnode.
    EXPECT_EQ(rows[2].at(0x3001).subnodeNid, kNameSubnode);
    EXPECT_TRUE(rows[2].at(0x3001).bytes.empty());
    EXPECT_EQ(U32(rows[2].at(0x0C15).bytes), 3u);
}

TEST(TableContext, RefusesHeapsThatAreNoUsableTable) {
    // The temporary table and heap live until the end of the full expression, so the blocks still
    // exist while Open() runs.
    EXPECT_FALSE(CTableContext(CHeapOnNode(Table(4).blocks)).Open());        // 4 columns
    EXPECT_FALSE(CTableContext(CHeapOnNode(Table(6, 0xBC).blocks)).Open());  // a property context
    Table t;
    t.blocks[0][2] = 0x00;
    EXPECT_FALSE(CTableContext(CHeapOnNode(t.blocks)).Open());
    t = Table();
    // The page map starts at offset 202, so cutting the block to 40 bytes removes it along with
    // part of the 70-byte TCINFO.
    t.blocks[0].resize(40);
    EXPECT_FALSE(CTableContext(CHeapOnNode(t.blocks)).Open());
    // A row matrix HID that does not resolve.
    HeapBlockBuilder b(0, 0x7C);
    // Only four allocations follow, so index 7 is past the page map's count, while the row index
    // still names one row.
    b.Add(TcInfoBytes(6, Hid(0, 2), Hid(0, 7)));
    std::vector<std::uint8_t> index;
    AppendU32(index, 100);
    AppendU32(index, 0);
    b.Add(BthHeader(4, 4, 0, Hid(0, 3)));
    b.Add(index);
    b.Add(std::vector<std::uint8_t>(30, 0));
    const HeapBlockList blocks{b.Build()};
    EXPECT_FALSE(CTableContext(CHeapOnNode(blocks)).Open());
    // A row width below 5.
    HeapBlockBuilder narrow(0, 0x7C);
    narrow.Add(TcInfoBytes(6, 0, 0, 4));
    narrow.Add(std::vector<std::uint8_t>(30, 0));
    const HeapBlockList narrowBlocks{narrow.Build()};
    EXPECT_FALSE(CTableContext(CHeapOnNode(narrowBlocks)).Open());
}

TEST(TableContext, EmptyTableHasNoRows) {
    const Table t(6, 0x7C, true);
    const CHeapOnNode heap(t.blocks);
    CTableContext table(heap);
    ASSERT_TRUE(table.Open());
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_TRUE(table.HeapRowMatrix().empty());
    // The block passed in is 220 bytes, long enough for eight rows of 26, so an empty result shows
    // that the row count limits reading.
    EXPECT_TRUE(ReadAll(table, {t.blocks[0]}).empty());
}

TEST(TableContext, ReadsRowsOfASubnodeMatrixBlockByBlock) {
    constexpr std::uint32_t kMatrixNid = 0x0000843F;
    const Table t(6, 0x7C, false, kMatrixNid);
    const CHeapOnNode heap(t.blocks);
    CTableContext table(heap);
    ASSERT_TRUE(table.Open());
    ASSERT_TRUE(table.RowsInSubnode());
    EXPECT_EQ(table.Info().hnidRows, kMatrixNid);
    EXPECT_TRUE(table.HeapRowMatrix().empty());

    // Two rows and unused space in the first block; the third row starts the second block.
    std::vector<std::uint8_t> first = t.rows[0];
    first.insert(first.end(), t.rows[1].begin(), t.rows[1].end());
    // Leaves 25 spare bytes, one short of a row: 77 / 26 gives two whole rows. One byte more would
    // make the filler look like a third row.
    first.resize(first.size() + kRowWidth - 1, 0xEE);
    const std::vector<std::uint8_t>& second = t.rows[2];
    const auto rows = ReadAll(table, {first, second});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(U32(rows[1].at(0x67F2).bytes), 2u);
    // Had the filler been read as a row, this id would be 0xEEEEEEEE.
    EXPECT_EQ(U32(rows[2].at(0x67F2).bytes), 3u);
}
