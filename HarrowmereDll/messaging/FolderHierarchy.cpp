// Building the folder hierarchy of a store: placing orphans once their parents are known, and
// the progress shown in the caller's status text and progress bar.
#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/Controls.h"

// Each try makes AddFolder build a new record from the orphan's values. A placed folder is indexed
// at once, so orphans later in the list can find it in the same pass. Orphans listed child before
// parent need a pass per level: with C under B under A, listed C, B, A, and A's parent known, pass
// 1 places A, pass 2 B and pass 3 C.
void CKRPstParcer::AttachOrphanFolders() {
    FolderList& orphans = m_folders.Orphans();
    bool stopped = false;
    // Up to seven passes place orphans whose parents have appeared meanwhile.
    for (int pass = 0; pass < 7 && !stopped; ++pass) {
        bool leftOne = false;
        for (std::size_t i = 0; i < orphans.size();) {
            if (ShouldStop()) {
                stopped = true;
                break;
            }
            const ST_FOLDER_DETAILS& orphan = *orphans[i];
            if (orphan.displayName.empty() ||
                m_folders.AddFolder(orphan.displayName, orphan.containerClass, orphan.thirdText,
                                    orphan.contentCount, orphan.nodeId, orphan.parentNodeId, true, false)) {
                // The next orphan moves into position i, so i must not advance here.
                orphans.erase(orphans.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                leftOne = true;
                ++i;
            }
        }
        if (!leftOne) break;
    }
    // What is left lands under its parent if one has appeared, else at top level.
    if (!stopped) {
        // With these flags AddFolder never adds to the orphan list, so the reference into it stays
        // valid during the call.
        for (std::size_t i = 0; i < orphans.size(); ++i) {
            if (ShouldStop()) break;
            const ST_FOLDER_DETAILS& orphan = *orphans[i];
            if (orphan.displayName.empty()) continue;
            m_folders.AddFolder(orphan.displayName, orphan.containerClass, orphan.thirdText,
                                orphan.contentCount, orphan.nodeId, orphan.parentNodeId, false, true);
        }
    }
    // Also runs after a stop, so orphans not placed by then are dropped.
    m_folders.RemoveOrphans();
}

void CKRPstParcer::ReportCountProgress(std::int64_t total, std::int64_t done) {
    if (m_statusControl == platform::WindowHandle::Null && m_progressControl == platform::WindowHandle::Null)
        return;
    if (done == 0 || total == 0) return;
    platform::SetStatusText(m_statusControl,
                            L"Process " + std::to_wstring(done) + L" of " + std::to_wstring(total));
    // Multiplied before dividing, since whole-number division would give 0 until the end: 30 of
    // 120 gives 3000 / 120 = 25.
    platform::SetProgressPosition(m_progressControl, static_cast<int>(done * 100 / total));
}

void CKRPstParcer::ReportBytesProgress(std::int64_t bytesDone) {
    if (m_statusControl == platform::WindowHandle::Null && m_progressControl == platform::WindowHandle::Null)
        return;
    if (bytesDone == 0) return;
    platform::SetStatusText(m_statusControl, L"Process " + std::to_wstring(bytesDone) + L" of " +
                                                 std::to_wstring(m_fileSize) + L" bytes");
    if (m_fileSize > 0)
        platform::SetProgressPosition(m_progressControl, static_cast<int>(bytesDone * 100 / m_fileSize));
}

std::wstring CKRPstParcer::GetFolderName(platform::TreeItemHandle item) const {
    const ST_FOLDER_DETAILS* record = m_folders.FindByTreeItem(item);
    // Group items such as "Other Folders" have no record, so they give an empty name.
    return record ? record->displayName : std::wstring();
}
