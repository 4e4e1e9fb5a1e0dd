// The main window's docking layout: the item list in the centre, the "Folder List" on the left and
// the "Item Preview" along the bottom. Whenever the window changes size, each pane keeps its
// minimum size and the preview its share of the height: about half at start, or the share a drag
// of its splitter left.
#pragma once

#include <wx/aui/aui.h>

class CPaneLayout : public wxAuiManager {
public:
    // The smallest sizes of the panes' windows, in pixels.
    static constexpr int kFolderMinWidth = 280;
    static constexpr int kListMinWidth = 300;
    static constexpr int kListMinHeight = 140;  // the folder list and the item list
    static constexpr int kPreviewMinHeight = 180;
    // The preview's share of the height below the ribbon at start.
    static constexpr double kPreviewStartShare = 0.5;

    CPaneLayout();
    // Adds the three panes to the managed window and lays them out.
    void AddPanes(wxWindow* items, wxWindow* folders, wxWindow* preview);
    // Sizes the docks for the managed window's size and lays the panes out again.
    void Arrange();
    double PreviewShare() const { return m_previewShare; }

private:
    void OnManagedSize(wxSizeEvent& event);
    void OnManagedMouseUp(wxMouseEvent& event);
    wxAuiDockInfo* DockAt(int direction);
    // The room a pane's caption and border take in a dock, besides the pane's window.
    int PaneFrame(bool withCaption) const;
    void FitDocks();

    double m_previewShare = kPreviewStartShare;
};
