// The listing of a folder's messages: each message node of the folder that the node B-tree walk
// meets is read in row mode and sent, one at a time and synchronously, to the caller's item
// window, with a progress step to the progress window before it. A node already listed is not
// listed again, nor is a recovered message whose block was listed, and a node without sender,
// subject and date is not listed.
//
// A row lives only during its send: afterwards its values are freed and the spill files it
// made are deleted, so that a long listing leaves no work files behind. The receiver may call
// other exports on the store during the send; nothing here depends on a file position or on
// state those calls change.
#include <algorithm>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/ndb/BTreePage.h"
#include "platform/Files.h"
#include "shared/CSCPropertySet.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::ptrdiff_t kRowsDecodedAhead = 32;

// A row is listed unless it has no sender, no subject and no usable date.
bool IsListable(const CSCPropertySet& row) {
    const std::wstring address = row.GetString(propid::kSenderEmailAddress);
    const bool noSender = row.GetString(propid::kSenderName).empty() &&
                          (address.empty() || address.find(L'/') != std::wstring::npos);
    const bool noSubject =
        row.GetString(propid::kSubjectPrefix).empty() && row.GetString(propid::kSubject).empty();
    return !(noSender && noSubject && row.GetMessageDateText(std::wstring(), 0).empty());
}

void DeleteSpillFile(const CSCPropertyData* value) {
    if (value != nullptr && !value->m_spillFilePath.empty()) platform::DeleteFileAt(value->m_spillFilePath);
}

// Deletes the ".Bin" files that the row's values were spilled to.
void DeleteSpillFiles(const CSCPropertySet& row) {
    if (row.m_tagList) {
        for (const auto& value : *row.m_tagList) DeleteSpillFile(value.get());
    }
    if (row.m_namedList) {
        for (const auto& named : *row.m_namedList) DeleteSpillFile(named->m_value.get());
    }
}

}  // namespace

void CKRPstParcer::ListFolderMessages(platform::TreeItemHandle item) {
    m_seenList.clear();
    m_listedNodes.clear();
    if (m_itemWindow == platform::WindowHandle::Null || item == platform::TreeItemHandle::Null) return;
    const ST_FOLDER_DETAILS* folder = m_folders.FindByTreeItem(item);
    if (folder == nullptr || folder->nodeId == 0) return;
    const auto folderNid = static_cast<std::uint32_t>(folder->nodeId);
    platform::SendWindowMessage(m_progressWindow, UM_PARSER_PROGRESS, PROGRESS_TOTAL,
                                static_cast<platform::LParam>(folder->contentCount));
    if (!ShouldStop() && IndexMessageNodes()) {
        const auto first = std::lower_bound(
            m_messageNodes.begin(), m_messageNodes.end(), folderNid,
            [](const NbtLeafEntry& entry, std::uint32_t nid) { return entry.parentNid < nid; });
        const auto last = std::find_if(first, m_messageNodes.end(), [folderNid](const NbtLeafEntry& entry) {
            return entry.parentNid != folderNid;
        });
        std::vector<std::uint64_t> ahead;
        for (auto it = first; it != last; ++it) {
            if (ShouldStop()) break;
            // The rows' blocks go to the decoder a window at a time before the rows are read.
            if ((it - first) % kRowsDecodedAhead == 0) {
                ahead.clear();
                for (auto next = it; next != last && ahead.size() < kRowsDecodedAhead; ++next)
                    ahead.push_back(next->dataBid);
                PrefetchDecodedBlocks(ahead);
            }
            ListMessage(it->dataBid, it->nid, it->subnodeBid, 0);
        }
    }
    if (IsDeep()) ListRecoveredMessages(folderNid);
    m_seenList.clear();
    m_listedNodes.clear();
}

bool CKRPstParcer::IndexMessageNodes() {
    if (m_messageNodesIndexed) return true;
    std::vector<NbtLeafEntry> nodes;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    WalkNbtWith(m_nbtRoot, kAnyFolder, false, dataBid, subnodeBid,
                [&nodes](const NbtLeafEntry& entry) { nodes.push_back(entry); });
    if (ShouldStop()) return false;  // a stopped walk may have missed nodes: walk again next time
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const NbtLeafEntry& a, const NbtLeafEntry& b) { return a.parentNid < b.parentNid; });
    m_messageNodes = std::move(nodes);
    m_messagePositions.clear();
    for (std::size_t i = 0; i < m_messageNodes.size(); ++i)
        m_messagePositions.try_emplace(m_messageNodes[i].nid, i);
    m_messageNodesIndexed = true;
    return true;
}

void CKRPstParcer::ListMessage(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid,
                               int recovered) {
    if (recovered == 1) {
        ReadRecoveredMessageRow(dataBid, nid, subnodeBid);
        return;
    }
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (!LookupBlock(m_bbtRoot, dataBid, offset, size)) return;
    ReadMessageRow(dataBid, nid, subnodeBid, 0, offset, size);
}

void CKRPstParcer::ListRecoveredMessages(std::uint32_t folderNid) {
    for (const ST_RECOVERED_NODE& node : m_deepIndex->MessagesOfFolder(folderNid)) {
        if (ShouldStop()) return;
        ReadRecoveredMessageRow(node.bidData, node.nid, node.bidSub);
    }
}

void CKRPstParcer::ReadRecoveredMessageRow(std::uint64_t dataBid, std::uint32_t nid,
                                           std::uint64_t subnodeBid) {
    const std::uint64_t bid = dataBid & ~kBidIgnoredBit;
    for (const ST_RECOVERED_BLOCK& record : m_deepIndex->FindBlockCandidates(bid)) {
        if (ShouldStop()) return;
        std::int64_t offset = 0;
        std::int64_t size = 0;
        if (!RecoveredCandidateLocation(record, bid, offset, size) || size == 0 ||
            !BlockFitsFile(offset, size))
            continue;
        if (ReadMessageRow(dataBid, nid, subnodeBid, 1, offset, size)) return;
    }
}

bool CKRPstParcer::ReadMessageRow(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid,
                                  int recovered, std::int64_t offset, std::int64_t size) {
    // Messages copied within a store may share one data block: each node of the node B-tree is
    // listed once, and a block listed from there is not listed again through the recovery index.
    const bool seen = !m_seenList.insert(offset).second;
    if (recovered == 1 ? seen : !m_listedNodes.insert(nid).second) return true;
    ResetWorkFolderAllowance();  // the row's spill files are deleted after its send
    CSubnodeList subnodes;
    ReadSubnodeTree(subnodeBid, subnodes, recovered == 1);

    // The property context of a listed node is read through the block B-tree, block by block;
    // a recovered one from the block the recovery index located.
    HeapBlockList blocks;
    if (recovered == 1) {
        std::vector<std::uint8_t> block;
        if (ReadBlockAt(offset, size, block)) {
            DecodeBlock(block, dataBid);
            blocks.push_back(std::move(block));
        }
    } else {
        ReadNodeDataBlocks(dataBid, blocks);
    }

    CSCPropertySet row;
    if (!blocks.empty() && blocks.front().size() >= propertycontext::kMinimumSize) {
        ReadPropertyContext(blocks, subnodes, row, kPcModeRow);
    }
    row.m_dataBlockId = dataBid;
    row.m_nodeId = nid;
    row.m_subnodeBlockId = subnodeBid;
    row.m_recovered = recovered == 1;
    row.m_codePage = static_cast<std::uint64_t>(MessageCodePage(row));

    const bool listable = IsListable(row);
    if (listable) {
        // The step is posted: it reaches a window on the item window's thread before the row, and
        // costs the listing no wait.
        platform::PostWindowMessage(m_progressWindow, UM_PARSER_PROGRESS, PROGRESS_DONE, 0);
        platform::SendWindowMessage(m_itemWindow, UM_PST_ITEM, PST_ITEM_RECORD,
                                    reinterpret_cast<platform::LParam>(&row));
    }
    DeleteSpillFiles(row);
    row.Clear();
    return listable;
}
