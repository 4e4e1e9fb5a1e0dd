#include "app/browse/stores/DlgAddPstFile.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/MessageBoxes.h"
#include "shared/FileHelpers.h"

namespace {

constexpr int kStoreEdit = 1043;
constexpr int kStoreBrowse = 1044;
constexpr int kTempEdit = 1046;
constexpr int kTempBrowse = 1047;
constexpr int kAdvancedCheck = 1095;

// The refusal for a store path that was typed or pasted, checked as the chooser checks a chosen
// one: an existing regular file that can be read; empty when the path is good.
std::wstring StorePathRefusal(const std::wstring& path) {
    if (!wxFileName::FileExists(path)) return L"\"" + path + L"\" is not a file. Please select the PST file";
    if (!wxFileName::IsFileReadable(path))
        return L"\"" + path + L"\" can not be read. Please select the PST file";
    return {};
}

}  // namespace

CDlgAddPstFile::CDlgAddPstFile(wxWindow* parent)
    : wxDialog(parent, 160, L"Add PST File"), m_tempFolder(GetTempFolder()) {
    auto* grid = new wxFlexGridSizer(3, 6, 6);
    grid->AddGrowableCol(1);
    const auto addRow = [this, grid](int labelId, const wchar_t* label, wxTextCtrl*& edit, int editId,
                                     int browseId, long style) {
        grid->Add(new wxStaticText(this, labelId, label), 0, wxALIGN_CENTER_VERTICAL);
        edit = new wxTextCtrl(this, editId, wxString(), wxDefaultPosition, wxSize(380, -1), style);
        grid->Add(edit, 1, wxEXPAND);
        grid->Add(new wxButton(this, browseId, L"Browse"), 0);
    };
    // A store path may be typed or pasted as well as chosen.
    addRow(1042, L"Select PST File", m_storeEdit, kStoreEdit, kStoreBrowse, 0);
    addRow(1045, L"Temp Path", m_tempEdit, kTempEdit, kTempBrowse, wxTE_READONLY);
    m_advancedCheck = new wxCheckBox(this, kAdvancedCheck, L"Advanced Mode");

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL | wxEXPAND, 12);
    column->Add(m_advancedCheck, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 12);
    SetSizerAndFit(column);
    CentreOnParent();

    Bind(wxEVT_BUTTON, &CDlgAddPstFile::OnBrowseStore, this, kStoreBrowse);
    Bind(wxEVT_BUTTON, &CDlgAddPstFile::OnBrowseTempFolder, this, kTempBrowse);
    Bind(wxEVT_BUTTON, &CDlgAddPstFile::OnOk, this, wxID_OK);
    ShowFields();
}

void CDlgAddPstFile::ShowFields() {
    m_storeEdit->ChangeValue(m_storePath);
    m_tempEdit->ChangeValue(m_tempFolder);
    m_advancedCheck->SetValue(m_advancedMode);
}

void CDlgAddPstFile::TakeFields() {
    m_storePath = m_storeEdit->GetValue().ToStdWstring();
    m_tempFolder = m_tempEdit->GetValue().ToStdWstring();
    m_advancedMode = m_advancedCheck->GetValue();
}

void CDlgAddPstFile::OnBrowseStore(wxCommandEvent&) {
    TakeFields();
    // File names are case-sensitive here: each filter takes the extension in either case.
    // It opens in the folder of the path in the field, else the home folder.
    wxFileDialog chooser(this, wxFileSelectorPromptStr,
                         ChooserStartFolder(wxFileName(m_storePath).GetPath().ToStdWstring()), wxString(),
                         kStoreFileFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return;
    m_storePath = chooser.GetPath().ToStdWstring();
    ShowFields();
}

void CDlgAddPstFile::OnBrowseTempFolder(wxCommandEvent&) {
    // The fields first, so that a ticked "Advanced Mode" survives the browse.
    TakeFields();
    if (ChooseTargetFolder(this, m_tempFolder)) ShowFields();
}

void CDlgAddPstFile::OnOk(wxCommandEvent&) {
    TakeFields();
    if (m_storePath.empty()) {
        ShowMessageBox(L"Please select the PST file", BoxKind::Information, {}, this);
        return;
    }
    if (m_tempFolder.empty()) {
        ShowMessageBox(L"Please Select the Temp Path.", BoxKind::Information, {}, this);
        return;
    }
    if (const std::wstring refusal = StorePathRefusal(m_storePath); !refusal.empty()) {
        ShowMessageBox(refusal, BoxKind::Information, {}, this);
        return;
    }
    EndModal(wxID_OK);
}
