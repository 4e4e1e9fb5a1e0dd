// The live export run: the folder paths opened on the worker after every writer has ended, the
// per-item filter and re-creation on the GUI thread, the hand-over to the writer slots, and the
// counting of the writers' outcomes on the GUI thread.
#include "app/browse/live/LiveStatusPage.h"

#include <wx/app.h>

#include "app/browse/live/LiveTargetPage.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/export/ExchangeTarget.h"
#include "app/export/MessageFileSave.h"
#include "app/export/PstTarget.h"
#include "shared/CSCPropertySet.h"

namespace {

// Posted by the writers (an outcome is queued) and sent by the worker at the end (so that every
// outcome posted before is counted before the run ends).
constexpr platform::MessageId UM_LIVE_ITEM_DONE = platform::kFirstUserMessage + 320;

constexpr int kSlotWaitMs = 200;
// The folders the end message names at most, and the length of each text there.
constexpr std::size_t kNamedFolders = 10;
constexpr std::size_t kNamedTextLength = 300;

std::vector<CReportGrid::Column> LiveColumns() {
    // The folder columns widen to their paths as far as the others leave room; "Status" widens
    // to its texts.
    return {{L"PST Folder Name", 0, false, true},
            {L"Target Folder", 120, false, true},
            {L"Item Count", 60, true},
            {L"Processed Items", 60, true},
            {L"Filtered Items", 60, true},
            {L"Failed Items", 60, true},
            {L"Status", 70}};
}

wxString OutcomeColumn(LiveItemOutcome outcome) {
    switch (outcome) {
        case LiveItemOutcome::Filtered:
            return L"Filtered Items";
        case LiveItemOutcome::Imported:
            return L"Processed Items";
        default:
            return L"Failed Items";
    }
}

std::wstring Shortened(const std::wstring& text) {
    return text.size() <= kNamedTextLength ? text : text.substr(0, kNamedTextLength) + L"...";
}

}  // namespace

CExportInLiveExchangeStatusPage::CExportInLiveExchangeStatusPage(CMailStoreLibrary* mailStore)
    : CRunStatusPage(LiveColumns(), L"Processed Items"), m_mailStore(mailStore) {
    m_sink = [this](LiveItemOutcome outcome, int rowOrigin, int, int, const std::wstring& errorText) {
        QueueOutcome(outcome, rowOrigin, errorText);
    };
}

CExportInLiveExchangeStatusPage::~CExportInLiveExchangeStatusPage() {
    // The worker and the writers use this page's members: both end before the members go.
    EndRunAndWriters();
    m_liveWindow.Destroy();
}

void CExportInLiveExchangeStatusPage::EndRunAndWriters() {
    EndRunNow();
    m_pool.reset();
}

bool CExportInLiveExchangeStatusPage::OnInitDialog() {
    m_liveWindow.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        return Procedure(message, wparam, lparam);
    });
    m_handle = m_liveWindow.Handle();
    return CRunStatusPage::OnInitDialog();
}

platform::LResult CExportInLiveExchangeStatusPage::Procedure(platform::MessageId message, platform::WParam,
                                                             platform::LParam) {
    if (message == UM_LIVE_ITEM_DONE) CountQueuedOutcomes();
    return 0;
}

void CExportInLiveExchangeStatusPage::TakeTargetSettings() {
    auto* page = Sheet() ? dynamic_cast<CExportInLiveExchangeTargetPage*>(Sheet()->GetPage(2)) : nullptr;
    m_target = page ? page->Target() : nullptr;
    if (!m_pool) m_pool = std::make_unique<CWorkerSlotPool>(kWriterSlots);
}

bool CExportInLiveExchangeStatusPage::PrepareRun(std::wstring& errorText) {
    if (m_target && m_target->HasTargetRoot()) return true;
    errorText = L"The target mailbox is not logged on.";
    return false;
}

void CExportInLiveExchangeStatusPage::WaitAllSlots() {
    while (m_pool->WaitAllFree(kSlotWaitMs) != WaitResult::AllFree) {
    }
}

bool CExportInLiveExchangeStatusPage::BeforeFolder(const SourceFolderStep& step) {
    // The target folder changes only once every writer of the folder before has ended.
    WaitAllSlots();
    m_pendingOpened = true;
    m_pendingError.clear();
    if (!step.isFolder) return true;
    std::wstring errorText;
    m_pendingOpened = m_target->OpenTargetFolderPath(step.folderPath + kFolderPathSeparator,
                                                     step.classPath + kFolderPathSeparator, errorText);
    m_pendingError = errorText.empty() ? std::wstring(L"Problem to access Folder") : errorText;
    return true;
}

std::vector<wxString> CExportInLiveExchangeStatusPage::StartFolder(const SourceFolderStep& step) {
    m_folderFailed = !m_pendingOpened;
    m_folderError = m_folderFailed ? m_pendingError : std::wstring();
    const wxString path(step.DisplayPath());
    m_rowPaths.push_back(step.DisplayPath());
    if (!m_folderFailed) return {path, path};
    m_failedFolders.push_back({step.DisplayPath(), m_folderError});
    std::vector<wxString> texts(7);
    texts[0] = texts[1] = path;
    texts[6] = FinishedRowStatus();
    return texts;
}

wxString CExportInLiveExchangeStatusPage::FinishedRowStatus() const {
    return m_folderFailed ? wxString(L"Failed: " + m_folderError) : wxString(L"Completed");
}

void CExportInLiveExchangeStatusPage::HandleItem(const ListedItem& item) {
    const int row = CurrentRow();
    if (m_folderFailed) {
        // Nothing to import into: the item fails without a writer.
        CountOutcome({LiveItemOutcome::Failed, row, {}});
        return;
    }
    const bool skipped = IsExcluded(item);
    std::unique_ptr<CMessageFileSave> message;
    bool recreated = false;
    if (!skipped) {
        message = std::make_unique<CMessageFileSave>(*Parser(), m_mailStore, Budget());
        recreated = message->Recreate({item.row->m_nodeId, item.row->m_dataBlockId,
                                       item.row->m_subnodeBlockId, item.row->IsRecovered()},
                                      L".msg");
    }
    CWorkerSlot* slot = WaitForFreeSlot();
    if (slot == nullptr) return;  // stopped while waiting: the item is not handed on
    slot->skip = skipped;
    slot->targetHelper = &m_target->TargetHelper();
    slot->reportRow = row;
    slot->errorText.clear();
    if (recreated) slot->message.AttachDispatch(message->Message().DetachDispatch());
    // The writer reports the reason of a message that could not be re-created.
    if (message && !recreated) slot->errorText = message->ErrorText();
    message.reset();  // the record and its attachment files go
    const bool started = m_pool->StartWriter(
        slot, [this](CWorkerSlot& writerSlot) { ExportLiveItemThreadProc(writerSlot, m_counters, m_sink); });
    if (!started) CountOutcome({LiveItemOutcome::Failed, row, L"The writer could not be started."});
}

CWorkerSlot* CExportInLiveExchangeStatusPage::WaitForFreeSlot() {
    for (;;) {
        if (CWorkerSlot* slot = m_pool->WaitAnyFree(kSlotWaitMs)) return slot;
        // Stop and the writers' outcomes are served while every writer is busy.
        if (wxTheApp) wxTheApp->Yield(true);
        if (IsStopMarked()) return nullptr;
    }
}

void CExportInLiveExchangeStatusPage::QueueOutcome(LiveItemOutcome outcome, int rowOrigin,
                                                   const std::wstring& errorText) {
    {
        std::lock_guard<std::mutex> hold(m_outcomesLock);
        m_outcomes.push_back({outcome, rowOrigin, errorText});
    }
    platform::PostWindowMessage(m_handle, UM_LIVE_ITEM_DONE, 0, 0);
}

void CExportInLiveExchangeStatusPage::CountQueuedOutcomes() {
    std::deque<Outcome> outcomes;
    {
        std::lock_guard<std::mutex> hold(m_outcomesLock);
        outcomes.swap(m_outcomes);
    }
    for (const Outcome& outcome : outcomes) CountOutcome(outcome);
}

void CExportInLiveExchangeStatusPage::CountOutcome(const Outcome& outcome) {
    SetCounts(ProcessedCount() + 1, ItemTotal() + 1);
    AddToCellOfRow(outcome.rowOrigin, L"Item Count");
    AddToCellOfRow(outcome.rowOrigin, OutcomeColumn(outcome.outcome));
    if (outcome.outcome != LiveItemOutcome::Failed) return;
    ++m_failedItems;
    // The first failure of a row is kept.
    if (!outcome.errorText.empty()) m_firstFailures.emplace(outcome.rowOrigin, outcome.errorText);
}

void CExportInLiveExchangeStatusPage::FinishRun(std::wstring& /*errorText*/) {
    if (!m_pool) return;
    WaitAllSlots();
    // Every outcome was posted before its writer ended: this send comes after them all.
    platform::SendWindowMessage(m_handle, UM_LIVE_ITEM_DONE, 0, 0);
}

std::wstring CExportInLiveExchangeStatusPage::FirstFailureText(int rowOrigin) const {
    const auto found = m_firstFailures.find(rowOrigin);
    return found != m_firstFailures.end() ? found->second : std::wstring();
}

std::wstring CExportInLiveExchangeStatusPage::EndMessage(bool stopped) const {
    if (m_failedItems == 0 && m_failedFolders.empty()) return CRunStatusPage::EndMessage(stopped);
    std::wstring message = stopped ? L"Process stop by user." : L"Process completed.";
    if (m_failedItems > 0)
        message += L" " + std::to_wstring(m_failedItems) +
                   (m_failedItems == 1 ? L" item could not be exported." : L" items could not be exported.");
    std::size_t named = 0;
    for (const FailedFolder& folder : m_failedFolders) {
        if (named++ == kNamedFolders) break;
        message +=
            L" The folder \"" + Shortened(folder.path) + L"\" could not be made: " + Shortened(folder.text);
    }
    for (const auto& [row, text] : m_firstFailures) {
        if (named++ >= kNamedFolders) break;
        const std::wstring path = row >= 0 && static_cast<std::size_t>(row) < m_rowPaths.size()
                                      ? m_rowPaths[static_cast<std::size_t>(row)]
                                      : std::wstring();
        message += L" In \"" + Shortened(path) + L"\": " + Shortened(text);
    }
    return message;
}
