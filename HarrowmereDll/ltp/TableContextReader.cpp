// The parser's table context reader: turns each row of a recipient table into a recipient
// whose property set holds the row's cells. The row matrix is read from the heap or, for a
// large table, from the table's own subnode; cell values held in subnodes are spilled to ".Bin"
// files like the subnode values of a property context.
//
// Validated here: the row matrix subnode must be in the table's subnode list; everything about
// the heap and the rows is checked by CTableContext.
#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ltp/TableContext.h"
#include "shared/CSCRecipient.h"

bool CKRPstParcer::ReadTableContext(const HeapBlockList& blocks, const CSubnodeList& tableSubnodes,
                                    CSCRecipientList& list) {
    const CHeapOnNode heap(blocks);
    CTableContext table(heap);
    if (!table.Open()) return false;

    std::vector<std::span<const std::uint8_t>> matrix = table.HeapRowMatrix();
    HeapBlockList matrixBlocks;
    if (table.RowsInSubnode()) {
        const SubnodeEntry* entry = tableSubnodes.Find(table.Info().hnidRows);
        if (entry == nullptr || !ReadPlainDataBlocks(entry->dataBid, matrixBlocks)) return false;
        for (const auto& block : matrixBlocks) matrix.emplace_back(block);
    }

    table.ReadRows(matrix, [&](const std::vector<TcCell>& cells) {
        auto recipient = std::make_unique<CSCRecipient>();
        CSCPropertySet& set = *recipient->m_properties;
        for (const TcCell& cell : cells) {
            if (cell.subnodeNid != 0) {
                AddSubnodeValue(cell.id, cell.type, cell.subnodeNid, tableSubnodes, set, kPcModeInformation);
            } else {
                set.AddProperty(cell.id, cell.type, static_cast<std::uint32_t>(cell.bytes.size()),
                                cell.bytes.data(), std::wstring(), std::wstring());
            }
        }
        list.Add(std::move(recipient));
    });
    return true;
}

bool CKRPstParcer::ReadSubnodeTable(std::uint64_t nid, const CSubnodeList& ownerSubnodes,
                                    CSCRecipientList& list) {
    const SubnodeEntry* entry = ownerSubnodes.Find(nid);
    if (entry == nullptr) return false;
    HeapBlockList blocks;
    if (!ReadNodeDataBlocks(entry->dataBid, blocks)) return false;
    CSubnodeList tableSubnodes;
    if (entry->subnodeBid != 0) ReadSubnodeTree(entry->subnodeBid, tableSubnodes, false);
    return ReadTableContext(blocks, tableSubnodes, list);
}
