// The wizards' check-box copy of a store's folder branch: the copy itself (sorted, expanded, the
// selected node ticked), the check boxes as state images toggled by a click on the box or the
// space bar, the spreading of a tick to the nodes below, the choice checks, and the folder and
// class paths that name a ticked folder to the save and export runs.
#include "app/browse/wizards/SourceFolderTree.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

#include <vector>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/stores/FoldersTree.h"
#include "app/model/FolderPath.h"
#include "app/res/FolderImages.h"
#include "shared/ParserProtocol.h"

namespace {

constexpr int kCheckBoxSize = 16;

// A copy node's item data: the handle of the main-tree node it copies.
class LinkData : public wxTreeItemData {
public:
    explicit LinkData(platform::TreeItemHandle handle) : m_handle(handle) {}
    platform::TreeItemHandle Handle() const { return m_handle; }

private:
    platform::TreeItemHandle m_handle;
};

wxBitmap DrawCheckBox(wxWindow* window, bool checked) {
    wxBitmap bitmap(kCheckBoxSize, kCheckBoxSize);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(window->GetBackgroundColour()));
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, kCheckBoxSize - 2, kCheckBoxSize - 2),
                                         checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// The check boxes, in the order of the state indices (unchecked, checked).
wxImageList* CreateCheckBoxImages(wxWindow* window) {
    auto* images = new wxImageList(kCheckBoxSize, kCheckBoxSize, false, 2);
    images->Add(DrawCheckBox(window, false));
    images->Add(DrawCheckBox(window, true));
    return images;
}

}  // namespace

CBrowseHost* FindMainFrame() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* frame = dynamic_cast<CBrowseHost*>(window)) return frame;
    }
    return nullptr;
}

CSourceFolderTree::CSourceFolderTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN) {
    AssignStateImageList(CreateCheckBoxImages(this));
    Bind(wxEVT_TREE_STATE_IMAGE_CLICK, &CSourceFolderTree::OnStateImageClick, this);
    Bind(wxEVT_TREE_KEY_DOWN, &CSourceFolderTree::OnKeyDown, this);
}

void CSourceFolderTree::CopyFromMainTree() {
    CBrowseHost* frame = m_mainTree == nullptr || m_parser == nullptr ? FindMainFrame() : nullptr;
    if (m_mainTree == nullptr && frame != nullptr) m_mainTree = frame->FolderTree();
    if (m_mainTree == nullptr) return;
    if (m_parser == nullptr && frame != nullptr) m_parser = frame->GetParserForStore(L"");

    DeleteAllItems();
    ++m_fill;
    m_selectedNode = m_mainTree->SelectedNode();
    m_selectedCopy = wxTreeItemId();
    // Only the branch of the selected node's store is copied.
    const wxTreeItemId top = m_mainTree->TopLevelNodeOf(m_selectedNode);
    if (!top.IsOk()) return;

    AssignImageList(CreateFolderImages());
    const wxTreeItemId root = AddRoot(m_mainTree->GetItemText(top), m_mainTree->GetItemImage(top),
                                      m_mainTree->GetItemImage(top, wxTreeItemIcon_Selected),
                                      new LinkData(m_mainTree->HandleOf(top)));
    SetItemState(root, kUnchecked);
    if (top == m_selectedNode) m_selectedCopy = root;
    CopySubtree(top, root);

    if (m_selectedCopy.IsOk()) {
        SetChecked(m_selectedCopy, true);
        PostCheckSubtree(m_selectedCopy);
    }
    // Every node below the root was expanded as its children came; the root too.
    if (ItemHasChildren(root)) Expand(root);
    m_propagationOff = false;
    ScrollTo(root);
}

void CSourceFolderTree::CopySubtree(const wxTreeItemId& mainNode, const wxTreeItemId& copyNode) {
    if (m_mainTree == nullptr || !mainNode.IsOk() || !copyNode.IsOk()) return;
    // Depth first, each child followed by its own children; an explicit stack keeps a deep
    // hierarchy off the call stack.
    struct Frame {
        wxTreeItemId main;
        wxTreeItemId copy;
        wxTreeItemIdValue cookie;
        bool started;
    };
    std::vector<Frame> stack{{mainNode, copyNode, nullptr, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const wxTreeItemId child = frame.started ? m_mainTree->GetNextChild(frame.main, frame.cookie)
                                                 : m_mainTree->GetFirstChild(frame.main, frame.cookie);
        frame.started = true;
        if (!child.IsOk()) {
            stack.pop_back();
            continue;
        }
        const wxTreeItemId copy = CopyNode(child, frame.copy);
        Expand(frame.copy);
        stack.push_back({child, copy, nullptr, false});
    }
}

wxTreeItemId CSourceFolderTree::CopyNode(const wxTreeItemId& mainNode, const wxTreeItemId& copyParent) {
    const wxTreeItemId copy =
        InsertSorted(copyParent, m_mainTree->GetItemText(mainNode), m_mainTree->GetItemImage(mainNode),
                     m_mainTree->GetItemImage(mainNode, wxTreeItemIcon_Selected));
    if (mainNode == m_selectedNode) m_selectedCopy = copy;
    SetItemData(copy, new LinkData(m_mainTree->HandleOf(mainNode)));
    return copy;
}

wxTreeItemId CSourceFolderTree::InsertSorted(const wxTreeItemId& parent, const wxString& text, int image,
                                             int selectedImage) {
    // After every sibling whose text does not sort after the new one.
    const std::wstring key = text.ToStdWstring();
    std::size_t before = 0;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie)) {
        if (platform::CompareTreeTexts(GetItemText(child).ToStdWstring(), key) > 0) break;
        ++before;
    }
    const wxTreeItemId item = InsertItem(parent, before, text, image, selectedImage);
    SetItemState(item, kUnchecked);
    return item;
}

bool CSourceFolderTree::IsChecked(const wxTreeItemId& item) const {
    return item.IsOk() && GetItemState(item) == kChecked;
}

void CSourceFolderTree::SetChecked(const wxTreeItemId& item, bool checked) {
    if (item.IsOk()) SetItemState(item, checked ? kChecked : kUnchecked);
}

platform::TreeItemHandle CSourceFolderTree::LinkedHandle(const wxTreeItemId& item) const {
    const auto* link = item.IsOk() ? dynamic_cast<const LinkData*>(GetItemData(item)) : nullptr;
    return link != nullptr ? link->Handle() : platform::TreeItemHandle::Null;
}

std::int64_t CSourceFolderTree::LinkedItemData(const wxTreeItemId& item) const {
    const platform::TreeItemHandle handle = LinkedHandle(item);
    if (handle == platform::TreeItemHandle::Null) return 0;
    // Without a main tree the node's own item data is all there is.
    if (m_mainTree == nullptr) return static_cast<std::int64_t>(handle);
    const wxTreeItemId mainItem = m_mainTree->ItemOf(handle);
    return mainItem.IsOk() ? m_mainTree->LibraryItemData(mainItem) : 0;
}

bool CSourceFolderTree::HasCheckedBelow(const wxTreeItemId& item) const {
    // Iterative: a hostile store's hierarchy may be deep.
    std::vector<wxTreeItemId> pending{item};
    wxTreeItemIdValue cookie;
    while (!pending.empty()) {
        const wxTreeItemId at = pending.back();
        pending.pop_back();
        for (wxTreeItemId child = GetFirstChild(at, cookie); child.IsOk(); child = GetNextChild(at, cookie)) {
            if (IsChecked(child)) return true;
            pending.push_back(child);
        }
    }
    return false;
}

bool CSourceFolderTree::HasCheckedItem() const {
    const wxTreeItemId root = GetRootItem();
    return root.IsOk() && HasCheckedBelow(root);
}

bool CSourceFolderTree::HasCheckedFolder() const {
    const wxTreeItemId root = GetRootItem();
    if (!root.IsOk()) return false;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(root, cookie); child.IsOk(); child = GetNextChild(root, cookie)) {
        // A ticked store root directly below the root does not count; its folders do.
        if ((IsChecked(child) && IsFolderItem(child)) || HasCheckedBelow(child)) return true;
    }
    return false;
}

bool CSourceFolderTree::IsFolderItem(const wxTreeItemId& item) const {
    const std::int64_t kind = LinkedItemData(item);
    return kind == 0 || kind == TREE_ITEM_OTHER_FOLDERS || kind == TREE_ITEM_FOLDER;
}

std::wstring CSourceFolderTree::GetStoreRootName() const {
    const wxTreeItemId root = GetRootItem();
    if (!root.IsOk()) return {};
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(root, cookie); child.IsOk(); child = GetNextChild(root, cookie)) {
        if (LinkedItemData(child) == TREE_ITEM_STORE_ROOT) return GetItemText(child).ToStdWstring();
    }
    return {};
}

std::wstring CSourceFolderTree::GetFolderClass(int image) {
    // The folder images of the main tree stand for the folders' container classes; a folder's
    // items carry the class with "IPM." in place of "IPF.".
    switch (image) {
        case 1:
            return L"IPM.Appointment";
        case 4:
            return L"IPM.Journal";
        case 5:
            return L"IPM.StickyNote";
        case 8:
            return L"IPM.TASK";
        case 11:
            return L"IPM.CONTACT";
        default:
            return L"IPM.NOTE";
    }
}

std::wstring CSourceFolderTree::GetItemClass(const wxTreeItemId& item) const {
    return GetFolderClass(item.IsOk() ? GetItemImage(item, wxTreeItemIcon_Normal) : -1);
}

std::wstring CSourceFolderTree::GetFolderPath(const wxTreeItemId& item, std::wstring& classPath) const {
    classPath.clear();
    if (!item.IsOk() || LinkedItemData(item) == TREE_ITEM_STORE_ROOT) return {};
    std::wstring path = GetItemText(item).ToStdWstring();
    classPath = GetItemClass(item);
    for (wxTreeItemId parent = GetItemParent(item);
         parent.IsOk() && LinkedItemData(parent) != TREE_ITEM_STORE_ROOT; parent = GetItemParent(parent)) {
        path = GetItemText(parent).ToStdWstring() + std::wstring(FolderPathSeparator) + path;
        classPath = GetItemClass(parent) + std::wstring(FolderPathSeparator) + classPath;
    }
    return path;
}

void CSourceFolderTree::CheckSubtree(const wxTreeItemId& item) {
    if (!item.IsOk() || m_propagationOff) return;
    m_propagationOff = true;
    SetSubtreeState(item, IsChecked(item));
    m_propagationOff = false;
}

void CSourceFolderTree::SetSubtreeState(const wxTreeItemId& item, bool checked) {
    std::vector<wxTreeItemId> pending{item};
    wxTreeItemIdValue cookie;
    while (!pending.empty()) {
        const wxTreeItemId node = pending.back();
        pending.pop_back();
        for (wxTreeItemId child = GetFirstChild(node, cookie); child.IsOk();
             child = GetNextChild(node, cookie)) {
            SetChecked(child, checked);
            pending.push_back(child);
        }
    }
}

void CSourceFolderTree::PostCheckSubtree(const wxTreeItemId& item) {
    // A refill in between deletes the item: the request then lapses.
    CallAfter([this, item, fill = m_fill] {
        if (fill == m_fill) CheckSubtree(item);
    });
}

void CSourceFolderTree::OnStateImageClick(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) return;
    SetChecked(item, !IsChecked(item));
    if (!m_propagationOff) PostCheckSubtree(item);
}

void CSourceFolderTree::OnKeyDown(wxTreeEvent& event) {
    if (event.GetKeyCode() != WXK_SPACE) {
        event.Skip();
        return;
    }
    // The space bar acts as a click on the caret node's box.
    const wxTreeItemId item = GetFocusedItem();
    if (!item.IsOk()) return;
    SetChecked(item, !IsChecked(item));
    if (!m_propagationOff) PostCheckSubtree(item);
}
