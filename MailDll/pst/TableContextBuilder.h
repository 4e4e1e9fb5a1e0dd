// Writes a table context: a heap with client signature 0x7C whose user root is the table header
// (signature 0x7C, column count, the ends of the 8-and-4-, 2- and 1-byte cell groups and the row
// width, the HID of the row index, the reference of the row matrix, then one 8-byte descriptor
// per column sorted by property tag: tag, cell offset, cell size, bit in the cell existence
// bitmap).
//
// Every row starts with its row id (column 0x67F2, a 32-bit integer), then the 8-byte cells, the
// 4-byte cells (values of 4 bytes and the references of strings, binaries, GUIDs and
// multi-valued values), the 2-byte and the 1-byte cells, each group in the caller's column
// order, then the cell existence bitmap (one bit per column in that same order, the most
// significant bit of each byte first). The row index is a B-tree of row id -> row position. The
// row matrix is one heap allocation when it fits one, otherwise a subnode whose blocks hold whole
// rows only; an empty table has no row matrix (reference 0).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "MailDll/pst/NodeContent.h"

namespace pst {

inline constexpr std::uint16_t kRowIdColumn = 0x67F2;
inline constexpr std::uint16_t kRowIdType = 0x0003;

struct TcColumnSpec {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
};

// Where a column's cell lies in a row.
struct TcCellPlace {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
    std::uint16_t offset = 0;  // in the row
    std::uint8_t size = 0;     // bytes of the cell
    std::uint8_t bit = 0;      // in the cell existence bitmap
};

struct TcRowLayout {
    std::vector<TcCellPlace> cells;  // in row order, the row id first
    std::uint16_t endOf4ByteCells = 0;
    std::uint16_t endOf2ByteCells = 0;
    std::uint16_t endOf1ByteCells = 0;  // where the cell existence bitmap starts
    std::uint16_t rowWidth = 0;
    std::uint8_t rowPositionSize = 4;  // bytes of a row position in the row index: 4, or 2 in ANSI stores
    // The block size that row-matrix rows are counted against (a block holds as many whole rows
    // as fit in it): 8192 less the block trailer, kMaxBlockData, or kMaxAnsiBlockData in ANSI stores.
    std::uint16_t matrixBlockBytes = kMaxBlockData;
};

// The row layout of the columns with the row id column put in front. Throws
// std::invalid_argument for a type not written, the row id column or a tag given twice, or more
// than 254 columns.
TcRowLayout LayOutTableRow(std::span<const TcColumnSpec> columns);

struct TcRow {
    std::uint32_t id = 0;                                         // row id
    std::vector<std::optional<std::vector<std::uint8_t>>> cells;  // one per column given; none: no value
};

// True when every cell lies inside the cells area (before the bitmap start), the group ends
// ascend, every cell's bit lies inside the bitmap (from endOf1ByteCells to rowWidth), no two
// cells share a tag or a bit, there are at most 255 cells and row positions are 2 or 4 bytes.
bool IsValidRowLayout(const TcRowLayout& layout);

// The columns of a layout other than the row id column, in layout order: the order of a row's
// cells when rows are built or read with that layout.
std::vector<TcColumnSpec> TableColumnsOfLayout(const TcRowLayout& layout);

// Places a referencing cell's value (never empty) and gives its reference.
using CellValuePlacer = std::function<std::uint32_t(std::span<const std::uint8_t>)>;

// One row's bytes as the layout lays them out (cells as TableColumnsOfLayout(layout) lists the
// columns), each value of a referencing cell handed to `place` for its reference; an empty value
// is placed too. Throws std::invalid_argument for a row with another number of cells or a
// fixed-size cell value of the wrong size.
std::vector<std::uint8_t> TableRowBytes(const TcRowLayout& layout, const TcRow& row,
                                        const CellValuePlacer& place);

// The node data and subnodes of a table context (nid and parentNid are left 0). Subnode NIDs use
// indexes firstSubnodeIndex, firstSubnodeIndex + 1, ... Throws std::invalid_argument for a bad
// column list (see LayOutTableRow), a row with another number of cells, a fixed-size cell value
// of the wrong size, or two rows with the same id.
NodeContent BuildTableContext(std::span<const TcColumnSpec> columns, std::span<const TcRow> rows,
                              std::uint32_t firstSubnodeIndex = 1, bool ansi = false);

// The same with a layout kept as given (cell offsets, sizes, bits, group ends and row width), rows
// having one cell per column of TableColumnsOfLayout(layout). Throws std::invalid_argument when
// IsValidRowLayout fails, rows wider than a data block, a type not written, a cell whose size is
// not its type's (a referencing cell's is 4), more rows than 2-byte positions count, and as the
// other form does for the rows.
NodeContent BuildTableContext(const TcRowLayout& layout, std::span<const TcRow> rows,
                              std::uint32_t firstSubnodeIndex);

}  // namespace pst
