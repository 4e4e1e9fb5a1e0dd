/*
 * Fills a panel with one folder tree, which takes ownership of the folder image list and grows
 * with the panel.
 */
#include "app/browse/stores/FolderView.h"

#include <wx/sizer.h>

#include "app/browse/stores/FoldersTree.h"
#include "app/res/FolderImages.h"

CSCFolderView::CSCFolderView(wxWindow* parent, CBrowseHost* frame) : wxPanel(parent, wxID_ANY) {
    m_tree = new CSCFoldersTree(this, frame);
    m_tree->AssignImageList(CreateFolderImages());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tree, 1, wxEXPAND);
    SetSizer(sizer);
}
