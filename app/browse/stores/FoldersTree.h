// The folder tree: one top-level node per open store (its text is the store's path, the key by
// which the program names the store to the parser library) with the store's folders below, which
// the library inserts itself. The library reaches the tree only through its window handle: its
// insert, item-data, bold, parent and expand messages run here on the GUI thread. Item handles
// are the tree's own item ids; a handle of an item that is gone answers as a null item.
#pragma once

#include <wx/menu.h>
#include <wx/treectrl.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "platform/TreeControl.h"

class CBrowseHost;

class CSCFoldersTree : public wxTreeCtrl {
public:
    CSCFoldersTree(wxWindow* parent, CBrowseHost* frame);
    ~CSCFoldersTree() override;

    platform::WindowHandle Handle() const { return m_window.Handle(); }
    platform::TreeItemHandle HandleOf(const wxTreeItemId& item) const;
    // The item of a handle; an invalid id when the item no longer exists.
    wxTreeItemId ItemOf(platform::TreeItemHandle handle) const;

    // Adds a store's node after the others, with the store's path as its text and image 0.
    wxTreeItemId InsertStoreNode(const std::wstring& storePath);
    std::vector<wxTreeItemId> TopLevelNodes() const;
    wxTreeItemId TopLevelNodeOf(wxTreeItemId item) const;
    bool IsTopLevel(const wxTreeItemId& item) const;
    // The selected node; invalid when none is (the hidden root never counts).
    wxTreeItemId SelectedNode() const;
    bool HasSelectedNode() const { return SelectedNode().IsOk(); }
    std::wstring TextOf(const wxTreeItemId& item) const;
    // The item data the parser library gave the item (TREE_ITEM_*); 0 when it gave none.
    std::int64_t LibraryItemData(const wxTreeItemId& item) const;

    // The store path of the item, or of the selected node when the item is invalid; empty when
    // there is neither.
    std::wstring GetStorePath(wxTreeItemId item = wxTreeItemId()) const;
    // Deletes the item's store node with everything below it; an invalid item deletes every node.
    void DeleteStoreNode(wxTreeItemId item);

    // When a node is selected, the item list lists it.
    void ReloadSelectedFolder();
    // The commands of the tree's context menu (0: the menu was dismissed).
    void RunMenuCommand(int id);
    // The wizards over the selected node's store; nothing without a selected node. The save-items
    // wizard starts with the format of the command that opened it.
    void OpenSaveItemsWizard(int id);
    void OpenSaveAttachmentsWizard();
    void OpenExportToPstWizard();
    // The live export wizard with its export mode: a live mailbox, its public folders or its
    // archive, or the Office 365 mode given.
    void OpenExportToLiveMailboxWizard();
    void OpenExportToLivePublicFolderWizard();
    void OpenExportToLiveArchiveWizard();
    void OpenExportToOffice365Wizard(int mode);
    // The search dialog over the selected node's store; nothing without a selected node.
    void OpenSearch();
    // The context menu (menu 175) as built for the current selection.
    wxMenu* BuildContextMenu() const;
    static void EnableMenuItems(wxMenu& menu, bool enable);
    void ShowContextMenu();

private:
    platform::LResult Procedure(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam);
    platform::TreeItemHandle InsertSorted(const platform::TreeInsertRequest& request);
    void OnSelectionChanged(wxTreeEvent& event);
    void OnDeleteItem(wxTreeEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CBrowseHost* m_frame;
    wxTreeItemId m_root;                    // hidden; the store nodes are its children
    std::unordered_set<void*> m_liveItems;  // every item that exists, by id
    GuiWindowHandle m_window;
};
