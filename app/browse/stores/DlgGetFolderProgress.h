// The progress dialog around the reading of a store's folders: the library fills the folder
// tree under the store's node from the worker thread, writing into this dialog's bar and status
// text through their window handles. During the page-by-page scan of the whole file the Cancel
// button reads "Skip", and a stop then ends only the scan.
#pragma once

#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "app/browse/stores/ParserProgressDialog.h"
#include "platform/TreeControl.h"

class CSCFoldersTree;

class CDlgGetFolderProgress : public CParserProgressDialog {
public:
    CDlgGetFolderProgress(wxWindow* parent, CParserLibrary* parser, CSCFoldersTree* tree,
                          wxTreeItemId storeNode);
    wxStaticText* StatusText() const { return m_status; }

protected:
    void Work() override;
    void OnParserProgress(platform::WParam code, platform::LParam value) override;
    void OnCancel() override;

private:
    CSCFoldersTree* m_tree;
    platform::WindowHandle m_treeWindow;
    platform::TreeItemHandle m_storeNode;
    wxStaticText* m_status = nullptr;
    std::unique_ptr<ProgressBarWindow> m_barWindow;
    std::unique_ptr<StatusTextWindow> m_statusWindow;
};
