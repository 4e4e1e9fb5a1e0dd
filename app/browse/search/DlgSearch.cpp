// The search dialog's window: its controls and their layout, the fill of its folder tree one
// event after it was built, the commands, the stop question and the run-state rules of the
// controls.
#include "app/browse/search/DlgSearch.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/search/DlgSearchTabs.h"
#include "app/browse/search/SearchFilterBar.h"
#include "app/browse/search/SearchItemList.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/model/CommandTable.h"
#include "app/model/ItemFilter.h"
#include "app/model/SearchItemTest.h"

namespace {

// The order must follow the save command ids: ShowSaveMenu adds the index to
// ID_ITEM_SAVE_MSG_UNICODE, so "Eml" at index 2 stands for that id plus 2.
constexpr const wchar_t* kSaveTexts[] = {L"Msg Unicode", L"Msg", L"Eml",  L"HTML",
                                         L"Rtf",         L"Cal", L"VCal", L"VCard"};

}  // namespace

CDlgSearch::CDlgSearch(wxWindow* parent, CBrowseHost* frame)
    : wxDialog(parent, wxID_ANY, L"Search", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_frame(frame),
      m_criteria(std::make_unique<CSearchCriteria>()) {
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        return Procedure(message, wparam, lparam);
    });
    if (m_frame != nullptr) m_binder = m_frame->GetParserForStore(std::wstring());
    m_stop.SetBinder(m_binder);
    BuildControls();
    // Replaces the "Static" the labels were created with. An empty count label also tells the
    // filter callback that there is no count to rewrite.
    m_folderLabel->SetLabel(wxString());
    m_countLabel->SetLabel(wxString());
    m_animation->Hide();
    // SetValue sends no checkbox event, so OnSelectSubFolders doesn't run and m_selectSubFolders
    // isn't flipped.
    m_selectSubFoldersBox->SetValue(true);
    m_tree->SetParser(m_binder);
    if (m_frame != nullptr) m_tree->SetMainTree(m_frame->FolderTree());
    m_list->CreateColumns();
    // Set before UpdateRunControls, which reads the flag to decide what to enable.
    SetStopValue(STOP_FLAG_STOP);
    UpdateRunControls();
    // Runs from the event loop once the constructor has finished; a dialog destroyed before then
    // drops the pending call.
    CallAfter([this] { OnFillTree(); });
}

CDlgSearch::~CDlgSearch() {
    // Waiting comes first, so that the worker is done before the message window and, after this
    // body, the members go.
    WaitForWorker();
    m_window.Destroy();
}

// Creates the controls, lays them out and binds their events. The order of creation is also the
// order in which the Tab key visits them, and the list has to exist before the filter bar that is
// given it.
void CDlgSearch::BuildControls() {
    m_selectSubFoldersBox = new wxCheckBox(this, kSelectSubFoldersId, L"Is Select Sub Folders");
    m_tree = new CSourceFolderTree(this, kTreeId);
    m_tabs = new CSearchTab(this);
    m_searchButton = new wxButton(this, kSearchId, L"Search");
    m_stopButton = new wxButton(this, kStopId, L"Stop");
    m_clearButton = new wxButton(this, kClearId, L"Clear");
    m_animation = new wxActivityIndicator(this, kAnimationId);
    m_folderLabel = new wxStaticText(this, kFolderLabelId, L"Static", wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    m_countLabel = new wxStaticText(this, kCountLabelId, L"Static");
    m_saveItemButton = new wxButton(this, kSaveItemId, L" Save Item");
    m_saveAttachmentButton = new wxButton(this, kSaveAttachmentId, L"Save Attchment");
    m_list = new CSCSearchItemList(this, 1, m_frame);
    m_filterBar = new CSearchFilterBar(this, m_list);
    // A changed filter changes the number of rows, so the count is written anew: as a result when
    // idle, as "found of total" during a run. An empty label stays empty.
    m_list->OnFilterChanged([this] {
        if (!m_countLabel->GetLabel().empty())
            m_countLabel->SetLabel(IsIdle() ? FormatResultText() : FormatFoundText(ShownHits()));
    });

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(m_searchButton, wxSizerFlags().Expand().Border(wxBOTTOM, 10));
    buttons->Add(m_stopButton, wxSizerFlags().Expand().Border(wxBOTTOM, 10));
    buttons->Add(m_clearButton, wxSizerFlags().Expand().Border(wxBOTTOM, 30));
    buttons->Add(m_animation, wxSizerFlags().Centre());
    auto* treeColumn = new wxBoxSizer(wxVERTICAL);
    treeColumn->Add(m_selectSubFoldersBox, wxSizerFlags().Border(wxBOTTOM, 5));
    treeColumn->Add(m_tree, wxSizerFlags(1).Expand());
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    m_tree->SetMinSize(wxSize(260, 250));
    top->Add(treeColumn, wxSizerFlags().Expand().Border(wxRIGHT, 7));
    top->Add(m_tabs, wxSizerFlags(1).Expand().Border(wxRIGHT, 7));
    top->Add(buttons, wxSizerFlags());
    auto* countRow = new wxBoxSizer(wxHORIZONTAL);
    countRow->Add(m_countLabel, wxSizerFlags(1).CentreVertical());
    countRow->Add(m_saveItemButton, wxSizerFlags().Border(wxRIGHT, 7));
    countRow->Add(m_saveAttachmentButton, wxSizerFlags());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, wxSizerFlags().Expand().Border(wxALL, 7));
    column->Add(m_folderLabel, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 7));
    column->Add(countRow, wxSizerFlags().Expand().Border(wxALL, 7));
    column->Add(m_filterBar, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 7));
    m_list->SetMinSize(wxSize(-1, 220));
    column->Add(m_list, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 7));
    SetSizerAndFit(column);
    // The fitted size is only a lower bound: 900 by 750 becomes 980 by 750.
    SetSize(wxSize(std::max(GetSize().x, 980), std::max(GetSize().y, 700)));
    CentreOnParent();

    // Bound on the dialog, where the controls' events arrive.
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSelectSubFolders(); }, kSelectSubFoldersId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); }, kSearchId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); }, kStopId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); }, kClearId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ShowSaveMenu(); }, kSaveItemId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveAttachments(); }, kSaveAttachmentId);
    // The event isn't skipped, so wxDialog's own close handling doesn't run; OnCancel alone
    // decides whether the dialog closes or the stop question comes up.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (event.CanVeto()) event.Veto();
        OnCancel();
    });
    // The hook sees keys before the focused control does. Escape and Enter end here; other keys
    // are skipped so that they reach the control.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_ESCAPE)
            OnCancel();
        else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
            OnOK();
        else
            event.Skip();
    });
}

void CDlgSearch::OnFillTree() {
    m_tree->SetSelectSubFolders(m_selectSubFolders);
    m_tree->CopyFromMainTree();
}

CDlgSearchGen* CDlgSearch::General() const { return m_tabs->General(); }

CDlgSearchAddvanced* CDlgSearch::Advanced() const { return m_tabs->Advanced(); }

// Flips its own flag instead of reading the box, then writes the flag back so that tree, box and
// flag agree.
void CDlgSearch::OnSelectSubFolders() {
    m_selectSubFolders = !m_selectSubFolders;
    m_tree->SetSelectSubFolders(m_selectSubFolders);
    m_selectSubFoldersBox->SetValue(m_selectSubFolders);
}

// The old rows are removed only after the folder choice and both criteria tabs have passed and the
// user has agreed, so a refusal at any step keeps the earlier results on show. The criteria are
// reset first, so nothing from the previous search carries over.
void CDlgSearch::OnSearch() {
    if (!IsIdle()) return;
    m_criteria->Reset();
    m_pacer.Restart();
    // Checked items without a checked folder mean that only a store name is ticked, which gets its
    // own wording.
    if (!m_tree->HasCheckedFolder()) {
        ShowMessageBox(m_tree->HasCheckedItem()
                           ? L"Please select at least one folder from folder list. you are "
                             L"selecting Store Name"
                           : L"Please select at least one folder from folder list.",
                       BoxKind::Information, {}, this);
        return;
    }
    // Advanced isn't asked when General refuses.
    if (!General()->GetCriteria(*m_criteria) || !Advanced()->GetCriteria(*m_criteria)) return;
    if (m_list->RowCount() > 0) {
        if (!AskYesNo(L"All pervious search result will be removed.\nDo you want to continue search?", this))
            return;
        m_list->RemoveAllRows();
        m_list->Refresh();
        // Paints the emptied list at once instead of waiting for the event loop.
        m_list->Update();
    }
    StartRun();
}

// Pauses the run while the question is open, then stops or resumes it by the answer. The message
// box keeps handling events meanwhile, so this method can be entered again; the paused flag and
// m_asking both turn that away.
void CDlgSearch::OnStop() {
    if (GetStopValue() != STOP_FLAG_RUN || m_asking) return;
    SetStopValue(STOP_FLAG_PAUSE);
    m_asking = true;
    const bool stop = AskYesNo(L"Do you want to stop current search process?", this);
    m_asking = false;
    if (stop) {
        SetStopValue(STOP_FLAG_STOP);
        // The worker may still be finishing after the flag is set, so the controls are locked
        // meanwhile.
        DisableAllControls();
    } else {
        SetStopValue(STOP_FLAG_RUN);
    }
    // The worker may have ended while the question was open; its end waited for the answer.
    if (m_endWaiting) {
        // Cleared before the call, so that one waiting end is handled once.
        m_endWaiting = false;
        OnWorkerDone();
    }
}

void CDlgSearch::OnClear() {
    if (!IsIdle()) return;
    if (!AskYesNo(L"Are you sure you want to clear search Item list?", this)) return;
    m_list->RemoveAllRows();
    m_list->Refresh();
    m_list->Update();
    EnableResultActions(false);
    m_folderLabel->SetLabel(wxString());
    // Emptying this label also keeps later filter changes from writing a count.
    m_countLabel->SetLabel(wxString());
}

void CDlgSearch::ShowSaveMenu() {
    wxMenu menu;
    for (int i = 0; i < static_cast<int>(std::size(kSaveTexts)); ++i)
        menu.Append(WindowIdOf(command::ID_ITEM_SAVE_MSG_UNICODE + i), kSaveTexts[i]);
    // The button is a direct child of the dialog, so its position is already in the coordinates
    // the menu needs; adding its height opens the menu just below it.
    const int chosen = GetPopupMenuSelectionFromUser(
        menu, m_saveItemButton->GetPosition() + wxPoint(0, m_saveItemButton->GetSize().y));
    // Closing the menu without a choice gives wxID_NONE. Otherwise CommandIdOf turns the window id
    // back into the command that WindowIdOf was given.
    if (chosen != wxID_NONE) OnSaveItems(CommandIdOf(chosen));
}

void CDlgSearch::OnSaveItems(int command) {
    // A command outside the save range falls back to Msg Unicode.
    if (command < command::ID_ITEM_SAVE_MSG_UNICODE || command > command::ID_ITEM_SAVE_VCARD)
        command = command::ID_ITEM_SAVE_MSG_UNICODE;
    m_list->SaveSelectedItems(command);
}

void CDlgSearch::OnSaveAttachments() { m_list->SaveSelectedAttachments(); }

// Enter starts a search when idle and asks to stop one that runs. While paused, or stopped but not
// yet idle, it does nothing.
void CDlgSearch::OnOK() {
    if (GetStopValue() == STOP_FLAG_STOP && IsIdle())
        OnSearch();
    else if (GetStopValue() == STOP_FLAG_RUN)
        OnStop();
}

// Closes only when idle. During a run it raises the stop question instead, and the dialog stays
// open whatever the answer; while paused or still ending, the request has no effect.
void CDlgSearch::OnCancel() {
    if (IsIdle()) {
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            Hide();
    } else if (GetStopValue() == STOP_FLAG_RUN) {
        OnStop();
    }
}

// The flag changes in this dialog's commands go through here, so that m_stopLock is held for each.
void CDlgSearch::SetStopValue(int value) {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stop.SetStopFlag(value);
}

// With 3 found and a total of 120 this reads: Found Items "3" of "120" Total Items.
std::wstring CDlgSearch::FormatFoundText(int found) const {
    return L"Found Items \"" + std::to_wstring(found) + L"\" of \"" + std::to_wstring(m_totalCount) +
           L"\" Total Items";
}

// The condition covers both tests: filtered or idle uses the rows in the list, an unfiltered run
// uses m_foundCount. With 40 found and a filter leaving 12 rows, the answer is 12.
int CDlgSearch::ShownHits() const {
    return m_list->IsFiltered() || IsIdle() ? m_list->RowCount() : m_foundCount;
}

std::wstring CDlgSearch::FormatResultText() const {
    return L"Search Result = \"" + std::to_wstring(ShownHits()) + L"\"";
}

// Gives 0 as long as no test object exists.
int CDlgSearch::RecordsRead() const { return m_test ? m_test->RecordsRead() : 0; }

// Goes by the stop flag alone, so a paused run still counts as running.
void CDlgSearch::UpdateRunControls() {
    const bool idle = GetStopValue() == STOP_FLAG_STOP;
    m_stopButton->Enable(!idle);
    m_selectSubFoldersBox->Enable(idle);
    m_searchButton->Enable(idle);
    m_tree->Enable(idle);
    m_tabs->Enable(idle);
    // Undoes the Disable of DisableAllControls. The list window stays enabled during a run too;
    // SetEnabled is the separate switch that follows the idle state.
    m_list->Enable(true);
    m_list->SetEnabled(idle);
    EnableResultActions(idle);
}

void CDlgSearch::EnableResultActions(bool on) {
    // Without rows there is nothing to clear or save, so the buttons stay off even when idle.
    const bool enable = on && m_list->RowCount() > 0;
    m_clearButton->Enable(enable);
    m_saveAttachmentButton->Enable(enable);
    m_saveItemButton->Enable(enable);
}

// Locks the dialog once a stop is confirmed. UpdateRunControls sets the controls again but doesn't
// touch the close button, which has to be turned back on separately.
void CDlgSearch::DisableAllControls() {
    EnableCloseButton(false);
    m_stopButton->Disable();
    m_selectSubFoldersBox->Disable();
    m_searchButton->Disable();
    m_list->Disable();
    m_tabs->Disable();
    m_clearButton->Disable();
    m_saveItemButton->Disable();
    m_saveAttachmentButton->Disable();
}
