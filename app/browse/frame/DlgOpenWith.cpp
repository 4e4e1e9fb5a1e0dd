/*
 * Lets the user pick one of the given programs and opens the file with it. The list box is filled
 * in the order of m_programs, so the selected index is also the index of the program to start. The
 * OK button and a double click both end in OnOk, which closes the dialog only once the file was
 * opened; after a failure the error is shown and another program can be chosen.
 */
#include "app/browse/frame/DlgOpenWith.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/browse/controls/MessageBoxes.h"

namespace {

constexpr int kListWidth = 380;
constexpr int kListHeight = 220;

// The file's name as one line of text (the name comes from a message and may hold anything).
wxString ShownName(const std::wstring& path) {
    // Each control character becomes one blank, so a name holding a line break stays on one line.
    std::wstring name = wxFileName(path).GetFullName().ToStdWstring();
    std::replace_if(
        name.begin(), name.end(), [](wchar_t c) { return c < L' ' || c == 0x7F; }, L' ');
    return name;
}

}  // namespace

CDlgOpenWith::CDlgOpenWith(wxWindow* parent, const std::wstring& path,
                           std::vector<platform::ProgramChoice> programs)
    : wxDialog(parent, wxID_ANY, L"Open With"), m_path(path), m_programs(std::move(programs)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, L"Choose the program you want to use to open this file:"), 0,
                wxLEFT | wxRIGHT | wxTOP, 10);
    // The name is shown as it stands: no mnemonics, cut in the middle when it is too long.
    auto* name = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(kListWidth, -1),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    // Set after construction because SetLabelText escapes ampersands, whereas the constructor's
    // label would take the one in "R&D.txt" as a mnemonic.
    name->SetLabelText(L"File: " + ShownName(path));
    column->Add(name, 0, wxALL, 10);

    m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(kListWidth, kListHeight));
    // Reads the member: the parameter was already moved from in the initialiser list.
    for (const platform::ProgramChoice& program : m_programs) m_list->Append(program.name);
    if (!m_programs.empty()) m_list->SetSelection(0);
    column->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(column);
    CentreOnParent();

    // OnOk doesn't skip the event, so the dialog's own handling of OK, which would close it at
    // once, doesn't run.
    Bind(wxEVT_BUTTON, &CDlgOpenWith::OnOk, this, wxID_OK);
    Bind(wxEVT_UPDATE_UI, &CDlgOpenWith::OnUpdateOk, this, wxID_OK);
    m_list->Bind(wxEVT_LISTBOX_DCLICK, &CDlgOpenWith::OnDoubleClick, this);
}

void CDlgOpenWith::OnOk(wxCommandEvent&) {
    const int selected = m_list->GetSelection();
    // Guards the index used below; with an empty list nothing is selected and the dialog just
    // stays open.
    if (selected == wxNOT_FOUND || static_cast<std::size_t>(selected) >= m_programs.size()) return;
    std::wstring errorText;
    if (platform::OpenWithProgram(m_programs[selected].id, m_path, errorText)) {
        EndModal(wxID_OK);
        return;
    }
    ShowMessageBox(errorText, BoxKind::Error, {}, this);
}

void CDlgOpenWith::OnDoubleClick(wxCommandEvent& event) { OnOk(event); }

void CDlgOpenWith::OnUpdateOk(wxUpdateUIEvent& event) { event.Enable(m_list->GetSelection() != wxNOT_FOUND); }
