// The save wizards' shared target controls.
#include "app/browse/wizards/FolderTargetPage.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/statbox.h>

#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/DateFolderControls.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/wizards/WizardSheet.h"
#include "platform/Paths.h"

// Builds the target folder and sub-folder controls that the save wizards share and moves their
// contents to and from the member fields. Derived pages add controls through two hooks and may
// extend ShowFields and TakeFields, which the code here calls virtually. Setup therefore runs in a
// fixed order: create all controls, the derived ones included, then fill the format list, show the
// fields and bring the date controls into line. OnWizardNext takes the fields a last time and
// checks the folder.
bool CFolderTargetPage::OnInitDialog() {
    // Taken once, so that the samples of different date formats show the same moment.
    m_openingTime = LocalTimeNow();
    auto* target = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Select Target");
    m_targetEdit = new wxTextCtrl(target->GetStaticBox(), 1061);
    auto* browse = new wxButton(target->GetStaticBox(), 1060, L"Browse...");
    target->Add(m_targetEdit, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    target->Add(browse, 0, wxALL, 4);

    auto* hierarchy = new wxStaticBoxSizer(wxVERTICAL, this, L"Create Folder Hierarchy");
    wxWindow* box = hierarchy->GetStaticBox();
    m_folderBox = new wxCheckBox(box, 1065, L"By Folder Name");
    m_dateBox = new wxCheckBox(box, 1066, L"By Message Date");
    m_dateFormats = new wxChoice(box, 1067);
    m_dateSample = new wxTextCtrl(box, 1068, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    hierarchy->Add(m_folderBox, 0, wxALL, 4);
    auto* dateRow = new wxBoxSizer(wxHORIZONTAL);
    dateRow->Add(m_dateBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    dateRow->Add(m_dateFormats, 0, wxRIGHT, 8);
    dateRow->Add(m_dateSample, 1);
    hierarchy->Add(dateRow, 0, wxEXPAND | wxALL, 4);
    AddHierarchyControls(*hierarchy);

    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(target, 0, wxEXPAND | wxBOTTOM, 8);
    // Called before ShowFields, so that a derived page's override finds its own controls already
    // made.
    AddOwnControls(*layout);
    layout->Add(hierarchy, 0, wxEXPAND);
    SetSizer(layout);

    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
    m_dateBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        OnByMessageDateClicked(*m_dateBox, *m_dateFormats, *m_dateSample);
    });
    m_dateFormats->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDateFormatChange(); });

    FillDateFormats(*m_dateFormats);
    ShowFields();
    // Setting the check box from code sends no event, so its click handler is called by hand to
    // match the date controls to the field.
    OnByMessageDateClicked(*m_dateBox, *m_dateFormats, *m_dateSample);
    OnDateFormatChange();
    return true;
}

bool CFolderTargetPage::OnSetActive() {
    if (Sheet()) Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

// The date format is not put back: the list keeps its own selection, and m_dateFormat is only read
// from it.
void CFolderTargetPage::ShowFields() {
    m_targetEdit->ChangeValue(m_targetFolder);
    m_folderBox->SetValue(m_byFolderName != 0);
    m_dateBox->SetValue(m_byMessageDate != 0);
}

void CFolderTargetPage::TakeFields() {
    m_targetFolder = m_targetEdit->GetValue().ToStdWstring();
    m_byFolderName = m_folderBox->GetValue() ? 1 : 0;
    m_byMessageDate = m_dateBox->GetValue() ? 1 : 0;
    // Empty when no format is selected.
    m_dateFormat = m_dateFormats->GetStringSelection().ToStdWstring();
}

void CFolderTargetPage::OnDateFormatChange() { ShowDateSample(*m_dateFormats, *m_dateSample, m_openingTime); }

void CFolderTargetPage::OnBrowse() {
    // Keeps what was typed, since ShowFields below writes the fields back over the controls; it
    // also lets the chooser start from the typed folder.
    TakeFields();
    wxDirDialog dialog(this, L"Please select the target folder", ChooserStartFolder(m_targetFolder));
    if (dialog.ShowModal() != wxID_OK) return;
    m_targetFolder = dialog.GetPath().ToStdWstring();
    ShowFields();
}

int CFolderTargetPage::OnWizardNext() {
    TakeFields();
    // Files go only below a folder the user named in full.
    if (platform::IsAbsolutePath(m_targetFolder)) return 0;
    ShowMessageBox(L"Please select the folder path to save file.", BoxKind::Information, {}, this);
    return -1;
}
