// Table context (TC): the heap with client signature 0x7C holding TCINFO (column descriptors,
// the row index and the row matrix). This part reads TCINFO, counts the rows through the row
// index, finds the row matrix (a heap allocation, or the blocks of a subnode that the caller
// reads) and turns each row into its cells. Making recipients of them is the parser's part.
//
// Validated here: the heap and client signatures and the page map's size, TCINFO's signature,
// at least 5 columns and a row width of at least 5 bytes, descriptors that fit TCINFO's
// allocation, cells that lie inside their row, and the cell existence bitmap of each row. Rows
// never span two blocks of a row matrix held in a subnode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "HarrowmereDll/ltp/HeapOnNode.h"

// TCOLDESC.
struct TcColumn {
    std::uint16_t type = 0;    // wPropType
    std::uint16_t id = 0;      // wPropId
    std::uint16_t offset = 0;  // ibData: the cell's offset in the row
    std::uint8_t size = 0;     // cbData: the cell's size in bytes
    std::uint8_t bit = 0;      // iBit: the cell's bit in the cell existence bitmap
};

// TCINFO.
struct TcInfo {
    std::uint8_t columnCount = 0;       // cCols
    std::uint16_t endOf4ByteCells = 0;  // rgib[TCI_4b]
    std::uint16_t endOf2ByteCells = 0;  // rgib[TCI_2b]
    std::uint16_t endOf1ByteCells = 0;  // rgib[TCI_1b]: the cell existence bitmap starts here
    std::uint16_t rowWidth = 0;         // rgib[TCI_bm]: bytes per row
    std::uint32_t hidRowIndex = 0;      // BTH of row ids
    std::uint32_t hnidRows = 0;         // row matrix: 0 none, a HID, or a subnode id
    std::uint32_t hidIndex = 0;         // not used
    std::vector<TcColumn> columns;
};

// One cell value of a row.
struct TcCell {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
    std::span<const std::uint8_t> bytes;  // the value (in the row or in the heap); empty for a subnode value
    std::uint32_t subnodeNid = 0;         // non-zero: the value is the data of this subnode
};

class CTableContext {
public:
    explicit CTableContext(const CHeapOnNode& heap) : m_heap(heap) {}

    // Reads the header, TCINFO and the row count; false when the heap is no usable table.
    bool Open();
    const TcInfo& Info() const { return m_info; }
    std::size_t RowCount() const { return m_rowCount; }
    // The row matrix is the data of a subnode (its id in Info().hnidRows), read by the caller.
    bool RowsInSubnode() const { return m_rowCount > 0 && heap::IsSubnodeId(m_info.hnidRows); }
    // The row matrix when it is a heap allocation (one block), else nothing.
    std::vector<std::span<const std::uint8_t>> HeapRowMatrix() const;

    // Hands the cells of each row to the visitor, at most RowCount() rows, row by row through the
    // blocks of the matrix; each block holds whole rows only. A column without a value in the row
    // is left out of its cells.
    void ReadRows(const std::vector<std::span<const std::uint8_t>>& matrixBlocks,
                  const std::function<void(const std::vector<TcCell>&)>& visitor) const;
    // The cells of one row.
    void ReadCells(std::span<const std::uint8_t> row, std::vector<TcCell>& cells) const;

private:
    bool ReadTcInfo(std::span<const std::uint8_t> bytes);
    bool CountRows();
    bool CellExists(std::span<const std::uint8_t> row, const TcColumn& column) const;

    const CHeapOnNode& m_heap;
    TcInfo m_info;
    std::size_t m_rowCount = 0;
};
