/*
 * The grid itself holds the dialog's state: a row is checked when its first cell holds kChecked,
 * and clicks, the space key and SetChecked all change that cell. OnOk reads the cells back into
 * m_chosenPaths, so no separate list of checks has to be kept in step. The dialog closes with OK
 * only when at least one path is checked and the question is answered with yes.
 */
#include "app/browse/stores/DlgClosePst.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/browse/controls/MessageBoxes.h"

namespace {

// This is the text the bool renderer draws as a tick; an unchecked cell holds an empty string.
const wxString kChecked = L"1";
constexpr int kCheckColumn = 0;
constexpr int kPathColumn = 1;

}  // namespace

CDlgClosePst::CDlgClosePst(wxWindow* parent, const std::vector<std::wstring>& offeredPaths)
    : wxDialog(parent, 199, L"Close PST", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, L"Please check the PST file using check box"), 0, wxALL, 10);

    m_grid = new wxGrid(this, 1, wxDefaultPosition, wxSize(560, 220), wxBORDER_SIMPLE);
    m_grid->CreateGrid(0, 2, wxGrid::wxGridSelectRows);
    m_grid->HideRowLabels();
    m_grid->SetColLabelValue(kCheckColumn, wxString());
    m_grid->SetColLabelValue(kPathColumn, L"PST File Name");
    m_grid->SetColSize(kCheckColumn, 24);
    // The path column takes what the check column leaves of the initial width, less 4 pixels: 560
    // - 24 - 4 = 532.
    m_grid->SetColSize(kPathColumn, 560 - 24 - 4);
    m_grid->DisableDragRowSize();
    m_grid->EnableEditing(false);
    for (const std::wstring& path : offeredPaths) {
        // Skipped paths make row numbers differ from positions in offeredPaths, so OnOk takes each
        // path from its cell.
        if (path.empty()) continue;
        const int row = m_grid->GetNumberRows();
        m_grid->AppendRows(1);
        m_grid->SetCellRenderer(row, kCheckColumn, new wxGridCellBoolRenderer);
        m_grid->SetCellValue(row, kCheckColumn, wxString());
        m_grid->SetCellValue(row, kPathColumn, path);
    }
    column->Add(m_grid, 1, wxLEFT | wxRIGHT | wxEXPAND, 7);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(column);
    CentreOnParent();

    m_grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CDlgClosePst::OnCellClick, this);
    m_grid->GetGridWindow()->Bind(wxEVT_CHAR, &CDlgClosePst::OnKey, this);
    Bind(wxEVT_BUTTON, &CDlgClosePst::OnOk, this, wxID_OK);
}

void CDlgClosePst::SetChecked(int row, bool checked) {
    if (row < 0 || row >= m_grid->GetNumberRows()) return;
    m_grid->SetCellValue(row, kCheckColumn, checked ? kChecked : wxString());
}

void CDlgClosePst::Toggle(int row) {
    // The cursor row is -1 when the grid has no current cell, as in an empty grid; such a row is
    // ignored.
    if (row < 0 || row >= m_grid->GetNumberRows()) return;
    SetChecked(row, m_grid->GetCellValue(row, kCheckColumn) != kChecked);
}

void CDlgClosePst::OnCellClick(wxGridEvent& event) {
    if (event.GetCol() == kCheckColumn) Toggle(event.GetRow());
    // Skipping lets the grid still move its cursor and select the row, which the space key relies
    // on.
    event.Skip();
}

void CDlgClosePst::OnKey(wxKeyEvent& event) {
    // A blank toggles the check of the current row.
    if (event.GetKeyCode() == WXK_SPACE) {
        Toggle(m_grid->GetGridCursorRow());
        return;
    }
    event.Skip();
}

void CDlgClosePst::OnOk(wxCommandEvent&) {
    const wxString none = L"Please select at least one PST file.";
    if (m_grid->GetNumberRows() == 0) {
        ShowMessageBox(none.ToStdWstring(), BoxKind::Information, {}, this);
        return;
    }
    // An earlier OK answered with no has already filled the list, and its paths would otherwise
    // appear twice.
    m_chosenPaths.clear();
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        if (m_grid->GetCellValue(row, kCheckColumn) != kChecked) continue;
        const std::wstring path = m_grid->GetCellValue(row, kPathColumn).ToStdWstring();
        if (!path.empty()) m_chosenPaths.push_back(path);
    }
    if (m_chosenPaths.empty()) {
        ShowMessageBox(none.ToStdWstring(), BoxKind::Information, {}, this);
        return;
    }
    if (AskYesNo(L"Are you sure you want to close selected PST file?", this)) EndModal(wxID_OK);
}
