// Rows added to a table context the store already holds, without reading all of it: only the
// node's data tree and subnode tree blocks, the heap blocks holding the table header and the row
// index's right edge, the last heap block and the last row-matrix block are read. The new version
// keeps every other block by id: row ids go to the right edge of the row index, values of
// referencing cells to new heap allocations (in the last heap block or new ones) or new
// subnodes when too large for the heap, and rows to the row matrix's last block and new blocks,
// each block holding as many whole rows as the matrix's first block does (one block alone: as
// many as a new table's blocks hold).
//
// Only a table whose row matrix is a subnode is appended to in place; a small one whose matrix
// is in the heap is for the caller to rebuild whole, as is one whose new rows don't fit the way
// it is laid out (a row id not above every present one, more rows than 2-byte row positions
// count).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/StoreUpdate.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

class BthAppend;
class HeapEdit;

class TableAppend {
public:
    // The committed table context with this node id, opened to add rows to; null when it can't be
    // appended to in place (its row matrix in the heap or none, rows that are not laid out as
    // whole rows in equal blocks). Throws std::runtime_error when the store has no such node or
    // the table is damaged, StoreIoError when its blocks can't be read.
    static std::unique_ptr<TableAppend> Open(StoreUpdate& update, std::uint32_t nid);
    ~TableAppend();
    // The layout of the committed table context with this node id, read from its table header
    // alone (the row position width left at 4). Throws as Open does.
    static TcRowLayout ReadLayout(StoreUpdate& update, std::uint32_t nid);

    // The layout rows must follow (the row position width included).
    const TcRowLayout& Layout() const { return m_layout; }
    // Rows in the row matrix.
    std::uint32_t RowCount() const { return m_rowCount; }
    // Adds the rows after the present ones and puts the node's new version in the update; false,
    // with nothing put, when they can't be added in place (see above). Called once. Throws
    // std::invalid_argument for rows that don't fit the layout, and as StoreUpdate::PutNodeParts.
    bool Append(std::span<const TcRow> rows);

private:
    explicit TableAppend(StoreUpdate& update);
    // Reads the node's entry and data tree and sets up the heap; gives the table header.
    std::vector<std::uint8_t> OpenHeap(std::uint32_t nid);
    bool ReadRowMatrix();
    std::uint32_t PlaceValue(std::span<const std::uint8_t> value);
    bool RowIdsSortLast(std::span<const TcRow> rows) const;
    NodeParts NewVersion(std::vector<std::vector<std::uint8_t>> matrixTail, bool keepLast);

    StoreUpdate& m_update;
    NodeEntry m_entry;
    std::vector<std::uint64_t> m_heapBlocks;  // ids of the heap's data blocks in order
    std::unique_ptr<HeapEdit> m_heap;
    std::unique_ptr<BthAppend> m_rowIndex;
    TcRowLayout m_layout;
    std::vector<SubnodeIds> m_subnodes;
    std::uint32_t m_matrixNid = 0;
    std::vector<std::uint64_t> m_matrixBlocks;  // ids of the row matrix's data blocks in order
    std::vector<std::uint8_t> m_lastMatrixBlock;
    std::size_t m_rowsPerBlock = 0;
    std::uint32_t m_rowCount = 0;
    std::uint32_t m_nextSubnodeIndex = 1;
    std::vector<SubnodePart> m_newSubnodes;  // values too large for the heap
};

}  // namespace pst
