// The first page of the save and export wizards: the check-box copy of the selected store's
// folder branch, in which the user ticks the folders to process, and the check box that decides
// whether a tick reaches the sub-folders. Going on needs at least one ticked folder.
#pragma once

#include <wx/checkbox.h>

#include "app/browse/wizards/SourceFolderTree.h"
#include "app/browse/wizards/WizardPage.h"

class CParserLibrary;

class CSourceFolderPage : public CWizardPage {
public:
    // Control ids.
    static constexpr int kTreeId = 1070;
    static constexpr int kSelectSubFoldersId = 1095;

    CSourceFolderPage() = default;

    // Builds the controls, takes the binder with the selected node's store made current and asks
    // for the tree's fill after the current event.
    bool OnInitDialog() override;
    // Next only; the check box shows the page's setting.
    bool OnSetActive() override;
    // Goes on when a folder is ticked; otherwise says what is missing and stays.
    int OnWizardNext() override;

    // Copies the main tree into the page's tree with the page's sub-folder setting.
    void OnFillTree();
    // "Is Select Sub Folders" was clicked: the setting turns over.
    void OnSelectSubFolders();

    bool IsSelectSubFolders() const { return m_selectSubFolders; }
    CSourceFolderTree* Tree() { return m_tree; }
    wxCheckBox* SelectSubFoldersBox() const { return m_selectSubFoldersBox; }
    CParserLibrary* Parser() const { return m_parser; }

private:
    void BuildControls();

    // Mirrors "Is Select Sub Folders".
    bool m_selectSubFolders = true;
    CParserLibrary* m_parser = nullptr;
    CSourceFolderTree* m_tree = nullptr;
    wxCheckBox* m_selectSubFoldersBox = nullptr;
};
