// The export-to-PST wizard's target page.
#include "app/browse/wizards/ExportTargetPage.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/valtext.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/stores/FoldersTree.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/browse/wizards/WizardSheet.h"
#include "platform/Files.h"

namespace {

// Builds the target page and turns its controls into the values the export run reads: PST path,
// store name, password, Unicode choice and size limit. The member fields sit in between:
// TakeFields reads the controls into them and ShowFields writes them back. The mode is not read
// from the radio buttons but kept in m_createNew by their handlers, and EnableForMode disables
// what the mode doesn't use. OnWizardNext works out m_pstPath and m_sizeLimit, so these hold a
// checked choice only once it has returned 0.
void ShowRefusal(const std::wstring& text, wxWindow* parent) {
    ShowMessageBox(text, BoxKind::Information, {}, parent);
}

// The open store (its path as the folder tree shows it) that is the same file as the path, under
// whatever name or link; empty when there is none.
std::wstring OpenStoreAt(const std::wstring& path) {
    const CBrowseHost* frame = FindMainFrame();
    const CSCFoldersTree* tree = frame ? frame->FolderTree() : nullptr;
    // Without a main window or folder tree no store counts as open.
    if (tree == nullptr) return {};
    for (const wxTreeItemId& node : tree->TopLevelNodes()) {
        const std::wstring store = tree->TextOf(node);
        if (platform::IsSameFile(path, store)) return store;
    }
    return {};
}

}  // namespace

// 0 can stand for a refusal because the smallest accepted limit is 100 MB, 104857600 bytes. Both
// units end at the same size: 50 GB and 51200 MB are 53687091200 bytes.
std::int64_t SplitSizeLimit(int value, bool gigabytes, std::wstring& refusal) {
    if (gigabytes) {
        // The product needs 64 bits: 2 GB is 2147483648, one more than a 32-bit int can hold.
        if (value >= 1 && value <= 50) return static_cast<std::int64_t>(value) * 0x40000000LL;
        refusal = L"PST file's size should be between \"1 GB\" to \"50 GB\".";
        return 0;
    }
    if (value >= 100 && value <= 51200) return static_cast<std::int64_t>(value) * 0x100000LL;
    refusal = L"PST file's size should be between \"100 MB\" to \"51200 MB\".";
    return 0;
}

bool CExportTargetPage::OnInitDialog() {
    // wxRB_GROUP opens the group and the next button joins it, so choosing one clears the other.
    m_existingRadio = new wxRadioButton(this, 1074, L"Export on Existing PST", wxDefaultPosition,
                                        wxDefaultSize, wxRB_GROUP);
    m_newRadio = new wxRadioButton(this, 1075, L"Export and Create New PST File");

    auto* existingBox = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Select PST File");
    m_existingEdit = new wxTextCtrl(existingBox->GetStaticBox(), 1043, wxString(), wxDefaultPosition,
                                    wxDefaultSize, wxTE_READONLY);
    m_browsePst = new wxButton(existingBox->GetStaticBox(), 1044, L"Browse...");
    existingBox->Add(m_existingEdit, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    existingBox->Add(m_browsePst, 0, wxALL, 4);

    auto* newBox = new wxStaticBoxSizer(wxVERTICAL, this, L"Create New PST");
    wxWindow* box = newBox->GetStaticBox();
    auto* grid = new wxFlexGridSizer(3, 4, 6);
    grid->AddGrowableCol(1);
    m_folderLabel = new wxStaticText(box, 1076, L"Folder:");
    // The folder may be typed or pasted as well as chosen.
    m_folderEdit = new wxTextCtrl(box, 1061);
    m_browseFolder = new wxButton(box, 1060, L"Browse...");
    m_fileNameLabel = new wxStaticText(box, 1045, L"File Name:");
    m_fileNameEdit = new wxTextCtrl(box, 1046);
    m_storeLabel = new wxStaticText(box, 1047, L"Store Name:");
    m_storeEdit = new wxTextCtrl(box, 1048);
    grid->Add(m_folderLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_folderEdit, 1, wxEXPAND);
    grid->Add(m_browseFolder);
    grid->Add(m_fileNameLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_fileNameEdit, 1, wxEXPAND);
    // The grid fills its three columns in order. Rows without a Browse button need this empty
    // cell, or the next label would move up into it.
    grid->AddSpacer(0);
    grid->Add(m_storeLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_storeEdit, 1, wxEXPAND);
    grid->AddSpacer(0);
    m_unicodeBox = new wxCheckBox(box, 1120, L"Create Uincode PST");
    m_passwordBox = new wxCheckBox(box, 1096, L"Is PST File Password");
    m_passwordEdit = new wxTextCtrl(box, 1069, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
    passwordRow->Add(m_passwordBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    passwordRow->Add(m_passwordEdit, 1);
    newBox->Add(grid, 0, wxEXPAND | wxALL, 4);
    newBox->Add(m_unicodeBox, 0, wxALL, 4);
    newBox->Add(passwordRow, 0, wxEXPAND | wxALL, 4);

    m_splitBox = new wxCheckBox(this, 1095, L"Split PST File Size After");
    m_sizeEdit = new wxTextCtrl(this, 1068, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                wxTextValidator(wxFILTER_DIGITS));
    m_sizeUnit = new wxChoice(this, 1087);
    // The order counts: OnWizardNext takes selection 1 as GB and anything else as MB.
    m_sizeUnit->Append(L"MB");
    m_sizeUnit->Append(L"GB");
    m_sizeUnit->SetSelection(0);
    auto* splitRow = new wxBoxSizer(wxHORIZONTAL);
    splitRow->Add(m_splitBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    splitRow->Add(m_sizeEdit, 0, wxRIGHT, 4);
    splitRow->Add(m_sizeUnit);

    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(m_existingRadio, 0, wxBOTTOM, 4);
    layout->Add(existingBox, 0, wxEXPAND | wxBOTTOM, 8);
    layout->Add(m_newRadio, 0, wxBOTTOM, 4);
    layout->Add(newBox, 0, wxEXPAND | wxBOTTOM, 8);
    layout->Add(splitRow, 0, wxEXPAND);
    SetSizer(layout);

    m_existingRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnExistingPst(); });
    m_newRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnNewPst(); });
    m_passwordBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnPasswordCheck(); });
    m_splitBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSplitCheck(); });
    m_browsePst->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowsePst(); });
    m_browseFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseFolder(); });

    // The proposed store name is the source store's own.
    if (Sheet()) {
        // Has to come before ShowFields, which puts the proposed name into its box.
        if (auto* source = dynamic_cast<CSourceFolderPage*>(Sheet()->GetPage(0)); source && source->Tree())
            m_storeName = source->Tree()->GetStoreRootName();
    }
    ShowFields();
    // Setting a radio button from code sends no event, so the handler is called directly to set
    // m_createNew and the enabled states. It touches nearly every control and so must follow their
    // creation.
    OnNewPst();
    m_newRadio->SetValue(true);
    return true;
}

bool CExportTargetPage::OnSetActive() {
    if (Sheet()) Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

// ChangeValue sends no text event, unlike SetValue. The size, its unit and the radio buttons are
// not written here, so they keep what the user entered.
void CExportTargetPage::ShowFields() {
    m_existingEdit->ChangeValue(m_existingPath);
    m_folderEdit->ChangeValue(m_folder);
    m_fileNameEdit->ChangeValue(m_fileName);
    m_storeEdit->ChangeValue(m_storeName);
    m_unicodeBox->SetValue(m_unicode != 0);
    m_passwordBox->SetValue(m_passwordOn != 0);
    m_passwordEdit->ChangeValue(m_password);
    m_splitBox->SetValue(m_split != 0);
}

// Leaves m_createNew alone, which the radio handlers keep, and the size unit, which OnWizardNext
// reads itself.
void CExportTargetPage::TakeFields() {
    m_existingPath = m_existingEdit->GetValue().ToStdWstring();
    m_folder = m_folderEdit->GetValue().ToStdWstring();
    m_fileName = m_fileNameEdit->GetValue().ToStdWstring();
    m_storeName = m_storeEdit->GetValue().ToStdWstring();
    m_unicode = m_unicodeBox->GetValue() ? 1 : 0;
    m_passwordOn = m_passwordBox->GetValue() ? 1 : 0;
    m_password = m_passwordEdit->GetValue().ToStdWstring();
    m_split = m_splitBox->GetValue() ? 1 : 0;
    long value = 0;
    // Text that is no number, or one too large for an int such as 5000000000, becomes -1. That
    // lies outside both size ranges, so SplitSizeLimit refuses it instead of getting a cut-off
    // number.
    m_sizeValue = m_sizeEdit->GetValue().ToLong(&value) && value >= 0 && value <= 0x7FFFFFFF
                      ? static_cast<int>(value)
                      : -1;
}

// Relies on m_passwordOn and m_split being current, which their check box handlers see to.
// Controls are only disabled, not emptied, so switching the mode back and forth loses no input.
void CExportTargetPage::EnableForMode(bool existing) {
    m_existingEdit->Enable(existing);
    m_browsePst->Enable(existing);
    const std::initializer_list<wxWindow*> newControls = {m_folderLabel,   m_folderEdit,   m_browseFolder,
                                                          m_fileNameLabel, m_fileNameEdit, m_storeLabel,
                                                          m_storeEdit,     m_unicodeBox,   m_passwordBox};
    for (wxWindow* control : newControls) control->Enable(!existing);
    // Kept out of the list above because it needs two conditions: a new PST and the password box
    // ticked.
    m_passwordEdit->Enable(!existing && m_passwordOn != 0);
    m_sizeEdit->Enable(m_split != 0);
    m_sizeUnit->Enable(m_split != 0);
}

void CExportTargetPage::OnExistingPst() {
    // From here on GetStoreName and GetPassword return empty texts, whatever the disabled boxes
    // still hold.
    m_createNew = 0;
    EnableForMode(true);
}

void CExportTargetPage::OnNewPst() {
    m_createNew = 1;
    EnableForMode(false);
}

void CExportTargetPage::OnPasswordCheck() {
    m_passwordOn = m_passwordBox->GetValue() ? 1 : 0;
    // No test of the mode is needed: the check box itself is disabled while an existing PST is
    // chosen.
    m_passwordEdit->Enable(m_passwordOn != 0);
}

void CExportTargetPage::OnSplitCheck() {
    m_split = m_splitBox->GetValue() ? 1 : 0;
    // The split applies to new and existing files alike, so the mode plays no part here.
    m_sizeEdit->Enable(m_split != 0);
    m_sizeUnit->Enable(m_split != 0);
}

void CExportTargetPage::OnBrowsePst() {
    wxFileDialog dialog(this, wxString(), wxString(), wxString(), L"PST files (*.pst)|*.pst;*.PST",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    // ShowFields rewrites nearly all controls from the fields. Without taking them first, a file
    // name typed since the last call would be replaced by the older field value. The chosen path
    // must be set after this, or the box's old text would overwrite it.
    TakeFields();
    m_existingPath = dialog.GetPath().ToStdWstring();
    ShowFields();
}

void CExportTargetPage::OnBrowseFolder() {
    // Taken before the dialog opens, because the chooser's start folder comes from what is typed
    // in the box now. After a cancel the controls are as they were.
    TakeFields();
    wxDirDialog dialog(this, L"Please select the target folder", ChooserStartFolder(m_folder));
    if (dialog.ShowModal() != wxID_OK) return;
    m_folder = dialog.GetPath().ToStdWstring();
    ShowFields();
}

// Returns 0 to let the wizard go on and -1 to stay on the page. The mode's required fields come
// first, then the check against the open stores, which needs the finished path, and last the split
// size.
int CExportTargetPage::OnWizardNext() {
    // An empty size becomes a visible 0. It matters only with the split on, where 0 is below both
    // ranges and is refused.
    if (m_sizeEdit->IsEmpty()) m_sizeEdit->ChangeValue(L"0");
    TakeFields();
    if (m_createNew) {
        std::wstring refusal;
        if (m_folder.empty())
            refusal = L"Please select the folder path to save file.";
        else if (m_fileName.empty())
            refusal = L"Please enter the PST flie name";
        else if (m_storeName.empty())
            refusal = L"Please enter the PST store name";
        else if (m_passwordOn && m_password.empty())
            refusal = L"Please enter the password to protect the PST file.";
        if (!refusal.empty()) {
            ShowRefusal(refusal, this);
            return -1;
        }
        // Folder /home/u and name backup give /home/u/backup.pst. The status page later cuts the
        // path at its last slash to get folder and file name back.
        m_pstPath = m_folder + L"/" + m_fileName + L".pst";
    } else {
        if (m_existingPath.empty()) {
            ShowRefusal(L"Please select a PST file.", this);
            return -1;
        }
        m_pstPath = m_existingPath;
    }
    // A store that is read is never written to.
    if (const std::wstring store = OpenStoreAt(m_pstPath); !store.empty()) {
        // Names both paths, since the chosen one may be a link or another name of the open store.
        ShowRefusal(L"\"" + m_pstPath + L"\" is the open store \"" + store +
                        L"\", and a store that is read is never written to. Please choose another PST file.",
                    this);
        return -1;
    }
    if (m_split) {
        std::wstring refusal;
        // With the split off this is skipped and m_sizeLimit may keep an earlier value; the status
        // page reads it only when m_split is set.
        m_sizeLimit = SplitSizeLimit(m_sizeValue, m_sizeUnit->GetSelection() == 1, refusal);
        if (m_sizeLimit == 0) {
            ShowRefusal(refusal, this);
            return -1;
        }
    }
    return 0;
}
