// Table context writing, read back through the parser's table context reader: the row layout,
// the header's sorted column descriptors, the row index, cells of every kind (fixed, heap,
// subnode, missing), row matrices in the heap and in subnodes whose blocks hold whole rows, and
// the empty table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "HarrowmereDll/ltp/TableContext.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/TableContextBuilder.h"
#include "tests/MailDll/pst/ReadBack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One column of each cell kind.
const std::vector<pst::TcColumnSpec> kColumns = {
    {0x0E0F, 0x000B},  // boolean: 1 byte
    {0x3001, 0x001F},  // string: reference
    {0x5FF4, 0x0040},  // time: 8 bytes
    {0x3A40, 0x0002},  // 16-bit integer: 2 bytes
    {0x0C15, 0x0003},  // 32-bit integer: 4 bytes
    {0x3002, 0x0048},  // GUID: reference
    {0x8001, 0x101F},  // multi-valued string: reference
    {0x0FFF, 0x0102},  // binary: reference
};

TEST(TableContextBuilder, RowLayoutGroupsCellsBySize) {
    const pst::TcRowLayout layout = pst::LayOutTableRow(kColumns);
    const struct {
        std::uint16_t id, offset;
        std::uint8_t size;
    } expected[] = {{0x67F2, 0, 4},  {0x5FF4, 4, 8},  {0x3001, 12, 4}, {0x0C15, 16, 4}, {0x3002, 20, 4},
                    {0x8001, 24, 4}, {0x0FFF, 28, 4}, {0x3A40, 32, 2}, {0x0E0F, 34, 1}};
    ASSERT_EQ(layout.cells.size(), std::size(expected));
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        EXPECT_EQ(layout.cells[i].id, expected[i].id) << i;
        EXPECT_EQ(layout.cells[i].offset, expected[i].offset) << i;
        EXPECT_EQ(layout.cells[i].size, expected[i].size) << i;
        EXPECT_EQ(layout.cells[i].bit, i);
    }
    EXPECT_EQ(layout.endOf4ByteCells, 32);
    EXPECT_EQ(layout.endOf2ByteCells, 34);
    EXPECT_EQ(layout.endOf1ByteCells, 35);
    EXPECT_EQ(layout.rowWidth, 37);  // nine columns: two bytes of cell existence bits
}

// The value a row has in a column, or none (a gap every few rows and columns).
std::optional<Bytes> CellValue(std::size_t row, std::size_t column, std::size_t bigEvery) {
    if ((row + column) % 5 == 4) return std::nullopt;
    const auto seed = static_cast<std::uint8_t>(row * 3 + column);
    switch (kColumns[column].type) {
        case 0x000B:
            return Bytes{static_cast<std::uint8_t>(row % 2)};
        case 0x0002:
            return readback::Bytes(2, seed);
        case 0x0003:
            return readback::Bytes(4, seed);
        case 0x0040:
            return readback::Bytes(8, seed);
        case 0x0048:
            return readback::Bytes(16, seed);
        case 0x101F:
            return pst::EncodeMultiValued(0x101F, {readback::Bytes(row % 7 * 2, seed), Bytes{1, 0}});
        case 0x0102:
            return readback::Bytes(bigEvery && row % bigEvery == 0 ? 5000 : row % 4, seed);
        default:
            return readback::Bytes(2 + row % 60 * 2, seed);
    }
}

// The value of a cell as its bytes in the row or, for references, the heap or a subnode.
Bytes ReadCell(const pst::NodeContent& content, const CHeapOnNode& heap, std::span<const std::uint8_t> row,
               const TcColumn& column, bool isReference) {
    const auto cell = row.subspan(column.offset, column.size);
    if (!isReference) return Bytes(cell.begin(), cell.end());
    const std::uint32_t hnid =
        cell[0] | cell[1] << 8 | cell[2] << 16 | static_cast<std::uint32_t>(cell[3]) << 24;
    if (hnid == 0) return {};
    if (heap::IsSubnodeId(hnid)) return readback::SubnodeBytes(content.subnodes, hnid);
    const auto allocation = heap.Allocation(hnid);
    EXPECT_FALSE(allocation.empty());
    return Bytes(allocation.begin(), allocation.end());
}

Bytes Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Builds a table of rowCount rows (ids in scrambled order), reads it back and compares every cell.
void CheckTable(std::size_t rowCount, std::size_t bigEvery, std::size_t matrixBlocks) {
    const bool matrixInSubnode = matrixBlocks != 0;
    SCOPED_TRACE(testing::Message() << rowCount << " rows");
    std::vector<pst::TcRow> rows;
    for (std::size_t r = 0; r < rowCount; ++r) {
        pst::TcRow row{static_cast<std::uint32_t>((r * 7919) % 100003 + 1), {}};
        for (std::size_t c = 0; c < kColumns.size(); ++c) row.cells.push_back(CellValue(r, c, bigEvery));
        rows.push_back(std::move(row));
    }
    const pst::NodeContent content = pst::BuildTableContext(kColumns, rows, 0x100);
    readback::ExpectWellFormed(content);

    const CHeapOnNode heap(content.data.blocks);
    CTableContext table(heap);
    ASSERT_TRUE(table.Open());
    const TcInfo& info = table.Info();
    ASSERT_EQ(table.RowCount(), rowCount);
    EXPECT_EQ(table.RowsInSubnode(), matrixInSubnode);
    for (std::size_t i = 1; i < info.columns.size(); ++i) {
        const auto tag = [](const TcColumn& c) { return std::uint32_t{c.id} << 16 | c.type; };
        EXPECT_LT(tag(info.columns[i - 1]), tag(info.columns[i]));
    }
    if (rowCount == 0) {
        EXPECT_EQ(info.hnidRows, 0u);
        return;
    }

    // Row index: row id -> position.
    heap::BthHeader header;
    ASSERT_TRUE(heap::ReadBthHeader(heap.Allocation(info.hidRowIndex), header));
    std::vector<std::span<const std::uint8_t>> index;
    heap.CollectBthRecords(header, index);
    std::map<std::uint32_t, std::uint32_t> positions;
    for (const auto& record : index)
        positions[record[0] | record[1] << 8 | record[2] << 16 |
                  static_cast<std::uint32_t>(record[3]) << 24] =
            record[4] | record[5] << 8 | record[6] << 16 | static_cast<std::uint32_t>(record[7]) << 24;
    ASSERT_EQ(positions.size(), rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) EXPECT_EQ(positions[rows[r].id], r);

    std::vector<std::span<const std::uint8_t>> matrix = table.HeapRowMatrix();
    if (matrixInSubnode) {
        ASSERT_TRUE(heap::IsSubnodeId(info.hnidRows));
        for (const auto& subnode : content.subnodes) {
            if (subnode.nid != info.hnidRows) continue;
            EXPECT_EQ(subnode.data.blocks.size(), matrixBlocks);
            for (const auto& block : subnode.data.blocks) {
                EXPECT_EQ(block.size() % info.rowWidth, 0u);
                matrix.emplace_back(block);
            }
        }
    }

    std::size_t r = 0;
    table.ReadRows(matrix, [&](const std::vector<TcCell>& cells) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        const auto rowId =
            std::find_if(cells.begin(), cells.end(), [](const TcCell& t) { return t.id == 0x67F2; });
        ASSERT_NE(rowId, cells.end());
        EXPECT_EQ(Bytes(rowId->bytes.begin(), rowId->bytes.end()), Le32(rows[r].id));
        ++r;
    });
    EXPECT_EQ(r, rowCount);

    // Every cell, through the column descriptors the reader took from the header.
    std::size_t row = 0;
    for (const auto& block : matrix) {
        for (std::size_t at = 0; at + info.rowWidth <= block.size(); at += info.rowWidth, ++row) {
            ASSERT_LT(row, rowCount);
            const auto bytes = block.subspan(at, info.rowWidth);
            std::vector<TcCell> cells;
            table.ReadCells(bytes, cells);
            for (const TcColumn& column : info.columns) {
                const bool exists =
                    (bytes[info.endOf1ByteCells + column.bit / 8] & (0x80 >> column.bit % 8)) != 0;
                if (column.id == 0x67F2) {
                    EXPECT_TRUE(exists);
                    EXPECT_EQ(ReadCell(content, heap, bytes, column, false), Le32(rows[row].id));
                    continue;
                }
                std::size_t c = 0;
                while (kColumns[c].id != column.id) ++c;
                const std::optional<Bytes> expected = rows[row].cells[c];
                ASSERT_EQ(exists, expected.has_value()) << std::hex << column.id;
                if (!expected) continue;
                const bool isReference = column.size == 4 && kColumns[c].type != 0x0003;
                EXPECT_EQ(ReadCell(content, heap, bytes, column, isReference), *expected)
                    << std::hex << column.id;
                // Cells of the types the parser turns into values agree with it.
                const auto read = std::find_if(cells.begin(), cells.end(),
                                               [&](const TcCell& t) { return t.id == column.id; });
                if (read != cells.end() && read->subnodeNid == 0 && !expected->empty()) {
                    EXPECT_EQ(Bytes(read->bytes.begin(), read->bytes.end()), *expected)
                        << std::hex << column.id;
                }
            }
        }
    }
    EXPECT_EQ(row, rowCount);
}

TEST(TableContextBuilder, TablesReadBack) {
    // Rows are 37 bytes wide: 96 rows (3552 bytes) are the most the heap takes, and a block holds
    // 220 rows (8140 bytes).
    const struct {
        std::size_t rows, bigEvery, matrixBlocks;  // matrixBlocks 0: matrix in the heap
    } cases[] = {
        {0, 0, 0},      // empty table
        {3, 0, 0},      // small matrix in the heap
        {96, 0, 0},     // the largest matrix in the heap
        {97, 0, 1},     // one row more: a subnode of one block
        {1200, 50, 6},  // many rows over several blocks, some cells in subnodes
    };
    for (const auto& c : cases) CheckTable(c.rows, c.bigEvery, c.matrixBlocks);
}

TEST(TableContextBuilder, RowMatrixBlocksHoldTheRowsTheStoresBlockSizeCounts) {
    // Readers find row n in block n / (block size / row width): 8176 bytes in Unicode stores, 8180
    // in ANSI stores, where 37-byte rows make 220 and 221 rows a block.
    std::vector<pst::TcRow> rows;
    for (std::uint32_t r = 0; r < 500; ++r) {
        pst::TcRow row{r + 1, {}};
        for (std::size_t c = 0; c < kColumns.size(); ++c) row.cells.push_back(CellValue(r, c, 0));
        rows.push_back(std::move(row));
    }
    for (const bool ansi : {false, true}) {
        const pst::NodeContent content = pst::BuildTableContext(kColumns, rows, 0x100, ansi);
        const CHeapOnNode heap(content.data.blocks);
        CTableContext table(heap);
        ASSERT_TRUE(table.Open());
        const auto matrix =
            std::find_if(content.subnodes.begin(), content.subnodes.end(),
                         [&](const auto& subnode) { return subnode.nid == table.Info().hnidRows; });
        ASSERT_NE(matrix, content.subnodes.end());
        ASSERT_EQ(matrix->data.blocks.size(), 3u);
        EXPECT_EQ(matrix->data.blocks[0].size(), (ansi ? 221u : 220u) * 37u) << ansi;
    }
}

TEST(TableContextBuilder, RejectsBadTables) {
    const pst::TcColumnSpec boolean{0x0E0F, 0x000B};
    const auto build = [](std::vector<pst::TcColumnSpec> columns, std::vector<pst::TcRow> rows) {
        pst::BuildTableContext(columns, rows);
    };
    const std::vector<std::function<void()>> cases = {
        [&] {
            build({{0x67F2, 0x0003}}, {});
        },  // the row id column given
        [&] {
            build({boolean, boolean}, {});
        },  // a column twice
        [&] {
            build({{0x3701, 0x000D}}, {});
        },  // a type not written
        [&] {
            build({boolean}, {{1, {}}});
        },  // a row without its cell
        [&] {
            build({boolean}, {{1, {Bytes{1, 0}}}});
        },  // a two-byte boolean
        [&] {
            build({boolean}, {{1, {Bytes{1}}}, {1, {Bytes{0}}}});
        },                                                                             // a row id twice
        [&] { build(std::vector<pst::TcColumnSpec>(255, pst::TcColumnSpec{}), {}); },  // too many columns
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_THROW(cases[i](), std::invalid_argument) << i;
}

}  // namespace
