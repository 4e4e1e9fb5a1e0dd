// The save-items run: the target folder of each source folder, and each message re-created and
// saved through the list save's per-message procedure.
#include "app/browse/wizards/SaveStatusPage.h"

#include "app/browse/wizards/SaveTargetPage.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/export/MessageFileSave.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "shared/CSCPropertySet.h"
#include "shared/FileHelpers.h"

namespace {

std::vector<CReportGrid::Column> SaveColumns() {
    // The folder columns widen to their paths as far as the others leave room.
    return {
        {L"Source Folder", 120, false, true}, {L"Target Folder", 100, false, true}, {L"Item Count", 60, true},
        {L"Filtered Items", 60, true},        {L"Copied Items", 60, true},          {L"Status", 70}};
}

}  // namespace

// The noun in what must form its plural with a plain "s", as that is added for every count but 1.
// With "item", one failure in a finished run gives "Process completed. 1 item could not be
// saved.", and three in a stopped run give "Process stop by user. 3 items could not be saved."
std::wstring SaveRunEndMessage(bool stopped, int failed, const wchar_t* what) {
    if (failed == 0) return stopped ? L"Process stop by user" : L"Process completed successfully";
    return (stopped ? L"Process stop by user. " : L"Process completed. ") + std::to_wstring(failed) + L" " +
           what + (failed == 1 ? L" could not be saved." : L"s could not be saved.");
}

CSaveStatusPage::CSaveStatusPage(CMailStoreLibrary* mailStore)
    : CRunStatusPage(SaveColumns(), L"Copied Items"), m_mailStore(mailStore) {}

void CSaveStatusPage::TakeTargetSettings() {
    // The target page is found by its position, so it must stay at index 2 of the sheet. With
    // another page there the cast gives null and the settings keep their present values.
    auto* target = Sheet() ? dynamic_cast<CSaveTargetPage*>(Sheet()->GetPage(2)) : nullptr;
    if (!target) return;
    m_rootTargetFolder = target->m_targetFolder;
    m_saveFormat = target->m_formatIndex;
    m_byMessageDate = target->m_byMessageDate;
    m_dateFormat = target->m_dateFormat;
    m_byFolderName = target->m_byFolderName;
}

bool CSaveStatusPage::PrepareRun(std::wstring& errorText) {
    // Cleared first, so that a lookup that writes no extension fails the check below instead of
    // passing with the one from an earlier run.
    m_extension.clear();
    m_saveAsType = Parser() ? Parser()->GetPSTItemTypeFlag(m_saveFormat, &m_extension) : 0;
    if (!Parser() || m_saveAsType <= 0 || m_extension.empty()) {
        errorText = L"The items can't be saved in this format.";
        return false;
    }
    return true;
}

std::vector<wxString> CSaveStatusPage::StartFolder(const SourceFolderStep& step) {
    // Kept in a member because SaveItem uses it for every message until the next folder starts.
    // The two returned texts follow the order of the first two columns in SaveColumns.
    m_currentTargetFolder = step.MakeTargetFolder(m_rootTargetFolder, m_byFolderName != 0);
    return {wxString(step.DisplayPath()), wxString(m_currentTargetFolder)};
}

// Each item adds one to the total and one to exactly one of filtered, done or failed, so the three
// add up to the total: of 10 items with 3 excluded and 1 failed, 6 are done.
void CSaveStatusPage::HandleItem(const ListedItem& item) {
    if (IsExcluded(item)) {
        ProgressStep(PROGRESS_TOTAL);
        ProgressStep(PROGRESS_FILTERED);
        return;
    }
    ProgressStep(PROGRESS_TOTAL);
    ProgressStep(SaveItem(item) ? PROGRESS_DONE : PROGRESS_FAILED);
}

bool CSaveStatusPage::SaveItem(const ListedItem& item) {
    // A folder whose target could not be made inside the chosen folder takes nothing.
    if (m_currentTargetFolder.empty() || !Parser()) return false;
    const ItemRowIds ids{item.row->m_nodeId, item.row->m_dataBlockId, item.row->m_subnodeBlockId,
                         item.row->IsRecovered()};
    CMessageFileSave save(*Parser(), m_mailStore, Budget());
    if (!save.Recreate(ids, m_extension)) {
        NoteFailure(save.ErrorText());
        return false;
    }
    // A copy, because the date level is added to it: changing the member would put the next
    // message's date folder below this one's.
    std::wstring folder = m_currentTargetFolder;
    // The date is asked of the re-created message, so this step has to follow Recreate.
    if (m_byMessageDate) {
        // One cleaned level below the folder made for the store folder: a link there is never used.
        folder = CreateFolderLevel(folder, ReplaceInvalidFileChars(save.DateText(m_dateFormat)));
        if (folder.empty()) return false;
    }
    const bool saved = save.SaveAs(folder, item.subject, m_extension, m_saveAsType);
    // Taken whether or not the save succeeded.
    m_lastFilePath = save.Path();
    return saved;
}

void CSaveStatusPage::HandlePageProgress(platform::WParam code) {
    // The failures are counted here from the code HandleItem sends, and EndMessage reads the
    // count.
    if (code == PROGRESS_FAILED) ++m_failed;
}

std::wstring CSaveStatusPage::EndMessage(bool stopped) const {
    return SaveRunEndMessage(stopped, m_failed, L"item");
}
