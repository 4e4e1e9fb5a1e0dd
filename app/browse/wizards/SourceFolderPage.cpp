// The wizards' source folder page: its controls, the fill of its tree one event after the page
// was built, the sub-folder setting and the check that a folder is ticked before going on.
#include "app/browse/wizards/SourceFolderPage.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/wizards/WizardSheet.h"

bool CSourceFolderPage::OnInitDialog() {
    BuildControls();
    m_selectSubFoldersBox->SetValue(true);
    if (m_parser == nullptr) {
        if (CBrowseHost* frame = FindMainFrame()) m_parser = frame->GetParserForStore(L"");
    }
    m_tree->SetParser(m_parser);
    CallAfter([this] { OnFillTree(); });
    return true;
}

void CSourceFolderPage::BuildControls() {
    auto* label = new wxStaticText(this, wxID_ANY, L"Please select the folder from the folder list ");
    m_selectSubFoldersBox = new wxCheckBox(this, kSelectSubFoldersId, L"Is Select Sub Folders");
    m_tree = new CSourceFolderTree(this, kTreeId);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 10));
    sizer->Add(m_selectSubFoldersBox, wxSizerFlags().Border(wxALL, 10));
    // The tree takes the rest of the page.
    sizer->Add(m_tree, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    SetSizer(sizer);
    m_selectSubFoldersBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSelectSubFolders(); });
}

void CSourceFolderPage::OnFillTree() {
    if (m_tree == nullptr) return;
    m_tree->SetSelectSubFolders(m_selectSubFolders);
    m_tree->CopyFromMainTree();
}

bool CSourceFolderPage::OnSetActive() {
    if (Sheet() != nullptr) Sheet()->SetWizardButtons(PSWIZB_NEXT);
    if (m_selectSubFoldersBox != nullptr) m_selectSubFoldersBox->SetValue(m_selectSubFolders);
    return true;
}

void CSourceFolderPage::OnSelectSubFolders() {
    // The page, not the click, sets the box's state.
    m_selectSubFolders = !m_selectSubFolders;
    m_tree->SetSelectSubFolders(m_selectSubFolders);
    m_selectSubFoldersBox->SetValue(m_selectSubFolders);
}

int CSourceFolderPage::OnWizardNext() {
    if (m_tree != nullptr && m_tree->HasCheckedFolder()) {
        if (Sheet() != nullptr) Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        return 0;
    }
    // Only store roots ticked, or nothing at all.
    const bool storeRootOnly = m_tree != nullptr && m_tree->HasCheckedItem();
    ShowMessageBox(storeRootOnly
                       ? L"Please select at least one folder from folder list. you are selecting Store Name"
                       : L"Please select at least one folder from folder list.",
                   BoxKind::Information, {}, this);
    return -1;
}
