// The shared run of the save and export wizards' last page: the worker's walk over the ticked
// folders, the report row of each folder, the counters, the per-item handler's common start and
// the run's end.
#include "app/browse/wizards/RunStatusPage.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/wizards/DlgPstPassword.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/model/FolderPath.h"
#include "app/model/ItemFilter.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"
#include "shared/PstPasswordRequest.h"

namespace {

// Sent by the worker: a ticked folder starts (lparam: its step); 1 when a row was made.
constexpr platform::MessageId UM_START_FOLDER = platform::kFirstUserMessage + 300;

constexpr std::uint32_t kMessageClass = 0x001A;
constexpr std::uint32_t kSubject = 0x0037;
constexpr std::uint32_t kSenderName = 0x0C1A;
constexpr std::uint32_t kSenderAddress = 0x0C1F;

// The sender as the filter sees it: name <address>; a text with "/" (an X.500 address) loses its
// double quotes, and when it still has one, only the name is left.
std::wstring FromText(const std::wstring& name, const std::wstring& address) {
    std::wstring from = name;
    if (!address.empty()) from = name + L"<" + address + L">";
    if (from.find(L'/') != std::wstring::npos) std::erase(from, L'"');
    if (from.find(L'/') != std::wstring::npos) from = name;
    return from;
}

wxString CountText(int value) { return wxString::Format(L"%d", value); }

}  // namespace

RunSource TakeRunSource(CWizardSheet& sheet) {
    RunSource source;
    if (auto* folders = dynamic_cast<CSourceFolderPage*>(sheet.GetPage(0))) {
        source.parser = folders->Parser();
        // The root is the copy of the store's top node: never processed itself.
        if (CSourceFolderTree* tree = folders->Tree(); tree && tree->GetRootItem().IsOk())
            CollectSteps(*tree, tree->GetRootItem(), source.steps);
    }
    if (auto* filter = dynamic_cast<CSourceFilterPage*>(sheet.GetPage(1)))
        source.filter = filter->FilterSettings();
    return source;
}

CRunStatusPage::CRunStatusPage(std::vector<CReportGrid::Column> columns, wxString doneColumn)
    : m_columns(std::move(columns)), m_doneColumn(std::move(doneColumn)) {}

CRunStatusPage::~CRunStatusPage() {
    EndRunNow();
    m_window.Destroy();
}

void CRunStatusPage::EndRunNow() {
    if (m_worker.joinable()) {
        // The sheet does not close while a run goes on; should the page go anyway, the run is
        // stopped and the worker's sends to this page are served until it has ended.
        // The sheet's buttons may be gone already: only the run is told.
        m_stopMarker.store(true);
        SetStopFlag(STOP_FLAG_STOP);
        while (!m_workerEnded.load() && wxTheApp) {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_worker.join();
    }
}

bool CRunStatusPage::OnInitDialog() {
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        return Procedure(message, wparam, lparam);
    });
    m_statusText =
        new wxStaticText(this, 1071, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_skipButton = new wxButton(this, 1073, L"Skip Process");
    m_skipButton->Hide();
    m_report = new CReportGrid(this, 1, m_columns);
    // A column of width 0 is never shown.
    for (std::size_t column = 0; column < m_columns.size(); ++column)
        if (m_columns[column].width == 0) m_report->HideCol(static_cast<int>(column));
    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(m_report, 1, wxEXPAND | wxALL, 7);
    layout->Add(m_statusText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    layout->Add(m_skipButton, 0, wxALIGN_RIGHT | wxRIGHT, 7);
    SetSizer(layout);
    ShowStatus();
    return true;
}

bool CRunStatusPage::OnSetActive() {
    CWizardSheet* sheet = Sheet();
    if (sheet) {
        sheet->SetWizardButtons(PSWIZB_DISABLEDFINISH);
        sheet->CancelButton()->SetLabel(L"Stop");
        m_source = TakeRunSource(*sheet);
    }
    m_stop.SetBinder(m_source.parser);
    m_budget.emplace(CRunOutputBudget::ForStoreFile(m_source.parser ? m_source.parser->CurrentStorePath()
                                                                    : std::wstring()));
    m_firstFailure.clear();
    TakeTargetSettings();
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        m_runFailure = L"The process could not be started: " + wxString(error.what()).ToStdWstring();
        OnWorkerDone();
    }
    return true;
}

void CRunStatusPage::SetStopFlag(int value) {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stop.SetStopFlag(value);
}

void CRunStatusPage::StopByUser() {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stop.SetStopFlag(STOP_FLAG_STOP);
    MarkStopped();
}

void CRunStatusPage::MarkStopped() {
    if (CWizardSheet* sheet = Sheet()) {
        sheet->CancelButton()->SetLabel(L"Cancel");
        sheet->CancelButton()->Disable();
        sheet->EnableCloseBox(false);
    }
    m_stopMarker.store(true);
}

platform::LResult CRunStatusPage::Procedure(platform::MessageId message, platform::WParam wparam,
                                            platform::LParam lparam) {
    if (message == UM_PST_ITEM)
        OnPstItem(wparam, lparam);
    else if (message == UM_PROGRESS_STEP)
        ProgressStep(wparam);
    else if (message == UM_WORKER_DONE)
        OnWorkerDone();
    else if (message == UM_START_FOLDER) {
        StartFolderOnGui(*reinterpret_cast<const SourceFolderStep*>(lparam));
        return m_currentRow >= 0 ? 1 : 0;
    } else if (message == UM_PST_PASSWORD && lparam != 0) {
        // The mail library logs on to a target PST file with a password: the dialog belongs to
        // the wizard.
        wxWindow* owner = Sheet() ? static_cast<wxWindow*>(Sheet()) : this;
        return AskPstPassword(owner, *reinterpret_cast<PstPasswordRequest*>(lparam));
    }
    return 0;
}

void CRunStatusPage::Run() {
    std::wstring errorText;
    if (!PrepareRun(errorText)) {
        m_runFailure = errorText.empty() ? std::wstring(L"The process could not be started.") : errorText;
    } else {
        for (const SourceFolderStep& step : m_source.steps) {
            if (m_stopMarker.load() || m_stop.WaitWhilePaused() != STOP_FLAG_RUN) break;
            if (step.ticked) ProcessFolder(step);
        }
    }
    std::wstring finishError;
    FinishRun(finishError);
    if (m_runFailure.empty() && !finishError.empty()) m_runFailure = finishError;
    m_workerEnded.store(true);
    platform::PostWindowMessage(Handle(), UM_WORKER_DONE, 0, 0);
}

void CRunStatusPage::ProcessFolder(const SourceFolderStep& step) {
    if (!BeforeFolder(step)) return;
    if (!step.isFolder || !m_source.parser) return;
    const auto made =
        platform::SendWindowMessage(Handle(), UM_START_FOLDER, 0, reinterpret_cast<platform::LParam>(&step));
    if (made == 0) return;
    {
        // The library's flag for the store gets the run's value before each listing (an earlier
        // window may have left it at stop); the value itself is the user's to change, so a
        // confirmed stop is never undone here and an open question keeps the listing paused.
        std::lock_guard<std::mutex> hold(m_stopLock);
        if (m_stopMarker.load()) return;
        m_stop.SetStopFlag(m_stop.StopFlag());
    }
    m_source.parser->SetPSTParentGUI(Handle(), Handle());
    m_source.parser->GetAllPSTItemFromFolder(step.linked);
}

void CRunStatusPage::FailRun(const std::wstring& text) {
    if (m_runFailure.empty()) m_runFailure = text;
    StopByUser();
}

void CRunStatusPage::StartFolderAgain() {
    if (m_currentStep) StartFolderOnGui(*m_currentStep);
}

void CRunStatusPage::StartFolderOnGui(const SourceFolderStep& step) {
    SetCurrentStatus(FinishedRowStatus());
    m_currentRow = -1;
    m_currentStep = &step;
    std::vector<wxString> texts = StartFolder(step);
    if (texts.empty()) return;
    const bool ownStatus = texts.size() >= m_columns.size() && !texts[m_columns.size() - 1].empty();
    texts.resize(m_columns.size());
    // The counter columns start at 0.
    for (std::size_t column = 0; column < m_columns.size(); ++column)
        if (m_columns[column].numeric) texts[column] = CountText(0);
    if (!ownStatus) texts.back() = L"Running";
    m_currentRow = m_report->GetNumberRows();
    m_report->AddRow(texts);
    m_report->Relayout();
}

void CRunStatusPage::OnPstItem(platform::WParam wparam, platform::LParam lparam) {
    if (wparam == PST_ITEM_NOTICE_A || wparam == PST_ITEM_NOTICE_B || wparam == PST_ITEM_KEEP_ALIVE ||
        lparam == 0)
        return;
    ListedItem item;
    item.row = reinterpret_cast<const CSCPropertySet*>(lparam);
    item.messageClass = item.row->GetString(kMessageClass);
    item.subject = item.row->GetString(kSubject);
    item.senderName = item.row->GetString(kSenderName);
    item.senderAddress = item.row->GetString(kSenderAddress);
    item.from = FromText(item.senderName, item.senderAddress);
    if (!item.row->GetMessageDate(item.date)) item.date = platform::DateTime();
    HandleItem(item);
}

bool CRunStatusPage::IsExcluded(const ListedItem& item) const {
    CItemFilter filter;
    return filter.IsExcluded(m_source.filter, item.messageClass, item.from, item.date);
}

void CRunStatusPage::ProgressStep(platform::WParam code) {
    if (code == PROGRESS_TOTAL) {
        ++m_itemTotal;
        AddToCell(L"Item Count");
    } else if (code == PROGRESS_FILTERED) {
        ++m_processed;
        ShowStatus();
        AddToCell(L"Filtered Items");
    } else if (code == PROGRESS_DONE) {
        ++m_processed;
        ShowStatus();
        AddToCell(m_doneColumn);
    } else {
        HandlePageProgress(code);
    }
}

int CRunStatusPage::ColumnOf(const wxString& title) const {
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        if (m_columns[column].title == title) return static_cast<int>(column);
    }
    return -1;
}

void CRunStatusPage::AddToCell(const wxString& column) { AddToCellOfRow(m_currentRow, column); }

void CRunStatusPage::AddToCellOfRow(int rowOrigin, const wxString& column) {
    const int row = m_report && rowOrigin >= 0 ? m_report->RowOfOrigin(rowOrigin) : -1;
    const int col = ColumnOf(column);
    if (row < 0 || col < 0) return;
    long value = 0;
    m_report->Text(row, col).ToLong(&value);
    m_report->SetText(row, col, CountText(static_cast<int>(value + 1)));
}

void CRunStatusPage::SetCurrentStatus(const wxString& text) {
    const int row = m_report ? m_report->RowOfOrigin(m_currentRow) : -1;
    if (row >= 0) m_report->SetText(row, static_cast<int>(m_columns.size()) - 1, text);
}

void CRunStatusPage::SetCounts(int processed, int total) {
    m_processed = processed;
    m_itemTotal = total;
    ShowStatus();
}

void CRunStatusPage::ShowStatus() {
    if (!m_statusText) return;
    m_statusText->SetLabel(wxString::Format(L"Process %d of %d Item", m_processed, m_itemTotal));
}

void CRunStatusPage::NoteFailure(const std::wstring& text) {
    if (m_firstFailure.empty()) m_firstFailure = text;  // an empty text keeps it empty
}

std::wstring CRunStatusPage::EndMessage(bool stopped) const {
    return stopped ? L"Process stop by user" : L"Process completed successfully";
}

void CRunStatusPage::OnWorkerDone() {
    if (m_worker.joinable()) m_worker.join();
    m_done = 1;
    SetCurrentStatus(FinishedRowStatus());
    const bool failed = !m_runFailure.empty();
    std::wstring message = failed ? m_runFailure : EndMessage(m_stopMarker.load());
    if (!failed && !m_firstFailure.empty()) message += L" The first failure: " + m_firstFailure;
    SetStopFlag(STOP_FLAG_STOP);
    if (CWizardSheet* sheet = Sheet()) {
        sheet->SetWizardButtons(PSWIZB_FINISH);
        sheet->CancelButton()->SetLabel(L"Cancel");
        sheet->CancelButton()->Disable();
        sheet->EnableCloseBox(true);
    }
    ShowMessageBox(message, failed ? BoxKind::Error : BoxKind::Information, {}, this);
}
