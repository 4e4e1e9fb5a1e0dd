// The export-to-PST run: the target's file and folders, the per-item re-creation and import, the
// split into further files and the failure counts.
#include "app/browse/wizards/ExportStatusPage.h"

#include <atomic>
#include <filesystem>

#include "app/browse/wizards/ExportTargetPage.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/export/MessageFileSave.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "shared/CSCPropertySet.h"

namespace {

// Carries out the export on top of the shared folder walk of CRunStatusPage. TakeTargetSettings
// copies the target page's choices before the worker starts, PrepareRun opens the file,
// StartFolder makes a folder's path in it, and HandleItem filters, re-creates and imports one
// message before SplitIfFull checks the size. All of them work on the one m_target, so a folder
// has to be opened in it before an item is imported. FinishRun logs off at the end, also after a
// stop or a failed start.
std::vector<CReportGrid::Column> ExportColumns() {
    // The counters are found by these titles, so a changed title must change in the AddToCell
    // calls too. Status has to stay last: the base class writes a row's state into the last
    // column.
    return {{L"PST Name", 0},
            {L"Folder Name", 120, false, true},  // widens to its paths as far as the others leave room
            {L"Item Count", 60, true},
            {L"Processed Items", 60, true},
            {L"Filtered Items", 60, true},
            {L"Failed Items", 60, true},
            {L"Status", 70}};
}

std::atomic<std::int64_t> g_splitLimitForTests{0};

bool FileExists(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace

// Callers pass the first file's name each time, not the current one: mail.pst gives mail1.pst,
// then mail2.pst once mail1.pst exists. Passing mail1.pst would give mail11.pst. Only the last
// extension is cut, so a.b.pst gives a.b1.pst.
std::wstring NextSplitFilePath(const std::wstring& folder, const std::wstring& fileName) {
    std::wstring stem = fileName;
    const std::size_t dot = stem.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) stem.erase(dot);
    for (int counter = 1;; ++counter) {
        const std::wstring path = folder + L"/" + stem + std::to_wstring(counter) + L".pst";
        if (!FileExists(path)) return path;
    }
}

CExportStatusPage::CExportStatusPage(CMailStoreLibrary* mailStore)
    : CRunStatusPage(ExportColumns(), L"Processed Items"), m_mailStore(mailStore) {}

// Runs before the worker thread is created, so the run works on copies and doesn't touch the
// target page's controls.
void CExportStatusPage::TakeTargetSettings() {
    auto* target = Sheet() ? dynamic_cast<CExportTargetPage*>(Sheet()->GetPage(2)) : nullptr;
    if (!target) return;
    const std::wstring path = target->GetPstPath();
    const std::size_t slash = path.rfind(L'/');
    // /home/u/mail.pst becomes /home/u and mail.pst; a bare mail.pst gets the folder "." so that
    // joining the two with a slash still gives a valid path.
    if (slash != std::wstring::npos && slash > 0) {
        m_pstFolder = path.substr(0, slash);
        m_pstFileName = path.substr(slash + 1);
    } else {
        m_pstFolder = L".";
        m_pstFileName = slash == 0 ? path.substr(1) : path;
    }
    m_storeName = target->GetStoreName();
    m_unicode = target->m_unicode != 0;
    m_password = target->GetPassword();
    m_split = target->m_split;
    if (m_split)
        m_sizeLimit = g_splitLimitForTests.load() > 0 ? g_splitLimitForTests.load() : target->m_sizeLimit;
}

void CExportStatusPage::SetSplitLimitForTests(std::int64_t bytes) { g_splitLimitForTests.store(bytes); }

bool CExportStatusPage::PrepareRun(std::wstring& errorText) {
    m_currentPstPath = m_pstFolder + L"/" + m_pstFileName;
    std::wstring error;
    // Handle() is the window that gets the password question when the file asks for one.
    if (m_target.OpenOrCreatePst(m_currentPstPath, m_storeName, error, Handle(), m_unicode, m_password))
        return true;
    errorText = error.empty() ? L"The PST file could not be opened: " + m_currentPstPath : error;
    return false;
}

std::vector<wxString> CExportStatusPage::StartFolder(const SourceFolderStep& step) {
    std::wstring error;
    m_target.OpenFolderPath(step.folderPath + kFolderPathSeparator, step.classPath + kFolderPathSeparator,
                            error);
    // The list must not be empty, or the base class makes no row and the folder is passed over.
    // The base class fills in the counters and "Running".
    return {wxString(), wxString(step.DisplayPath())};
}

wxString CExportStatusPage::FinishedRowStatus() const { return m_skip ? L"Process Skiped" : L"Completed"; }

void CExportStatusPage::HandleItem(const ListedItem& item) {
    // A filtered item leaves before the size check, since nothing was written for it.
    if (IsExcluded(item)) {
        ProgressStep(PROGRESS_TOTAL);
        ProgressStep(PROGRESS_FILTERED);
        return;
    }
    // A failed item was already counted as processed in ExportItem. With 10 items, 3 filtered and
    // 2 failed, the row shows 10, 7, 3 and 2.
    if (!ExportItem(item)) ProgressStep(PROGRESS_FAILED);
    if (!SplitIfFull()) m_skip = true;
}

bool CExportStatusPage::ExportItem(const ListedItem& item) {
    // Read again with every attachment copied out whole, re-created, then imported.
    CMessageFileSave message(*Parser(), m_mailStore, Budget());
    const bool recreated = message.Recreate(
        {item.row->m_nodeId, item.row->m_dataBlockId, item.row->m_subnodeBlockId, item.row->IsRecovered()},
        L".msg");
    // Counted before the outcome is known, so that the totals also add up for items that fail.
    ProgressStep(PROGRESS_TOTAL);
    ProgressStep(PROGRESS_DONE);
    std::wstring error;
    if (!recreated) {
        NoteFailure(message.ErrorText());
        return false;
    }
    if (m_target.ImportItem(message.Message(), error, 0)) return true;
    NoteFailure(error);
    return false;
}

void CExportStatusPage::HandlePageProgress(platform::WParam code) {
    if (code != PROGRESS_FAILED) return;
    // m_failed runs on over the whole export, while the cell belongs to the current row and starts
    // at 0 again with the next one.
    ++m_failed;
    AddToCell(L"Failed Items");
}

bool CExportStatusPage::SplitIfFull() {
    if (!m_split) return true;
    m_lastSize = GetFileSizeByName(m_currentPstPath);
    // The size is checked after an item is in, so a file can end up larger than the limit by part
    // of that item.
    if (m_lastSize < m_sizeLimit) return true;
    m_currentPstPath = NextSplitFilePath(m_pstFolder, m_pstFileName);
    std::wstring error;
    if (!m_target.OpenOrCreatePst(m_currentPstPath, m_storeName, error, Handle(), m_unicode, m_password)) {
        // Nothing more goes into the full file or into a folder of the file before: the run ends.
        FailRun(error.empty() ? L"The PST file could not be created: " + m_currentPstPath : error);
        return false;
    }
    // The new file has no folders yet: this makes the current folder's path there and starts a
    // second report row for it, with counters at 0.
    StartFolderAgain();
    return true;
}

void CExportStatusPage::FinishRun(std::wstring& errorText) {
    // The log-off completes the file: a failure there is the run's failure.
    m_target.Logoff(errorText);
}

std::wstring CExportStatusPage::EndMessage(bool stopped) const {
    // The base text has no full stop, so with failures the message is built anew, such as "Process
    // completed. 3 items could not be exported." The base class may add the first failure's text
    // after it.
    std::wstring message = CRunStatusPage::EndMessage(stopped);
    if (m_failed == 0) return message;
    return (stopped ? L"Process stop by user. " : L"Process completed. ") + std::to_wstring(m_failed) +
           (m_failed == 1 ? L" item could not be exported." : L" items could not be exported.");
}
