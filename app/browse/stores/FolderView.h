// The "Folder List" pane: the folder tree covering the whole pane, with the folder images.
#pragma once

#include <wx/imaglist.h>
#include <wx/panel.h>

#include <memory>

class CBrowseHost;
class CSCFoldersTree;

class CSCFolderView : public wxPanel {
public:
    CSCFolderView(wxWindow* parent, CBrowseHost* frame);
    CSCFoldersTree* Tree() const { return m_tree; }

private:
    CSCFoldersTree* m_tree;
};
