// Table context header, row count and cells (see TableContext.h).
#include "HarrowmereDll/ltp/TableContext.h"

#include "platform/ByteReader.h"

namespace {

// Decides whether a heap holds a usable table, then cuts its row matrix into rows and each row
// into typed cells. Open must succeed first: it fills m_info and m_rowCount, on which the other
// methods rely. The caller gets the matrix blocks from HeapRowMatrix or from a subnode and passes
// them to ReadRows, which calls ReadCells for each row. Cells are views into the row or the heap,
// so both must stay alive while cells are used.
constexpr std::size_t kMinimumHeapSize = 46;
constexpr std::uint8_t kTcSignature = 0x7C;  // TCINFO bType
constexpr std::size_t kTcInfoHeadSize = 22;  // TCINFO without its descriptors
constexpr std::size_t kColumnSize = 8;       // TCOLDESC
constexpr std::size_t kMinimumColumns = 5;
constexpr std::size_t kMinimumRowWidth = 5;

// Types whose cell holds the value itself.
bool IsFixedCellType(std::uint16_t type) {
    // Unlike in a property context, the 8-byte type 0x0040 lies in the row itself. A type that is
    // neither fixed nor a reference gives no cell.
    return type <= 0x0004 || type == 0x000A || type == 0x000B || type == 0x0040;
}

// Types whose cell holds an HNID.
bool IsReferenceCellType(std::uint16_t type) { return type == 0x001E || type == 0x001F || type == 0x0102; }

}  // namespace

bool CTableContext::Open() {
    // ReadTcInfo appends its columns, so without this reset a second Open would list them twice.
    m_info = TcInfo();
    m_rowCount = 0;
    const ByteReader reader(m_heap.FirstBlock());
    // The size is tested first, so the signature bytes are read only from a block long enough to
    // have them.
    if (reader.Size() < kMinimumHeapSize || reader.U8(2) != heap::kHeapSignature ||
        reader.U8(3) != heap::kClientTableContext)
        return false;
    const std::uint16_t pageMap = reader.U16(0);
    if (!reader.Has(pageMap, 4) || !reader.Has(pageMap, 2 * std::size_t{reader.U16(pageMap)} + 4))
        return false;
    if (!ReadTcInfo(m_heap.Allocation(m_heap.UserRoot()))) return false;
    return CountRows();
}

bool CTableContext::ReadTcInfo(std::span<const std::uint8_t> bytes) {
    const ByteReader reader(bytes);
    if (!reader.Has(0, kTcInfoHeadSize) || reader.U8(0) != kTcSignature) return false;
    m_info.columnCount = reader.U8(1);
    m_info.endOf4ByteCells = reader.U16(2);
    m_info.endOf2ByteCells = reader.U16(4);
    m_info.endOf1ByteCells = reader.U16(6);
    m_info.rowWidth = reader.U16(8);
    m_info.hidRowIndex = reader.U32(10);
    m_info.hnidRows = reader.U32(14);
    m_info.hidIndex = reader.U32(18);
    if (m_info.columnCount < kMinimumColumns || m_info.rowWidth < kMinimumRowWidth) return false;
    // Five columns, the fewest accepted, need 22 + 5 * 8 = 62 bytes.
    if (!reader.Has(kTcInfoHeadSize, kColumnSize * m_info.columnCount)) return false;
    for (std::size_t i = 0; i < m_info.columnCount; ++i) {
        const std::size_t at = kTcInfoHeadSize + i * kColumnSize;
        TcColumn column;
        column.type = reader.U16(at);
        column.id = reader.U16(at + 2);
        column.offset = reader.U16(at + 4);
        column.size = reader.U8(at + 6);
        column.bit = reader.U8(at + 7);
        m_info.columns.push_back(column);
    }
    return true;
}

bool CTableContext::CountRows() {
    // An empty table has no row index records and no row matrix.
    if (m_info.hidRowIndex == 0 || m_info.hnidRows == 0) return true;
    heap::BthHeader header;
    if (!heap::ReadBthHeader(m_heap.Allocation(m_info.hidRowIndex), header)) return false;
    // A root with index 0 is a tree without records: the table is valid and has no rows. A root
    // that names an allocation but yields no data fails below.
    if (heap::HidIndex(header.hidRoot) == 0) return true;
    if (m_heap.Allocation(header.hidRoot).empty()) return false;
    std::vector<std::span<const std::uint8_t>> records;
    m_heap.CollectBthRecords(header, records);
    m_rowCount = records.size();
    // A matrix in the heap must resolve; one in a subnode is read by the caller.
    if (heap::IsHid(m_info.hnidRows) && m_heap.Allocation(m_info.hnidRows).empty()) {
        // Clears the count just taken, so that RowCount, HeapRowMatrix and RowsInSubnode report no
        // rows after the failure.
        m_rowCount = 0;
        return false;
    }
    return true;
}

std::vector<std::span<const std::uint8_t>> CTableContext::HeapRowMatrix() const {
    // A zero hnidRows needs no test of its own, since CountRows then leaves the count at 0.
    if (m_rowCount == 0 || !heap::IsHid(m_info.hnidRows)) return {};
    return {m_heap.Allocation(m_info.hnidRows)};
}

void CTableContext::ReadRows(const std::vector<std::span<const std::uint8_t>>& matrixBlocks,
                             const std::function<void(const std::vector<TcCell>&)>& visitor) const {
    const std::size_t width = m_info.rowWidth;
    // With a width of 0 the offset below would never advance.
    if (width == 0) return;
    std::size_t done = 0;
    std::vector<TcCell> cells;
    for (const auto& block : matrixBlocks) {
        // Offsets restart at 0 in each block while done counts across all of them. With a width of
        // 100, a block of 250 bytes gives rows at 0 and 100, and its last 50 bytes are skipped.
        for (std::size_t offset = 0; done < m_rowCount && offset + width <= block.size(); offset += width) {
            // One vector serves all rows, so a visitor must copy the cells it wants to keep after
            // it returns.
            cells.clear();
            ReadCells(block.subspan(offset, width), cells);
            visitor(cells);
            ++done;
        }
    }
}

bool CTableContext::CellExists(std::span<const std::uint8_t> row, const TcColumn& column) const {
    // The cell existence bitmap: bit iBit, most significant bit of each byte first.
    const ByteReader reader(row);
    // Bit 10 lies in the second bitmap byte (10 / 8 = 1) under the mask 0x80 >> 2 = 0x20.
    const std::size_t at = std::size_t{m_info.endOf1ByteCells} + column.bit / 8;
    if (!reader.Has(at, 1)) return false;
    return (reader.U8(at) & (0x80u >> (column.bit % 8))) != 0;
}

void CTableContext::ReadCells(std::span<const std::uint8_t> row, std::vector<TcCell>& cells) const {
    const ByteReader reader(row);
    for (const TcColumn& column : m_info.columns) {
        if (!CellExists(row, column)) continue;
        TcCell cell;
        cell.id = column.id;
        cell.type = column.type;
        if (IsFixedCellType(column.type)) {
            cell.bytes = reader.Slice(column.offset, column.size);
            if (cell.bytes.empty()) continue;
        } else if (IsReferenceCellType(column.type)) {
            if (!reader.Has(column.offset, 4)) continue;
            const std::uint32_t hnid = reader.U32(column.offset);
            if (heap::IsSubnodeId(hnid)) {
                // A subnode value is passed on by id with its bytes left empty; the caller reads
                // the subnode.
                cell.subnodeNid = hnid;
            } else {
                cell.bytes = m_heap.Allocation(hnid);
                if (cell.bytes.empty()) continue;
            }
        } else {
            continue;
        }
        cells.push_back(cell);
    }
}
