// The snapshot save dialog: its controls, the folder browser and the checks of OK.
#include "app/browse/stores/DlgSaveSnapShot.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/MessageBoxes.h"
#include "platform/Text.h"

namespace {

constexpr int kStoreText = 1042;
constexpr int kBrowse = 1060;
constexpr int kTargetEdit = 1122;
constexpr int kNameEdit = 1123;

// The snapshot is written as <target>/<name>.qrsnp: a name with a folder separator, or one that
// names the folder itself or its parent, would not stay a file inside the target folder.
bool IsPlainFileName(const std::wstring& name) {
    return name.find(L'/') == std::wstring::npos && name != L"." && name != L"..";
}

}  // namespace

CDlgSaveSnapShot::CDlgSaveSnapShot(wxWindow* parent, const std::wstring& storePath)
    : wxDialog(parent, 225, L"Save Recovery Snapshots"), m_storePath(storePath) {
    // Store paths can be long: the text is cut in the middle rather than widening the box.
    m_storeText = new wxStaticText(this, kStoreText, L"PST File:", wxDefaultPosition, wxSize(480, -1),
                                   wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    auto* grid = new wxFlexGridSizer(3, 6, 6);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, L"Target:"), 0, wxALIGN_CENTER_VERTICAL);
    m_targetEdit =
        new wxTextCtrl(this, kTargetEdit, wxString(), wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
    grid->Add(m_targetEdit, 1, wxEXPAND);
    grid->Add(new wxButton(this, kBrowse, L"Browse"), 0);
    grid->Add(new wxStaticText(this, wxID_ANY, L"Snapshot Name:"), 0, wxALIGN_CENTER_VERTICAL);
    m_nameEdit = new wxTextCtrl(this, kNameEdit);
    grid->Add(m_nameEdit, 1, wxEXPAND);
    grid->AddSpacer(0);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_storeText, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    column->Add(grid, 0, wxALL | wxEXPAND, 12);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 12);
    SetSizerAndFit(column);
    CentreOnParent();

    Bind(wxEVT_BUTTON, &CDlgSaveSnapShot::OnBrowse, this, kBrowse);
    Bind(wxEVT_BUTTON, &CDlgSaveSnapShot::OnOk, this, wxID_OK);
    ShowFields();
}

void CDlgSaveSnapShot::ShowFields() {
    // The path is shown as it is ("&" is no mnemonic here).
    m_storeText->SetLabelText(m_storePath);
    m_targetEdit->ChangeValue(m_targetFolder);
    m_nameEdit->ChangeValue(m_snapshotName);
}

void CDlgSaveSnapShot::TakeFields() {
    m_targetFolder = m_targetEdit->GetValue().ToStdWstring();
    m_snapshotName = m_nameEdit->GetValue().ToStdWstring();
}

void CDlgSaveSnapShot::OnBrowse(wxCommandEvent&) {
    // The fields first, so that a typed name survives the browse.
    TakeFields();
    if (ChooseTargetFolder(this, m_targetFolder)) ShowFields();
}

void CDlgSaveSnapShot::OnOk(wxCommandEvent&) {
    TakeFields();
    m_targetFolder = platform::Trim(m_targetFolder);
    m_snapshotName = platform::Trim(m_snapshotName);
    ShowFields();
    if (m_targetFolder.empty()) {
        ShowMessageBox(L"Please select the Snapshot Folder Path", BoxKind::Information, {}, this);
        return;
    }
    if (m_snapshotName.empty()) {
        ShowMessageBox(L"Please select the Snapshot File Name", BoxKind::Information, {}, this);
        return;
    }
    if (!IsPlainFileName(m_snapshotName)) {
        ShowMessageBox(L"Please select a valid Snapshot File Name", BoxKind::Information, {}, this);
        return;
    }
    EndModal(wxID_OK);
}
