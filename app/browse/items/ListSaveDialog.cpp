// The list save dialogs' shared frame: controls, selection, run control and the worker.
#include "app/browse/items/ListSaveDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/DateFolderControls.h"
#include "app/browse/controls/GridSelection.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/model/FolderPath.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"

namespace {

constexpr int kBrowse = 1060;
constexpr int kTargetEdit = 1061;
constexpr int kProgress = 1062;
constexpr int kStatus = 1063;
constexpr int kByFolderName = 1065;
constexpr int kByMessageDate = 1066;
constexpr int kDateFormats = 1067;
constexpr int kDateSample = 1068;

// The static inside the function is made at the first call, so a starter can be set however early
// that call comes. One starter serves all the dialogs.
CListSaveDialog::ThreadStarter& Starter() {
    static CListSaveDialog::ThreadStarter starter;
    return starter;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at each position and
// the loop would not end.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Reading stops at the first character that is not a digit: "12 x" gives 12, and a text without
// leading digits gives 0.
std::uint64_t NumberIn(const wxString& text) {
    const std::wstring digits = text.ToStdWstring();
    return digits.empty() ? 0 : std::wcstoull(digits.c_str(), nullptr, 10);
}

// "Process <<S>> of <<T>> Item".
std::wstring StatusTextOf(int handled, int total) {
    // With 3 and 10 this gives "Process 3 of 10 Item".
    return ReplaceAll(ReplaceAll(L"Process <<S>> of <<T>> Item", L"<<S>>", std::to_wstring(handled)),
                      L"<<T>>", std::to_wstring(total));
}

}  // namespace

void CListSaveDialog::SetThreadStarter(ThreadStarter starter) { Starter() = std::move(starter); }

// The handlers are bound by id on the dialog, before the layout methods make the controls. Command
// events travel up from the child controls, also from those inside a static box. Without a frame
// the dialog gets no parent window from here.
CListSaveDialog::CListSaveDialog(CBrowseHost* frame, const wxString& title)
    : wxDialog(frame != nullptr ? frame->HostWindow() : nullptr, wxID_ANY, title), m_frame(frame) {
    Bind(wxEVT_BUTTON, &CListSaveDialog::OnStart, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CListSaveDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &CListSaveDialog::OnBrowse, this, kBrowse);
    Bind(wxEVT_CHECKBOX, &CListSaveDialog::OnByMessageDate, this, kByMessageDate);
    Bind(wxEVT_CHOICE, &CListSaveDialog::OnDateFormatChange, this, kDateFormats);
}

CListSaveDialog::~CListSaveDialog() {
    // Only reached with a worker when the window system takes the dialog away under a run.
    if (m_worker.joinable()) {
        m_stop.SetStopFlag(STOP_FLAG_STOP);
        m_worker.join();
    }
}

wxSizer* CListSaveDialog::MakeTargetGroup() {
    // Controls in a static box sizer are made as children of its box, not of the dialog.
    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Select Target");
    m_targetEdit =
        new wxTextCtrl(group->GetStaticBox(), kTargetEdit, wxString(), wxDefaultPosition, wxSize(340, -1));
    m_browse = new wxButton(group->GetStaticBox(), kBrowse, L"Browse...");
    group->Add(m_targetEdit, 1, wxALL | wxALIGN_CENTER_VERTICAL, 6);
    group->Add(m_browse, 0, wxALL | wxALIGN_CENTER_VERTICAL, 6);
    return group;
}

wxStaticBoxSizer* CListSaveDialog::MakeHierarchyGroup() {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, L"Create Folder Hierarchy");
    wxWindow* box = group->GetStaticBox();
    m_byFolderName = new wxCheckBox(box, kByFolderName, L"By Folder Name");
    // Ticked to match the initial value of m_folderByName. The choice of formats stays empty until
    // OnInitDialog fills it.
    m_byFolderName->SetValue(true);
    m_byMessageDate = new wxCheckBox(box, kByMessageDate, L"By Message Date");
    m_dateFormats = new wxChoice(box, kDateFormats);
    m_dateSample =
        new wxTextCtrl(box, kDateSample, wxString(), wxDefaultPosition, wxSize(200, -1), wxTE_READONLY);
    auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
    dateRow->Add(m_byMessageDate, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    dateRow->Add(m_dateFormats, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    dateRow->Add(m_dateSample, 1, wxALIGN_CENTER_VERTICAL);
    group->Add(m_byFolderName, 0, wxALL, 6);
    group->Add(dateRow, 0, wxALL | wxEXPAND, 6);
    return group;
}

void CListSaveDialog::AddProgressArea(wxBoxSizer* column) {
    // The range of 100 fits the percentage that ShowProgress computes.
    m_progress = new wxGauge(this, kProgress, 100);
    m_status = new wxStaticText(this, kStatus, wxString());
    column->Add(m_progress, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    column->Add(m_status, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
}

// Comes last in a derived constructor, because the dialog is fitted to what the column holds by
// then. The dialog owns the column from here on. OnStart and OnCancel take the two standard ids
// and do not skip the events, so wxDialog's own closing on them does not run.
void CListSaveDialog::FinishLayout(wxBoxSizer* column) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_start = new wxButton(this, wxID_OK, L"Start");
    m_start->SetDefault();
    buttons->AddStretchSpacer();
    buttons->Add(m_start, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, L"Cancel"));
    column->Add(buttons, 0, wxALL | wxEXPAND, 12);
    SetSizerAndFit(column);
    CentreOnParent();
}

void CListSaveDialog::SetSearchSource(wxGrid* searchList) {
    // Keeps OnInitDialog from putting the frame's item list in place of this one.
    m_searchMode = true;
    m_sourceList = searchList;
}

int CListSaveDialog::ShowModal() {
    // The set-up waits until here because it calls InitOwnControls, and a virtual call from the
    // base constructor would not reach the derived class.
    OnInitDialog();
    return wxDialog::ShowModal();
}

void CListSaveDialog::OnInitDialog() {
    // One moment is kept for the samples, so changing the format shows the same time written
    // differently.
    m_openingTime = LocalTimeNow();
    m_binder = m_frame != nullptr ? m_frame->GetParserForStore(std::wstring()) : nullptr;
    m_stop.SetBinder(m_binder);
    if (!m_searchMode && m_frame != nullptr) m_sourceList = m_frame->ItemView()->List();
    FillDateFormats(*m_dateFormats);
    InitOwnControls();
    OnByMessageDateClicked(*m_byMessageDate, *m_dateFormats, *m_dateSample);
    ShowDateSample(*m_dateFormats, *m_dateSample, m_openingTime);
    // The row indexes are fixed here, but the cells are read when "Start" is pressed. The list may
    // have become shorter by then, which ReadRows checks.
    m_selectedRows = m_sourceList != nullptr ? SelectedRowsOf(*m_sourceList) : std::vector<int>();
    m_progress->Hide();
    Layout();
}

// Copies the controls into members, since the worker must not touch the controls. OnStart calls it
// before the run, and the values have to stay as they are until the worker has ended.
void CListSaveDialog::TakeFields() {
    m_targetFolder = platform::Trim(m_targetEdit->GetValue().ToStdWstring());
    m_folderByName = m_byFolderName->GetValue();
    m_folderByDate = m_byMessageDate->GetValue();
    m_dateFormat = m_dateFormats->GetStringSelection().ToStdWstring();
}

// ChangeValue sets the text without sending a text event, which SetValue would do.
void CListSaveDialog::ShowFields() { m_targetEdit->ChangeValue(m_targetFolder); }

void CListSaveDialog::OnBrowse(wxCommandEvent&) {
    // Takes the typed path first, so that the chooser is called with it and not with an older one.
    TakeFields();
    if (ChooseTargetFolder(this, m_targetFolder)) ShowFields();
}

void CListSaveDialog::OnByMessageDate(wxCommandEvent&) {
    OnByMessageDateClicked(*m_byMessageDate, *m_dateFormats, *m_dateSample);
}

void CListSaveDialog::OnDateFormatChange(wxCommandEvent&) {
    ShowDateSample(*m_dateFormats, *m_dateSample, m_openingTime);
}

// "Cancel" is left out on purpose of the run's needs: it is how a run gets stopped. When the
// controls come back, the date formats are not simply enabled but go through the check box
// handler, as they depend on its state.
void CListSaveDialog::EnableControls(bool on) {
    m_browse->Enable(on);
    m_start->Enable(on);
    m_byFolderName->Enable(on);
    m_byMessageDate->Enable(on);
    EnableOwnControls(on);
    m_progress->Show(!on);
    if (on)
        OnByMessageDateClicked(*m_byMessageDate, *m_dateFormats, *m_dateSample);
    else
        m_dateFormats->Disable();
    // Showing or hiding the progress bar changes the space that the column needs.
    Layout();
}

std::wstring CListSaveDialog::MakeWorkingFolder() {
    // Store folder names never lead out of the chosen folder; the chosen folder must be absolute.
    std::wstring folderPath;
    // In search mode each row can come from another folder, so the hierarchy is not made here but
    // for each row in RowFolder.
    if (!m_searchMode && m_folderByName && m_frame != nullptr) folderPath = m_frame->GetSelectedFolderPath();
    return folderPath.empty() ? CreateSubFolderChain(m_targetFolder)
                              : CreateSubFolderChainUnder(m_targetFolder, folderPath);
}

// Gives one entry for each selected row, also for one that is gone, so the count agrees with
// m_rowTotal. With rows 2, 5 and 9 selected and 6 rows left in the list, 2 and 5 are read and 9
// stays not present, which SaveRows counts as one failure.
std::vector<ListSaveRow> CListSaveDialog::ReadRows() const {
    std::vector<ListSaveRow> rows;
    wxGridTableBase* table = m_sourceList != nullptr ? m_sourceList->GetTable() : nullptr;
    for (const int index : m_selectedRows) {
        ListSaveRow row;
        if (table != nullptr && index < table->GetNumberRows()) {
            row.present = true;
            row.ids.nodeId = static_cast<std::uint32_t>(NumberIn(table->GetValue(index, kNodeIdColumn)));
            row.ids.dataBlockId = NumberIn(table->GetValue(index, kDataBlockIdColumn));
            row.ids.subnodeBlockId = NumberIn(table->GetValue(index, kSubnodeBlockIdColumn));
            row.ids.recovered = NumberIn(table->GetValue(index, kRecoveredColumn)) == 1;
            row.subject = table->GetValue(index, kSubjectColumn).ToStdWstring();
            // The folder path is column 11, so the table needs at least 12 columns for it to be
            // read.
            if (m_searchMode && table->GetNumberCols() > kFolderPathColumn)
                row.folderPath = FolderSubPath(table->GetValue(index, kFolderPathColumn).ToStdWstring());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void CListSaveDialog::OnStart(wxCommandEvent&) {
    if (IsRunning()) return;
    TakeFields();
    if (m_targetFolder.empty()) {
        ShowMessageBox(L"Please select the folder path to save file.", BoxKind::Information, {}, this);
        return;
    }
    if (m_binder == nullptr) {
        ShowMessageBox(L"No PST file is selected: nothing can be saved.", BoxKind::Error, {}, this);
        return;
    }
    // Asked before the flag, the counters and the controls change, so a refusal has nothing to
    // undo.
    if (!PrepareRun()) return;
    // Must be set before the worker starts: SaveRows leaves its loop at any other value.
    m_stop.SetStopFlag(STOP_FLAG_RUN);
    EnableControls(false);
    m_rowTotal = static_cast<int>(m_selectedRows.size());
    m_handled = 0;
    m_failed = 0;
    m_status->SetLabel(StatusTextOf(0, m_rowTotal));
    m_progress->SetValue(0);
    m_pacer.Restart();
    // From here to StartWorker the data for the worker is made complete. The start of the thread
    // makes it visible there, and nothing may change it until the worker has been joined.
    m_workingFolder = MakeWorkingFolder();
    m_rows = ReadRows();
    m_budget.emplace(CRunOutputBudget::ForStoreFile(m_binder->CurrentStorePath()));
    m_firstFailure.clear();
    if (!StartWorker()) {
        // No worker means no OnWorkerDone, so the flag and the controls are put back here.
        m_stop.SetStopFlag(STOP_FLAG_STOP);
        EnableControls(true);
        ShowMessageBox(L"The save could not be started: the system refused a new thread.", BoxKind::Error, {},
                       this);
    }
}

// A refused thread shows either as std::system_error or as a returned thread that is not joinable;
// both give false. Assigning to a std::thread that is still joinable would end the program, which
// is why OnStart turns back while IsRunning is true.
bool CListSaveDialog::StartWorker() {
    try {
        std::function<void()> work = [this] { SaveRows(); };
        m_worker = Starter() ? Starter()(std::move(work)) : std::thread(std::move(work));
        return m_worker.joinable();
    } catch (const std::system_error&) {
        return false;
    }
}

// Called on the worker as each row's turn comes, so folders for rows after a stop are not made. A
// row without a folder path goes into the working folder itself.
std::wstring CListSaveDialog::RowFolder(const ListSaveRow& row) const {
    if (m_workingFolder.empty()) return {};
    if (!m_searchMode || !m_folderByName || row.folderPath.empty()) return m_workingFolder;
    return CreateSubFolderChainUnder(m_workingFolder, row.folderPath);
}

void CListSaveDialog::SaveRows() {
    int n = 0;
    for (const ListSaveRow& row : m_rows) {
        // The flag is looked at between rows, so a stop or a pause takes effect after the row in
        // hand.
        if (m_stop.WaitWhilePaused() != STOP_FLAG_RUN) break;
        ++n;
        const int failed = row.present ? SaveRow(row, RowFolder(row)) : 1;
        // The numbers are captured by value, because the function runs later on the GUI thread
        // while the loop goes on.
        PostToDialog([this, n, failed] { OnProgressStep(n, failed); });
    }
    // Posted after the progress steps, also after a stop. Posted calls run in order, so m_failed
    // is complete when OnWorkerDone builds its text.
    PostToDialog([this] { OnWorkerDone(); });
}

void CListSaveDialog::NoteFailure(const std::wstring& text) {
    if (text.empty()) return;
    // The test for the first reason runs on the GUI thread, so m_firstFailure needs no lock.
    PostToDialog([this, text] {
        if (m_firstFailure.empty()) m_firstFailure = text;
    });
}

void CListSaveDialog::OnProgressStep(int handled, int failed) {
    // The first number is a running total and replaces the old one; the second belongs to one row
    // and is added.
    m_handled = handled;
    m_failed += failed;
    // In paced steps; the end shows the last of them.
    if (m_pacer.Due()) ShowProgress();
}

// 3 of 8 rows give 300 / 8 = 37. With no rows, or with all of them handled, the position is 0,
// which also avoids a division by zero.
void CListSaveDialog::ShowProgress() {
    const int position =
        m_rowTotal > 0 && m_handled > 0 && m_handled < m_rowTotal ? m_handled * 100 / m_rowTotal : 0;
    m_progress->SetValue(position);
    m_status->SetLabel(StatusTextOf(m_handled, m_rowTotal));
}

void CListSaveDialog::OnWorkerDone() {
    // The join makes IsRunning false. It is short, as posting this call was the last thing the
    // worker did.
    if (m_worker.joinable()) m_worker.join();
    ShowProgress();
    OnRunEnded();
    // The flag tells a stopped run from a completed one, so the text is built before the flag is
    // set to STOP_FLAG_STOP below.
    std::wstring text =
        m_stop.StopFlag() == STOP_FLAG_STOP ? L"Process stop by user" : L"Process completed successfully";
    if (m_failed > 0)
        text = (m_stop.StopFlag() == STOP_FLAG_STOP ? L"Process stop by user. " : L"Process completed. ") +
               FailureText(m_failed) +
               (m_firstFailure.empty() ? L"" : L" The first failure: " + m_firstFailure);
    m_stop.SetStopFlag(STOP_FLAG_STOP);
    EnableControls(true);
    ShowMessageBox(text, BoxKind::Information, {}, this);
}

void CListSaveDialog::OnCancel(wxCommandEvent&) {
    if (!IsRunning()) {
        EndModal(wxID_CANCEL);
        return;
    }
    // A confirmed stop waits for the worker's end: the dialog stays until then.
    if (m_stop.StopFlag() == STOP_FLAG_STOP) return;
    m_stop.SetStopFlag(STOP_FLAG_PAUSE);
    // The question handles events while it is open, so progress steps and even OnWorkerDone can
    // run before it returns.
    const bool stop = AskYesNo(L"Do you want to stop process?", this);
    // The run may have ended while the question was open; then nothing runs any more.
    m_stop.SetStopFlag(stop || !IsRunning() ? STOP_FLAG_STOP : STOP_FLAG_RUN);
}
