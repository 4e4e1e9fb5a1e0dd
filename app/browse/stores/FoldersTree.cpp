/*
 * Keeps a tree of stores and folders that is filled from two sides: the program appends the store
 * nodes, and messages to a window handle insert and change items. Both sides record a new item's
 * id in one set of live items, and the delete event takes it out again, so a handle is looked up
 * there before it is used. A selection change makes the frame load the item list. The context menu
 * is built for each showing, enabled according to the selection, and the chosen command goes
 * through one switch to the frame.
 */
#include "app/browse/stores/FoldersTree.h"

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/CommandAvailability.h"
#include "app/browse/controls/CommandIds.h"
#include "app/export/ExchangeTarget.h"
#include "app/model/CommandTable.h"

namespace {

// The item data the library gives its items.
class ItemData : public wxTreeItemData {
public:
    explicit ItemData(std::int64_t value) : m_value(value) {}
    std::int64_t Value() const { return m_value; }

private:
    std::int64_t m_value;
};

struct MenuEntry {
    int id;  // 0: a separator
    const wchar_t* text;
};

// Ids are stored as window ids, so whoever reads one back from an item must convert it with
// CommandIdOf. The menu is a plain new object: the caller owns it until it is appended as a
// sub-menu.
wxMenu* BuildMenu(std::initializer_list<MenuEntry> entries) {
    auto* menu = new wxMenu;
    for (const MenuEntry& entry : entries) {
        if (entry.id == 0) {
            menu->AppendSeparator();
        } else {
            menu->Append(WindowIdOf(entry.id), entry.text);
        }
    }
    return menu;
}

}  // namespace

CSCFoldersTree::CSCFoldersTree(wxWindow* parent, CBrowseHost* frame)
    : wxTreeCtrl(parent, 1, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE),
      m_frame(frame) {
    // The root is never put into m_liveItems, so ItemOf can't return it and no message can change
    // it.
    m_root = AddRoot(wxString());
    Bind(wxEVT_TREE_SEL_CHANGED, &CSCFoldersTree::OnSelectionChanged, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CSCFoldersTree::OnDeleteItem, this);
    Bind(wxEVT_LEFT_UP, &CSCFoldersTree::OnClick, this);
    Bind(wxEVT_CONTEXT_MENU, &CSCFoldersTree::OnContextMenu, this);
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        return Procedure(message, wparam, lparam);
    });
}

CSCFoldersTree::~CSCFoldersTree() {
    // No message of the library reaches the tree once its destruction has begun.
    m_window.Destroy();
}

// The hidden root answers as Null, the same value that InsertSorted takes to mean the top level,
// so the root's real id does not get out through a handle.
platform::TreeItemHandle CSCFoldersTree::HandleOf(const wxTreeItemId& item) const {
    if (!item.IsOk() || item == m_root) return platform::TreeItemHandle::Null;
    return static_cast<platform::TreeItemHandle>(reinterpret_cast<std::uintptr_t>(item.GetID()));
}

wxTreeItemId CSCFoldersTree::ItemOf(platform::TreeItemHandle handle) const {
    void* id = reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
    // The set is searched by the bare pointer value, before a tree call could follow the pointer
    // to an item that has been deleted.
    if (id == nullptr || m_liveItems.count(id) == 0) return wxTreeItemId();
    return wxTreeItemId(id);
}

wxTreeItemId CSCFoldersTree::InsertStoreNode(const std::wstring& storePath) {
    const wxTreeItemId item = AppendItem(m_root, storePath, 0, 0);
    // Without this entry ItemOf would refuse the store's handle, and InsertSorted could not put
    // folders below the store.
    m_liveItems.insert(item.GetID());
    return item;
}

std::vector<wxTreeItemId> CSCFoldersTree::TopLevelNodes() const {
    std::vector<wxTreeItemId> nodes;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(m_root, cookie); child.IsOk();
         child = GetNextChild(m_root, cookie)) {
        nodes.push_back(child);
    }
    return nodes;
}

bool CSCFoldersTree::IsTopLevel(const wxTreeItemId& item) const {
    return item.IsOk() && item != m_root && GetItemParent(item) == m_root;
}

// Climbs from parent to parent until the next one up is the hidden root: for root > store > Inbox
// > Old, the item Old gives store, and store gives itself. The root is turned away first, because
// the climb from it would never meet a top-level node.
wxTreeItemId CSCFoldersTree::TopLevelNodeOf(wxTreeItemId item) const {
    if (!item.IsOk() || item == m_root) return wxTreeItemId();
    while (!IsTopLevel(item)) item = GetItemParent(item);
    return item;
}

std::wstring CSCFoldersTree::TextOf(const wxTreeItemId& item) const {
    return item.IsOk() ? GetItemText(item).ToStdWstring() : std::wstring();
}

wxTreeItemId CSCFoldersTree::SelectedNode() const {
    const wxTreeItemId selected = GetSelection();
    // With the root hidden, a selection equal to it means that no visible node is selected, so it
    // is reported as an invalid id.
    return selected == m_root ? wxTreeItemId() : selected;
}

// Passing the hidden root does not fall back to the selection: it is a valid id without a store
// node, so the result is empty.
std::wstring CSCFoldersTree::GetStorePath(wxTreeItemId item) const {
    if (!item.IsOk()) item = SelectedNode();
    return TextOf(TopLevelNodeOf(item));
}

void CSCFoldersTree::DeleteStoreNode(wxTreeItemId item) {
    // A caller holding the result of a lookup must check it first: an invalid id here empties the
    // whole tree, while the root's id deletes nothing.
    if (!item.IsOk()) {
        DeleteChildren(m_root);
        return;
    }
    const wxTreeItemId node = TopLevelNodeOf(item);
    if (node.IsOk()) Delete(node);
}

std::int64_t CSCFoldersTree::LibraryItemData(const wxTreeItemId& item) const {
    // The cast gives null both for an item without data and for data of another class, so the
    // result is 0 in either case. A stored 0 can't be told apart from these.
    const auto* data = item.IsOk() ? dynamic_cast<const ItemData*>(GetItemData(item)) : nullptr;
    return data != nullptr ? data->Value() : 0;
}

void CSCFoldersTree::ReloadSelectedFolder() {
    const wxTreeItemId selected = SelectedNode();
    if (selected.IsOk() && m_frame != nullptr) m_frame->LoadItemList(selected, TextOf(selected));
}

// Takes command ids, not the window ids found in the menu. The id 0 of a dismissed menu matches no
// case and falls through the default without effect.
void CSCFoldersTree::RunMenuCommand(int id) {
    if (m_frame == nullptr) return;
    switch (id) {
        case command::ID_TREE_ADD_PST:
            m_frame->OnAddPstFile();
            break;
        case command::ID_TREE_CLOSE_PST:
            m_frame->OnClosePstFile();
            break;
        case command::ID_REFRESH:
            ReloadSelectedFolder();
            break;
        case command::ID_EXPORT_OUTLOOK_PST:
            OpenExportToPstWizard();
            break;
        case command::ID_LIVE_EXCHANGE_MAILBOX:
            OpenExportToLiveMailboxWizard();
            break;
        case command::ID_LIVE_EXCHANGE_PUBLIC_FOLDER:
            OpenExportToLivePublicFolderWizard();
            break;
        case command::ID_LIVE_EXCHANGE_ARCHIVE:
            OpenExportToLiveArchiveWizard();
            break;
        case command::ID_OFFICE365_MAILBOX:
            OpenExportToOffice365Wizard(EXPORT_O365_MAILBOX);
            break;
        case command::ID_OFFICE365_PUBLIC_FOLDER:
            OpenExportToOffice365Wizard(EXPORT_O365_PUBLIC_FOLDER);
            break;
        case command::ID_OFFICE365_ARCHIVE:
            OpenExportToOffice365Wizard(EXPORT_O365_ARCHIVE);
            break;
        case command::ID_FOLDER_SAVE_ATTACHMENT:
            OpenSaveAttachmentsWizard();
            break;
        case command::ID_SEARCH:
            OpenSearch();
            break;
        default:
            // The save formats are accepted as one unbroken range of ids, and the id itself is
            // passed on as the choice of format. A new format must lie inside the range to get
            // here.
            if (id == command::ID_FOLDER_SAVE_ITEM ||
                (id >= command::ID_FOLDER_SAVE_MSG_UNICODE && id <= command::ID_FOLDER_SAVE_VCARD))
                OpenSaveItemsWizard(id);
            // The wizards and the search: each needs a selected node, and opens once it exists.
            break;
    }
}

void CSCFoldersTree::OpenSaveItemsWizard(int id) {
    // The selection is tested here as well as by the greyed menu entries, because these methods
    // can also be called without the menu.
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunSaveItemsWizard(id);
}

void CSCFoldersTree::OpenSearch() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunSearch();
}

void CSCFoldersTree::OpenSaveAttachmentsWizard() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunSaveAttachmentsWizard();
}

void CSCFoldersTree::OpenExportToPstWizard() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunExportToPstWizard();
}

void CSCFoldersTree::OpenExportToLiveMailboxWizard() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunLiveExportWizard(L"Export In Live Exchange", EXPORT_LIVE_MAILBOX);
}

void CSCFoldersTree::OpenExportToLivePublicFolderWizard() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    // The caption is cut short as it stands.
    m_frame->RunLiveExportWizard(L"Export In Live Exchange Public Folde", EXPORT_LIVE_PUBLIC_FOLDER);
}

void CSCFoldersTree::OpenExportToLiveArchiveWizard() {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    m_frame->RunLiveExportWizard(L"Export In Live Exchange Archive", EXPORT_LIVE_ARCHIVE);
}

void CSCFoldersTree::OpenExportToOffice365Wizard(int mode) {
    if (!HasSelectedNode() || m_frame == nullptr) return;
    // Mailbox, public folders and archive share this caption; the mode alone tells them apart.
    m_frame->RunLiveExportWizard(L"Export In Office365", mode);
}

// The caller owns the returned menu. EnableMenuItems finds the entries by position, so adding,
// removing or moving one here means changing the position lists there too.
wxMenu* CSCFoldersTree::BuildContextMenu() const {
    using namespace command;
    wxMenu* menu = BuildMenu({{ID_TREE_ADD_PST, L"Add Pst"},
                              {ID_TREE_CLOSE_PST, L"Close Pst"},
                              {ID_REFRESH, L"Refresh"},
                              {0, nullptr},
                              {ID_SEARCH, L"Search"},
                              {0, nullptr}});
    // The entries between the first and the last format are numbered by offset, +1 to +6, and must
    // stay in step with the id range tested in RunMenuCommand.
    menu->AppendSubMenu(BuildMenu({{ID_FOLDER_SAVE_MSG_UNICODE, L"Msg Unicode"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 1, L"Msg"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 2, L"Eml"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 3, L"HTML"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 4, L"Rtf"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 5, L"Cal"},
                                   {ID_FOLDER_SAVE_MSG_UNICODE + 6, L"VCal"},
                                   {ID_FOLDER_SAVE_VCARD, L"VCard"}}),
                        L"Save Item");
    menu->Append(WindowIdOf(ID_FOLDER_SAVE_ATTACHMENT), L"Save Attachment");
    menu->AppendSeparator();
    menu->AppendSubMenu(BuildMenu({{ID_EXPORT_OUTLOOK_PST, L"Outlook PST"},
                                   {0, nullptr},
                                   {ID_LIVE_EXCHANGE_MAILBOX, L"Live Exchange Mailbox"},
                                   {ID_LIVE_EXCHANGE_PUBLIC_FOLDER, L"Live Exchange Public Folder"},
                                   {ID_LIVE_EXCHANGE_ARCHIVE, L"Live Exchange Archive"},
                                   {0, nullptr},
                                   {ID_OFFICE365_MAILBOX, L"Office 365 Mailbox"},
                                   {ID_OFFICE365_PUBLIC_FOLDER, L"Office 365 Public Folder"},
                                   {ID_OFFICE365_ARCHIVE, L"Office 365 Archive"}}),
                        L"Export");
    // The state is fixed at this moment; a menu kept over a change of selection would show the old
    // one.
    EnableMenuItems(*menu, HasSelectedNode());
    return menu;
}

// The menu must have the layout of BuildContextMenu: positions 6 and 9 have to exist, since their
// items are used without a test for null.
void CSCFoldersTree::EnableMenuItems(wxMenu& menu, bool enable) {
    // By position: the entries that act on the selected node; "Add Pst" and the two sub-menu
    // entries themselves stay enabled. A command that is not available yet stays grey.
    const auto set = [enable](wxMenu& in, std::initializer_list<std::size_t> positions) {
        for (const std::size_t position : positions) {
            wxMenuItem* item = in.FindItemByPosition(position);
            if (item != nullptr) item->Enable(enable && IsCommandAvailable(CommandIdOf(item->GetId())));
        }
    };
    set(menu, {1, 2, 4, 7});
    if (wxMenu* save = menu.FindItemByPosition(6)->GetSubMenu()) set(*save, {0, 1, 2, 3, 4, 5, 6, 7});
    if (wxMenu* exportMenu = menu.FindItemByPosition(9)->GetSubMenu())
        set(*exportMenu, {0, 2, 3, 4, 6, 7, 8});
}

void CSCFoldersTree::ShowContextMenu() {
    // The right click does not select: every command acts on the node that is selected.
    std::unique_ptr<wxMenu> menu(BuildContextMenu());
    // The call returns when the menu is closed and gives the chosen window id, so the menu can be
    // freed on return. The command runs after that, from a plain id.
    const int chosen = GetPopupMenuSelectionFromUser(*menu);
    RunMenuCommand(chosen == wxID_NONE ? 0 : CommandIdOf(chosen));
}

// Serves the window messages of the tree. The insert message carries a pointer to its request in
// lparam; the others carry the item handle in wparam. A handle that is not live changes nothing
// and gives 0, as does an unknown message.
platform::LResult CSCFoldersTree::Procedure(platform::MessageId message, platform::WParam wparam,
                                            platform::LParam lparam) {
    const auto itemArg = [this, wparam] { return ItemOf(static_cast<platform::TreeItemHandle>(wparam)); };
    switch (message) {
        case platform::kTreeInsertSortedMessage: {
            const auto* request = reinterpret_cast<const platform::TreeInsertRequest*>(lparam);
            return request != nullptr ? static_cast<platform::LResult>(InsertSorted(*request)) : 0;
        }
        case platform::kTreeSetItemDataMessage:
            if (const wxTreeItemId item = itemArg(); item.IsOk()) {
                // SetItemData does not free the data it replaces, so a second message for the same
                // item would leak the first object without this delete.
                delete GetItemData(item);
                SetItemData(item, new ItemData(lparam));
            }
            return 0;
        case platform::kTreeSetBoldMessage:
            if (const wxTreeItemId item = itemArg(); item.IsOk()) SetItemBold(item, lparam != 0);
            return 0;
        case platform::kTreeGetParentMessage: {
            const wxTreeItemId item = itemArg();
            // For a store node the parent is the hidden root, which HandleOf turns into Null, so a
            // walk upwards ends there with 0.
            return item.IsOk() ? static_cast<platform::LResult>(HandleOf(GetItemParent(item))) : 0;
        }
        case platform::kTreeExpandMessage:
            // An item without children is left alone and the request is not remembered, so
            // children have to be inserted before the expand message is sent.
            if (const wxTreeItemId item = itemArg(); item.IsOk() && ItemHasChildren(item)) Expand(item);
            return 0;
        default:
            return 0;
    }
}

// Gives the new item's handle, or Null when a parent was named but is no longer live. A Null
// parent in the request means the top level, and a null text becomes an empty one.
platform::TreeItemHandle CSCFoldersTree::InsertSorted(const platform::TreeInsertRequest& request) {
    wxTreeItemId parent = m_root;
    if (request.parent != platform::TreeItemHandle::Null) {
        parent = ItemOf(request.parent);
        if (!parent.IsOk()) return platform::TreeItemHandle::Null;
    }
    const std::wstring text = request.text != nullptr ? std::wstring(request.text) : std::wstring();
    // After every sibling whose text does not sort after the new one.
    std::size_t before = 0;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie)) {
        // Stopping at the first larger text relies on the siblings being in order already. Equal
        // texts are passed over: with siblings A, B, C and a new B, the loop passes A and B and
        // stops at C with before at 2, so the new B lands behind the old one.
        if (platform::CompareTreeTexts(TextOf(child), text) > 0) break;
        ++before;
    }
    const wxTreeItemId item = InsertItem(parent, before, text, request.image, request.selectedImage);
    // Recorded before the handle is returned, so that the library can use it at once as a parent
    // or in another message.
    m_liveItems.insert(item.GetID());
    return HandleOf(item);
}

void CSCFoldersTree::OnSelectionChanged(wxTreeEvent& event) {
    event.Skip();
    ReloadSelectedFolder();
}

void CSCFoldersTree::OnDeleteItem(wxTreeEvent& event) {
    // From here on ItemOf answers an invalid id for this item's handle, even if the library still
    // holds it.
    m_liveItems.erase(event.GetItem().GetID());
    event.Skip();
}

void CSCFoldersTree::OnClick(wxMouseEvent& event) {
    if (m_frame != nullptr) m_frame->ActivateCategory(1);
    // Skipping lets the tree's own handling of the mouse button go on after the frame has switched
    // category.
    event.Skip();
}

void CSCFoldersTree::OnContextMenu(wxContextMenuEvent&) {
    // Shown once the click is over, as the message the right click posts.
    CallAfter([this] { ShowContextMenu(); });
}
