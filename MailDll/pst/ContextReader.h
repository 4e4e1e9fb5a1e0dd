// Reading the property contexts and table contexts another program wrote, so that the writer can
// rebuild them with more in them.
//
// A property context is a heap (client signature 0xBC) whose user root is a B-tree of 2-byte
// property ids to 6-byte records: the type, then the value itself for values of at most 4 bytes
// or else a reference to the value (a HID, or the NID of a subnode whose data blocks, joined,
// are the value).
//
// A table context is a heap (client signature 0x7C) whose user root is the table header: column
// count, the ends of the cell groups and the row width, the HID of the row index (a B-tree of
// row id -> row position, the position 4 bytes wide in Unicode stores and 2 in ANSI ones), the
// reference of the row matrix and one 8-byte descriptor per column (tag, cell offset, cell size,
// bit in the cell existence bitmap). The row matrix is one heap allocation or a subnode whose
// data blocks each hold whole rows.
//
// Everything read is checked against the bytes at hand; any damage throws std::runtime_error.
#pragma once

#include <span>
#include <vector>

#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

// The properties of a property context in stored order, each value as BuildPropertyContext takes
// it. Throws std::runtime_error when the node is not a readable property context.
std::vector<PcProperty> ReadPropertyContext(const NodeContent& node);

struct StoredTable {
    TcRowLayout layout;  // the cells in descriptor order (the row id column included), the row position width
    // In row-matrix order; cells as TableColumnsOfLayout(layout) lists the columns, each with its
    // value: a fixed-size cell's bytes, or the bytes a referencing cell names.
    std::vector<TcRow> rows;
};

// The layout a table header (the table context's user root allocation) gives; the row position
// width is left at 4 (the row index's header tells it). Throws std::runtime_error for a header
// cut short or a layout IsValidRowLayout rejects.
TcRowLayout ReadTableLayout(std::span<const std::uint8_t> header);

// The layout and rows of a table context. Throws std::runtime_error when the node is not a
// readable table context: a bad layout, a row index position outside the row matrix or given
// twice, a cell reference that names nothing.
StoredTable ReadTableContext(const NodeContent& node);

}  // namespace pst
