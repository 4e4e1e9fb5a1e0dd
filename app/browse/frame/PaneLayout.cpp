#include "app/browse/frame/PaneLayout.h"

#include <algorithm>
#include <cmath>

CPaneLayout::CPaneLayout() {
    // Handlers bound here run before the manager's own, which they call themselves.
    Bind(wxEVT_SIZE, &CPaneLayout::OnManagedSize, this);
    Bind(wxEVT_LEFT_UP, &CPaneLayout::OnManagedMouseUp, this);
}

void CPaneLayout::AddPanes(wxWindow* items, wxWindow* folders, wxWindow* preview) {
    AddPane(items, wxAuiPaneInfo().Name("items").CenterPane().MinSize(kListMinWidth, kListMinHeight));
    AddPane(folders, wxAuiPaneInfo()
                         .Name("folders")
                         .Caption(L"Folder List")
                         .Left()
                         .BestSize(300, 200)
                         .MinSize(kFolderMinWidth, kListMinHeight)
                         .Gripper()
                         .CloseButton(false));
    AddPane(preview, wxAuiPaneInfo()
                         .Name("preview")
                         .Caption(L"Item Preview")
                         .Bottom()
                         .BestSize(300, 380)
                         .MinSize(200, kPreviewMinHeight)
                         .Gripper()
                         .CloseButton(false));
    Arrange();
}

void CPaneLayout::Arrange() {
    Update();
    FitDocks();
    Update();
}

wxAuiDockInfo* CPaneLayout::DockAt(int direction) {
    for (std::size_t i = 0; i < m_docks.GetCount(); ++i) {
        if (m_docks.Item(i).dock_direction == direction) return &m_docks.Item(i);
    }
    return nullptr;
}

int CPaneLayout::PaneFrame(bool withCaption) const {
    const int border = GetArtProvider()->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
    return 2 * border + (withCaption ? GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE) : 0);
}

void CPaneLayout::FitDocks() {
    wxWindow* managed = GetManagedWindow();
    if (managed == nullptr) return;
    const wxSize room = managed->GetClientSize();
    if (room.x <= 0 || room.y <= 0) return;
    const int sash = GetArtProvider()->GetMetric(wxAUI_DOCKART_SASH_SIZE);
    // The preview takes its share of the height, but no less than its minimum and never so much
    // that the folder list (below its caption) falls under its own.
    if (wxAuiDockInfo* bottom = DockAt(wxAUI_DOCK_BOTTOM)) {
        const int smallest = kPreviewMinHeight + PaneFrame(true);
        const int largest = room.y - sash - kListMinHeight - PaneFrame(true);
        const int wanted = static_cast<int>(std::lround(m_previewShare * room.y));
        bottom->size = std::max(10, std::min(std::max(wanted, smallest), largest));
    }
    // The folder list keeps its width between its minimum and what leaves the item list its own.
    if (wxAuiDockInfo* left = DockAt(wxAUI_DOCK_LEFT)) {
        const int gripper = GetArtProvider()->GetMetric(wxAUI_DOCKART_GRIPPER_SIZE);
        const int smallest = kFolderMinWidth + PaneFrame(false) + gripper;
        const int largest = room.x - sash - kListMinWidth;
        left->size = std::max(10, std::min(std::max(left->size, smallest), largest));
    }
}

void CPaneLayout::OnManagedSize(wxSizeEvent& event) {
    // The docks' sizes go into the layout when it is made again, not when it is only redone.
    FitDocks();
    Update();
    wxAuiManager::OnSize(event);
}

void CPaneLayout::OnManagedMouseUp(wxMouseEvent& event) {
    const bool resizing = m_action == actionResize;
    wxAuiManager::OnLeftUp(event);
    if (!resizing) return;
    // A dragged splitter sets the preview's share for the sizes to come, within the minimums.
    wxWindow* managed = GetManagedWindow();
    const wxAuiDockInfo* bottom = DockAt(wxAUI_DOCK_BOTTOM);
    const int height = managed != nullptr ? managed->GetClientSize().y : 0;
    if (bottom == nullptr || height <= 0) return;
    m_previewShare = static_cast<double>(bottom->size) / height;
    Arrange();
    m_previewShare = static_cast<double>(bottom->size) / height;
}
