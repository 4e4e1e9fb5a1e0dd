// Reading a store's folder hierarchy: the node B-tree walk that collects folder nodes, the deep
// scan in deep mode, reading each folder's name, class and item count from its property
// context, and placing it under its parent.
#include <unordered_set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ndb/BTreePage.h"
#include "HarrowmereDll/ndb/CSubnodeList.h"
#include "platform/Controls.h"
#include "shared/CSCPropertySet.h"
#include "shared/PropertyIds.h"

namespace {

const wchar_t kReadingTree[] = L"Read Folder Tree...";
const wchar_t kDisplaying[] = L"Display folders in tree control...";

}  // namespace

CFolderContainer& CKRPstParcer::ReadFolders(platform::WindowHandle statusText,
                                            platform::WindowHandle progressBar) {
    SetProgressControls(statusText, progressBar);
    if (m_snapshotLoaded == 1) {
        platform::SetStatusText(m_statusControl, kDisplaying);
        ReadNameToIdMap();
        SetStopFlag(STOP_FLAG_RUN);
        return m_folders;
    }
    platform::SetStatusText(m_statusControl, kReadingTree);
    m_seenList.clear();
    // Breadth first from the root page; every page is walked once.
    std::vector<std::int64_t> pending;
    if (!ShouldStop()) {
        WalkNbtPage(m_nbtRoot, pending);
        m_seenList.insert(m_nbtRoot);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (ShouldStop()) break;
            const std::int64_t page = pending[i];
            if (!m_seenList.insert(page).second) continue;
            WalkNbtPage(page, pending);
        }
    }
    if (ShouldStop()) return m_folders;

    platform::SetStatusText(m_statusControl, kDisplaying);
    if (IsDeep()) {
        platform::SendWindowMessage(m_progressWindow, UM_PARSER_PROGRESS, PROGRESS_SHOW_SKIP, 0);
        DeepScanFile();
        SetStopFlag(STOP_FLAG_RUN);  // a stop during the scan ends only the scan
        platform::SendWindowMessage(m_progressWindow, UM_PARSER_PROGRESS, PROGRESS_SHOW_CANCEL, 0);
        ReadNameToIdMap();
        platform::SetStatusText(m_statusControl, kDisplaying);
        BuildFoldersDeep();
    } else {
        ReadNameToIdMap();
        platform::SetStatusText(m_statusControl, kDisplaying);
        BuildFoldersFromEntries();
    }
    AttachOrphanFolders();
    ClearFolderEntries();
    SetStopFlag(STOP_FLAG_RUN);
    return m_folders;
}

void CKRPstParcer::BuildFoldersFromEntries() {
    const auto total = static_cast<std::int64_t>(m_folderEntries.size());
    std::int64_t done = 0;
    std::unordered_set<std::int64_t> readOffsets;
    std::vector<std::uint64_t> ahead;
    const std::size_t perBatch = BlocksPerBatch();
    for (std::size_t i = 0; i < m_folderEntries.size(); ++i) {
        if (ShouldStop()) break;
        // The folders' blocks go to the decoder a batch at a time before the folders are read.
        if (i % perBatch == 0) {
            ahead.clear();
            for (std::size_t j = i; j < m_folderEntries.size() && ahead.size() < perBatch; ++j)
                ahead.push_back(m_folderEntries[j].dataBid);
            PrefetchDecodedBlocks(ahead);
        }
        if (ReadCollectedFolder(m_folderEntries[i], readOffsets)) ReportCountProgress(total, ++done);
    }
}

bool CKRPstParcer::ReadCollectedFolder(const FolderEntry& entry,
                                       std::unordered_set<std::int64_t>& readOffsets) {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (LookupBlock(m_bbtRoot, entry.dataBid, offset, size)) {
        if (!readOffsets.insert(offset).second) return false;
        ReadFolderDetails(offset, size, entry.nid, entry.dataBid, entry.subnodeBid, entry.parentNid);
    }
    return true;
}

void CKRPstParcer::BuildFoldersDeep() {
    // Block lookups ask the block B-tree first and the recovery index after it. A folder the walk
    // reached whose block the block B-tree no longer finds is found this way: the scan does not
    // record it again, so this is its only chance.
    const std::uint32_t recovered = m_deepIndex->FolderCount();
    const std::int64_t total =
        static_cast<std::int64_t>(recovered) + static_cast<std::int64_t>(m_folderEntries.size());
    std::int64_t done = 0;
    std::unordered_set<std::uint64_t> seenIds;
    std::unordered_set<std::int64_t> readOffsets;
    for (const FolderEntry& entry : m_folderEntries) {
        if (ShouldStop()) break;
        if ((entry.nid & kNidTypeMask) != kNidTypeNormalFolder) continue;
        seenIds.insert(entry.dataBid);
        if (ReadCollectedFolder(entry, readOffsets)) ReportCountProgress(total, ++done);
    }
    for (std::uint32_t i = 0; i < recovered; ++i) {
        if (ShouldStop()) break;
        ST_RECOVERED_NODE node;
        if (!m_deepIndex->ReadFolder(i, node)) break;
        if ((node.nid & kNidTypeMask) != kNidTypeNormalFolder) continue;
        if (seenIds.insert(node.bidData).second) {
            std::int64_t offset = 0;
            std::int64_t size = 0;
            if (LookupRecoveredBlock(node.bidData, offset, size)) {
                if (!readOffsets.insert(offset).second) continue;
                ReadFolderDetails(offset, size, node.nid, node.bidData, node.bidSub, node.nidParent);
            }
        }
        ReportCountProgress(total, ++done);
    }
}

bool CKRPstParcer::ReadFolderDetails(std::int64_t offset, std::int64_t size, std::uint32_t nid,
                                     std::uint64_t dataBid, std::uint64_t subnodeBid,
                                     std::uint32_t parentNid) {
    if (size == 0 || !BlockFitsFile(offset, size)) return false;
    HeapBlockList blocks;
    if (!ReadNodeDataBlocks(dataBid, blocks)) return false;
    CSubnodeList subnodes;
    ReadSubnodeTree(subnodeBid, subnodes, false);
    CSCPropertySet properties;
    properties.m_codePage = static_cast<std::uint64_t>(StoreCodePage());
    ReadPropertyContext(blocks, subnodes, properties, kPcModeRow);
    const std::wstring name = properties.GetString(propid::kDisplayName);
    if (name.empty()) return false;
    const auto count = static_cast<std::uint32_t>(properties.GetLong(propid::kContentCount));
    m_folders.AddFolder(name, properties.GetString(propid::kContainerClass), L"", count, nid, parentNid,
                        false, false);
    return true;
}

void CKRPstParcer::ClearFolderEntries() {
    m_folderEntries.clear();
    m_seenList.clear();
}
