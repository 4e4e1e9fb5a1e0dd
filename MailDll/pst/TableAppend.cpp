// Rows appended to a stored table context in place (see TableAppend.h). The table header (the
// heap's user root) gives the row index's HID at byte 10 and the row matrix's reference at byte
// 14; the row index maps 4-byte row ids to row positions, which count rows through the matrix's
// blocks in order.
#include "MailDll/pst/TableAppend.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/BthAppend.h"
#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/HeapEdit.h"
#include "MailDll/pst/HeapReader.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/StoreFile.h"
#include "MailDll/pst/StoreUpdate.h"
#include "MailDll/pst/StoredNodes.h"

namespace pst {

namespace {

constexpr std::uint8_t kClientTableContext = 0x7C;
constexpr std::size_t kRowIndexAt = 10, kRowMatrixAt = 14;
constexpr std::uint32_t kMaxSubnodeIndex = (1u << 27) - 1;  // the index bits of a node id

[[noreturn]] void Damaged(const std::string& what) { throw std::runtime_error("table: " + what); }

std::vector<std::uint8_t> LittleEndian(std::uint64_t value, std::size_t width) {
    std::vector<std::uint8_t> bytes;
    AppendLittleEndian(bytes, value, width);
    return bytes;
}

std::vector<DataBlockPart> NewParts(const NodeData& data) {
    std::vector<DataBlockPart> parts;
    for (const auto& block : data.blocks) parts.push_back({0, block});
    return parts;
}

}  // namespace

TableAppend::TableAppend(StoreUpdate& update) : m_update(update) {}

TableAppend::~TableAppend() = default;

std::vector<std::uint8_t> TableAppend::OpenHeap(std::uint32_t nid) {
    const auto entry = FindNode(m_update.File(), m_update.CommittedNodeTree(), nid);
    if (!entry) Damaged("no node " + HexText(nid));
    m_entry = *entry;
    m_heapBlocks = ReadDataBlockIds(m_update.File(), m_update.CommittedBlockTree(), entry->dataBid);
    if (m_heapBlocks.empty()) Damaged("node without data");
    m_heap = std::make_unique<HeapEdit>(
        [this](std::size_t index) {
            return ReadPlainDataBlock(m_update.File(), m_update.CommittedBlockTree(), m_heapBlocks.at(index));
        },
        m_heapBlocks.size());
    if (m_heap->ClientSignature() != kClientTableContext) Damaged("not a table context");
    return m_heap->Allocation(m_heap->UserRoot());
}

TcRowLayout TableAppend::ReadLayout(StoreUpdate& update, std::uint32_t nid) {
    TableAppend table(update);
    return ReadTableLayout(table.OpenHeap(nid));
}

std::unique_ptr<TableAppend> TableAppend::Open(StoreUpdate& update, std::uint32_t nid) {
    std::unique_ptr<TableAppend> table(new TableAppend(update));
    const auto header = table->OpenHeap(nid);
    HeapEdit& heap = *table->m_heap;
    table->m_layout = ReadTableLayout(header);
    const std::uint32_t rowIndex = ReadLittleEndian(header, kRowIndexAt, 4);
    table->m_matrixNid = ReadLittleEndian(header, kRowMatrixAt, 4);
    if (rowIndex == 0 || (table->m_matrixNid & 0x1F) == 0) return nullptr;
    table->m_rowIndex = std::make_unique<BthAppend>(heap, rowIndex, 4);
    const std::size_t positionSize = table->m_rowIndex->DataSize();
    if (positionSize != 2 && positionSize != 4) Damaged("row positions neither 2 nor 4 bytes wide");
    table->m_layout.rowPositionSize = static_cast<std::uint8_t>(positionSize);
    table->m_layout.matrixBlockBytes = update.File().Form().ansi ? kMaxAnsiBlockData : kMaxBlockData;
    if (!table->ReadRowMatrix()) return nullptr;
    return table;
}

// The matrix subnode's block ids, its last block, and how many rows a block holds: as many whole
// rows as the store's block size takes, which is how readers find a row. A table whose blocks hold
// another number (written by an older writer) is left to a full rebuild.
bool TableAppend::ReadRowMatrix() {
    StoreIo& io = m_update.File();
    const PageRef blockTree = m_update.CommittedBlockTree();
    m_subnodes = ReadSubnodeEntries(io, blockTree, m_entry.subnodeBid);
    const SubnodeIds* matrix = nullptr;
    for (const SubnodeIds& subnode : m_subnodes) {
        if (subnode.nid == m_matrixNid) matrix = &subnode;
        m_nextSubnodeIndex =
            std::max(m_nextSubnodeIndex, std::min(subnode.nid >> 5, kMaxSubnodeIndex - 1) + 1);
    }
    if (matrix == nullptr) Damaged("row matrix subnode missing");
    m_matrixBlocks = ReadDataBlockIds(io, blockTree, matrix->dataBid);
    const std::size_t width = m_layout.rowWidth;
    if (m_matrixBlocks.empty() || width == 0 || width > kMaxBlockData) return false;
    m_lastMatrixBlock = ReadPlainDataBlock(io, blockTree, m_matrixBlocks.back());
    if (m_lastMatrixBlock.empty() || m_lastMatrixBlock.size() % width != 0) return false;
    m_rowsPerBlock = static_cast<std::uint32_t>(m_layout.matrixBlockBytes / width);
    if (m_matrixBlocks.size() > 1) {
        const auto first = FindBlock(io, blockTree, m_matrixBlocks.front());
        if (!first) throw StoreIoError("block " + HexText(m_matrixBlocks.front()) + " is missing");
        if (first->size != m_rowsPerBlock * width) return false;
    }
    const std::uint64_t lastRows = m_lastMatrixBlock.size() / width;
    if (lastRows > m_rowsPerBlock) return false;
    const std::uint64_t rows = (m_matrixBlocks.size() - 1) * std::uint64_t{m_rowsPerBlock} + lastRows;
    if (rows > std::numeric_limits<std::uint32_t>::max()) return false;
    m_rowCount = static_cast<std::uint32_t>(rows);
    return true;
}

bool TableAppend::RowIdsSortLast(std::span<const TcRow> rows) const {
    const auto lastKey = m_rowIndex->LastKey();
    std::optional<std::uint32_t> last;
    if (lastKey) last = ReadLittleEndian(*lastKey, 0, 4);
    for (const TcRow& row : rows) {
        if (last && row.id <= *last) return false;
        last = row.id;
    }
    return true;
}

// A value in a new heap allocation, or a new subnode when too large for the heap.
std::uint32_t TableAppend::PlaceValue(std::span<const std::uint8_t> value) {
    if (value.empty()) return 0;
    if (value.size() <= kMaxHeapAllocation) return m_heap->Allocate(value);
    if (m_nextSubnodeIndex > kMaxSubnodeIndex) throw std::length_error("table: no node id left for a value");
    SubnodePart subnode;
    subnode.nid = MakeValueSubnodeNid(m_nextSubnodeIndex++);
    subnode.data = NewParts(CutIntoBlocks(value));
    m_newSubnodes.push_back(std::move(subnode));
    return m_newSubnodes.back().nid;
}

bool TableAppend::Append(std::span<const TcRow> rows) {
    if (rows.empty()) return true;
    if (!RowIdsSortLast(rows)) return false;
    if (m_layout.rowPositionSize == 2 && m_rowCount + std::uint64_t{rows.size()} > 0xFFFF) return false;
    // The last block rewritten with rows added, unless it is full and kept; then new blocks.
    std::size_t rowsInBlock = m_lastMatrixBlock.size() / m_layout.rowWidth;
    const bool keepLast = rowsInBlock == m_rowsPerBlock;
    std::vector<std::vector<std::uint8_t>> matrix{keepLast ? std::vector<std::uint8_t>{} : m_lastMatrixBlock};
    if (keepLast) rowsInBlock = 0;
    const CellValuePlacer place = [this](std::span<const std::uint8_t> value) { return PlaceValue(value); };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto bytes = TableRowBytes(m_layout, rows[i], place);
        m_rowIndex->Add(LittleEndian(rows[i].id, 4), LittleEndian(m_rowCount + i, m_layout.rowPositionSize));
        if (rowsInBlock == m_rowsPerBlock) {
            matrix.emplace_back();
            rowsInBlock = 0;
        }
        matrix.back().insert(matrix.back().end(), bytes.begin(), bytes.end());
        ++rowsInBlock;
    }
    m_rowIndex->Finish();
    m_update.PutNodeParts(NewVersion(std::move(matrix), keepLast));
    return true;
}

// The heap's blocks, changed or kept; the subnodes kept whole but for the row matrix, whose full
// blocks are kept and its tail (the rewritten last block, unless kept too, and new blocks) added.
NodeParts TableAppend::NewVersion(std::vector<std::vector<std::uint8_t>> matrixTail, bool keepLast) {
    NodeParts node{m_entry.nid, m_entry.parentNid, {}, {}};
    auto changed = m_heap->ChangedBlocks();
    for (std::size_t index = 0; index < m_heap->BlockCount(); ++index) {
        const auto found = changed.find(index);
        if (found != changed.end())
            node.data.push_back({0, std::move(found->second)});
        else
            node.data.push_back({m_heapBlocks.at(index), {}});
    }
    for (const SubnodeIds& subnode : m_subnodes) {
        if (subnode.nid != m_matrixNid) {
            node.subnodes.push_back({subnode.nid, true, subnode.dataBid, subnode.subnodeBid, {}});
            continue;
        }
        SubnodePart part{subnode.nid, false, 0, subnode.subnodeBid, {}};
        const std::size_t kept = m_matrixBlocks.size() - (keepLast ? 0 : 1);
        for (std::size_t i = 0; i < kept; ++i) part.data.push_back({m_matrixBlocks[i], {}});
        for (auto& block : matrixTail) part.data.push_back({0, std::move(block)});
        node.subnodes.push_back(std::move(part));
    }
    for (SubnodePart& subnode : m_newSubnodes) node.subnodes.push_back(std::move(subnode));
    return node;
}

}  // namespace pst
