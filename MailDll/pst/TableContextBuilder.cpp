// Table context writing: row layout, header, row index and row matrix (see TableContextBuilder.h).
#include "MailDll/pst/TableContextBuilder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "MailDll/pst/BthBuilder.h"
#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/PropertyContextBuilder.h"

namespace pst {

namespace {

// Turns columns and rows into a heap-based table, and builds single rows for callers that add to a
// stored one. A layout, computed from the columns or supplied and checked, fixes where each cell
// lies; the whole-table builders and the single-row function all go through the same row writer,
// so their rows come out alike. A whole build reserves the header first, then fills the row index,
// then the rows with their referenced values, then places the matrix, and finally overwrites the
// header with the two references. The heap and the value placer are shared by these steps, so
// their order matters.
constexpr std::uint8_t kClientTableContext = 0x7C;
constexpr std::uint8_t kTableSignature = 0x7C;
constexpr std::size_t kMaxColumns = 255;  // cCols is one byte
constexpr std::size_t kReferenceSize = 4;

// Cells of strings, binaries, GUIDs and multi-valued values hold a reference to the value.
bool HoldsReference(std::uint16_t type) {
    // Zero stands for a type without a fixed size; a fixed size above 8, such as a 16-byte GUID,
    // is too wide for a cell and goes by reference too.
    const std::size_t size = FixedValueSize(type);
    return IsMultiValued(type) || size == 0 || size > 8;
}

// Bytes of a column's cell: the value itself for fixed-size types of up to 8 bytes, else a reference.
std::size_t CellSize(std::uint16_t type) {
    return HoldsReference(type) ? kReferenceSize : FixedValueSize(type);
}

// With the id in the upper half, ordering by tag orders by id first and then by type: the row id
// column gives 0x67F20003.
std::uint32_t Tag(std::uint16_t id, std::uint16_t type) { return std::uint32_t{id} << 16 | type; }

// The length depends on the cell count alone, 22 bytes plus 8 per cell (46 for three cells), so a
// header made with zero references can later be overwritten by the final one in the same
// allocation.
std::vector<std::uint8_t> TableHeader(const TcRowLayout& layout, std::uint32_t rowIndex, std::uint32_t rows) {
    std::vector<std::uint8_t> bytes{kTableSignature, static_cast<std::uint8_t>(layout.cells.size())};
    for (std::uint16_t end :
         {layout.endOf4ByteCells, layout.endOf2ByteCells, layout.endOf1ByteCells, layout.rowWidth})
        AppendLittleEndian(bytes, end, 2);
    AppendLittleEndian(bytes, rowIndex, 4);
    AppendLittleEndian(bytes, rows, 4);
    AppendLittleEndian(bytes, 0, 4);  // hidIndex: not used
    // A copy is sorted because descriptors go by tag while layout.cells must stay in row order.
    std::vector<TcCellPlace> sorted = layout.cells;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return Tag(a.id, a.type) < Tag(b.id, b.type); });
    for (const TcCellPlace& cell : sorted) {
        AppendLittleEndian(bytes, Tag(cell.id, cell.type), 4);
        AppendLittleEndian(bytes, cell.offset, 2);
        bytes.push_back(cell.size);
        bytes.push_back(cell.bit);
    }
    return bytes;
}

// Position in the caller's column list of each cell of the layout (the row id: none).
std::vector<std::optional<std::size_t>> ColumnOfCell(const TcRowLayout& layout,
                                                     std::span<const TcColumnSpec> columns) {
    // The result runs parallel to layout.cells. Id and type must both match, since one id may
    // appear with two types. RowBytes writes the row id into any cell left without a column, so
    // the columns must cover every other cell.
    std::vector<std::optional<std::size_t>> map;
    for (const TcCellPlace& cell : layout.cells) {
        std::optional<std::size_t> column;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].id == cell.id && columns[i].type == cell.type) column = i;
        }
        map.push_back(column);
    }
    return map;
}

std::vector<std::uint8_t> RowBytes(const TcRowLayout& layout,
                                   const std::vector<std::optional<std::size_t>>& columnOf, const TcRow& row,
                                   const CellValuePlacer& place) {
    // The zero fill is what a cell without a value keeps, along with a clear bitmap bit.
    std::vector<std::uint8_t> bytes(layout.rowWidth, 0);
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        const TcCellPlace& cell = layout.cells[i];
        if (!columnOf[i]) {
            PutLittleEndian(bytes, cell.offset, row.id, 4);
        } else {
            const auto& value = row.cells[*columnOf[i]];
            // Skipping here also skips the bitmap line below, which is how a missing value differs
            // from a present one that is zero or empty.
            if (!value) continue;
            if (HoldsReference(cell.type)) {
                PutLittleEndian(bytes, cell.offset, place(*value), kReferenceSize);
            } else {
                if (value->size() != cell.size)
                    throw std::invalid_argument("table: cell value of the wrong size");
                std::copy(value->begin(), value->end(), bytes.begin() + cell.offset);
            }
        }
        // Bits count from the top of each byte: bit 0 is 0x80 in the first bitmap byte, bit 10 is
        // 0x20 in the second.
        bytes[layout.endOf1ByteCells + cell.bit / 8] |= static_cast<std::uint8_t>(0x80u >> (cell.bit % 8));
    }
    return bytes;
}

// The row matrix: one heap allocation when it fits, else a subnode of whole-row blocks.
std::uint32_t PlaceRowMatrix(const std::vector<std::uint8_t>& matrix, std::size_t rowWidth,
                             std::size_t blockBytes, HeapBuilder& heap, ValuePlacer& placer) {
    if (matrix.empty()) return 0;
    if (matrix.size() <= kMaxHeapAllocation) return heap.Allocate(matrix);
    // Rounds down to whole rows so that no row straddles two blocks and a row's block follows from
    // its position by division. With 300-byte rows and room for 1000 bytes, a block takes 900;
    // only the last block may hold fewer rows.
    const std::size_t perBlock = (blockBytes / rowWidth) * rowWidth;
    NodeData data;
    for (std::size_t at = 0; at < matrix.size(); at += perBlock) {
        const std::size_t end = std::min(matrix.size(), at + perBlock);
        data.blocks.emplace_back(matrix.begin() + static_cast<std::ptrdiff_t>(at),
                                 matrix.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return placer.AddSubnode(std::move(data));
}

// The table with rows whose cells follow the columns' order, laid out as the layout says.
NodeContent BuildWithLayout(const TcRowLayout& layout, std::span<const TcColumnSpec> columns,
                            std::span<const TcRow> rows, std::uint32_t firstSubnodeIndex) {
    NodeContent content;
    HeapBuilder heap(kClientTableContext);
    // Reserved with zero references because the row index and the matrix don't exist yet; the
    // handle is kept to fill them in at the end.
    const std::uint32_t header = heap.Allocate(TableHeader(layout, 0, 0));
    heap.SetUserRoot(header);

    BthBuilder rowIndex(heap, 4, layout.rowPositionSize);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> position;
        AppendLittleEndian(key, rows[i].id, 4);
        // The position is the row's place in the span, which holds because the loop that builds
        // the matrix below walks the rows in the same order.
        AppendLittleEndian(position, i, layout.rowPositionSize);
        rowIndex.Add(key, position);
    }
    rowIndex.Finish();

    // Cell values and the row matrix share this placer, so their subnodes draw on one run of
    // indexes and land in the same list.
    ValuePlacer placer(heap, firstSubnodeIndex, content.subnodes);
    const auto columnOf = ColumnOfCell(layout, columns);
    const CellValuePlacer place = [&placer](std::span<const std::uint8_t> value) {
        return placer.Place(value);
    };
    std::vector<std::uint8_t> matrix;
    for (const TcRow& row : rows) {
        // Checked before RowBytes, which indexes row.cells by column without a check of its own.
        if (row.cells.size() != columns.size())
            throw std::invalid_argument("table: row with a wrong cell count");
        const std::vector<std::uint8_t> bytes = RowBytes(layout, columnOf, row, place);
        matrix.insert(matrix.end(), bytes.begin(), bytes.end());
    }
    const std::uint32_t rowsReference =
        PlaceRowMatrix(matrix, layout.rowWidth, layout.matrixBlockBytes, heap, placer);
    // Must follow Finish and the matrix placement, which settle both references, and precede
    // Build, which turns the heap into the node's data. Without rows the matrix reference stays 0.
    heap.Overwrite(header, TableHeader(layout, rowIndex.HeaderHid(), rowsReference));
    content.data = heap.Build();
    return content;
}

}  // namespace

std::vector<std::uint8_t> TableRowBytes(const TcRowLayout& layout, const TcRow& row,
                                        const CellValuePlacer& place) {
    // The columns are derived from the layout itself, so the row's cells must follow layout order,
    // not the order in which some caller first listed the columns.
    const auto columns = TableColumnsOfLayout(layout);
    if (row.cells.size() != columns.size()) throw std::invalid_argument("table: row with a wrong cell count");
    return RowBytes(layout, ColumnOfCell(layout, columns), row, place);
}

TcRowLayout LayOutTableRow(std::span<const TcColumnSpec> columns) {
    // The added one is the row id column: 254 columns pass, 255 don't.
    if (columns.size() + 1 > kMaxColumns) throw std::invalid_argument("table: too many columns");
    // Starts with the row id's tag, which takes part in the duplicate check. The loop refuses that
    // id under any other type as well, while other ids may repeat with different types.
    std::set<std::uint32_t> tags{Tag(kRowIdColumn, kRowIdType)};
    for (const TcColumnSpec& column : columns) {
        if (column.id == kRowIdColumn || !tags.insert(Tag(column.id, column.type)).second)
            throw std::invalid_argument("table: column given twice or row id column given");
        CellSize(column.type);  // throws for an unknown type
    }
    TcRowLayout layout;
    std::size_t offset = 0;
    auto place = [&](std::uint16_t id, std::uint16_t type, std::size_t size) {
        // The bit is the cell's index in row order, taken before the cell is added, so the row id
        // has bit 0.
        const auto bit = static_cast<std::uint8_t>(layout.cells.size());
        layout.cells.push_back(
            {id, type, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(size), bit});
        offset += size;
    };
    place(kRowIdColumn, kRowIdType, 4);
    // One pass per size keeps the caller's order within a group. Columns of 2, 8, 4 and 1 bytes
    // land at 16, 4, 12 and 18 after the row id at 0, giving group ends 16, 18 and 19.
    for (std::size_t size : {8, 4, 2, 1}) {
        for (const TcColumnSpec& column : columns) {
            if (CellSize(column.type) == size) place(column.id, column.type, size);
        }
        if (size == 4) layout.endOf4ByteCells = static_cast<std::uint16_t>(offset);
        if (size == 2) layout.endOf2ByteCells = static_cast<std::uint16_t>(offset);
        if (size == 1) layout.endOf1ByteCells = static_cast<std::uint16_t>(offset);
    }
    // One bitmap bit per cell, rounded up to bytes: eight cells take one byte, nine take two. The
    // row id counts as a cell.
    layout.rowWidth = static_cast<std::uint16_t>(offset + (layout.cells.size() + 7) / 8);
    return layout;
}

bool IsValidRowLayout(const TcRowLayout& layout) {
    if (layout.cells.size() > kMaxColumns || (layout.rowPositionSize != 2 && layout.rowPositionSize != 4) ||
        layout.endOf4ByteCells > layout.endOf2ByteCells || layout.endOf2ByteCells > layout.endOf1ByteCells ||
        layout.endOf1ByteCells > layout.rowWidth)
        return false;
    // Can't wrap below zero, since the check above has put the end of the 1-byte cells at or
    // before the row width.
    const std::size_t bitmapBits = (layout.rowWidth - layout.endOf1ByteCells) * std::size_t{8};
    std::set<std::uint32_t> tags;
    std::set<std::uint8_t> bits;
    for (const TcCellPlace& cell : layout.cells) {
        if (cell.offset + std::size_t{cell.size} > layout.endOf1ByteCells || cell.bit >= bitmapBits ||
            !tags.insert(Tag(cell.id, cell.type)).second || !bits.insert(cell.bit).second)
            return false;
    }
    return true;
}

std::vector<TcColumnSpec> TableColumnsOfLayout(const TcRowLayout& layout) {
    std::vector<TcColumnSpec> columns;
    // Both id and type must match to be left out; ColumnOfCell relies on this to leave just the
    // row id cell without a column.
    for (const TcCellPlace& cell : layout.cells)
        if (!(cell.id == kRowIdColumn && cell.type == kRowIdType)) columns.push_back({cell.id, cell.type});
    return columns;
}

NodeContent BuildTableContext(std::span<const TcColumnSpec> columns, std::span<const TcRow> rows,
                              std::uint32_t firstSubnodeIndex, bool ansi) {
    TcRowLayout layout = LayOutTableRow(columns);
    // Changes only how many rows a matrix block takes; row positions keep the layout's default
    // width of 4.
    if (ansi) layout.matrixBlockBytes = kMaxAnsiBlockData;
    return BuildWithLayout(layout, columns, rows, firstSubnodeIndex);
}

NodeContent BuildTableContext(const TcRowLayout& layout, std::span<const TcRow> rows,
                              std::uint32_t firstSubnodeIndex) {
    if (!IsValidRowLayout(layout) || layout.rowWidth > kMaxBlockData ||
        (layout.matrixBlockBytes != kMaxBlockData && layout.matrixBlockBytes != kMaxAnsiBlockData))
        throw std::invalid_argument("table: cells outside the row or rows wider than a block");
    // RowBytes writes 4 bytes for a reference whatever the cell's stated size, so a differing size
    // could spill into the next cell. CellSize also throws here for an unknown type.
    for (const TcCellPlace& cell : layout.cells)
        if (CellSize(cell.type) != cell.size) throw std::invalid_argument("table: cell of the wrong size");
    // The same limit TableAppend::Append keeps: 65535 rows pass, 65536 don't.
    if (layout.rowPositionSize == 2 && rows.size() > 0xFFFF)
        throw std::invalid_argument("table: more rows than 2-byte row positions count");
    return BuildWithLayout(layout, TableColumnsOfLayout(layout), rows, firstSubnodeIndex);
}

}  // namespace pst
