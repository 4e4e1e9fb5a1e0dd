// The check-box tree of the save and export wizards' source page: a copy of one store's branch of
// the main window's folder tree (the branch of the main tree's selected node), siblings in
// alphabetical order, every node ticked or not. Each node of the copy carries the handle of the
// main-tree node it copies; a node's kind (store root, group of other folders, folder) is the item
// data that the parser library gave that main-tree node. While propagation is on, ticking a node
// (a click on its box or the space bar) gives its state to every node below it, one event later.
// Everything here runs on the GUI thread.
#pragma once

#include <wx/treectrl.h>

#include <cstdint>
#include <string>

#include "platform/TreeControl.h"

class CBrowseHost;
class CParserLibrary;
class CSCFoldersTree;

// The program's main window: the first top-level window that is one; null when there is none.
CBrowseHost* FindMainFrame();

class CSourceFolderTree : public wxTreeCtrl {
public:
    // Check states (state image indices).
    static constexpr int kUnchecked = 0;
    static constexpr int kChecked = 1;

    CSourceFolderTree(wxWindow* parent, wxWindowID id);

    void SetMainTree(CSCFoldersTree* tree) { m_mainTree = tree; }
    CSCFoldersTree* MainTree() const { return m_mainTree; }
    void SetParser(CParserLibrary* parser) { m_parser = parser; }
    CParserLibrary* Parser() const { return m_parser; }

    // Whether ticking a node reaches the nodes below it.
    void SetSelectSubFolders(bool on) { m_propagationOff = !on; }
    bool IsPropagationOn() const { return !m_propagationOff; }

    // Fills the tree with the copy of the main tree's selected store branch, ticks the copy of the
    // selected node (its sub-folders follow one event later) and turns propagation on. Without a
    // main tree (the main window's one is taken when none was set) or a selected node the tree
    // stays empty.
    void CopyFromMainTree();
    // Copies the children of the main-tree node below the copy node, recursively.
    void CopySubtree(const wxTreeItemId& mainNode, const wxTreeItemId& copyNode);

    bool IsChecked(const wxTreeItemId& item) const;
    void SetChecked(const wxTreeItemId& item, bool checked);
    // The handle of the main-tree node the item copies; null for none.
    platform::TreeItemHandle LinkedHandle(const wxTreeItemId& item) const;
    // The node's kind: the item data of the main-tree node it copies (TREE_ITEM_*, 0 for none).
    std::int64_t LinkedItemData(const wxTreeItemId& item) const;

    // True when a node below the root (the copy of the store's top node) is ticked.
    bool HasCheckedItem() const;
    // True when a ticked child of the root is a folder item, or a node further down is ticked.
    bool HasCheckedFolder() const;
    // True for a folder, the group of other folders and a node without a kind; false for a store
    // root and any other kind.
    bool IsFolderItem(const wxTreeItemId& item) const;
    // The text of the root's first child that is a store root; empty when there is none.
    std::wstring GetStoreRootName() const;

    // The message class of a folder shown with the main tree's image (IPM. classes).
    static std::wstring GetFolderClass(int image);
    // GetFolderClass of the node's normal image.
    std::wstring GetItemClass(const wxTreeItemId& item) const;
    // The folder path of the node (names joined by FolderPathSeparator, up to but not including a
    // store root above it) and in classPath its class path; both empty for a store root.
    std::wstring GetFolderPath(const wxTreeItemId& item, std::wstring& classPath) const;

    // Gives every node below the item the item's check state, unless propagation is off. Runs one
    // event after a tick, so that the tick itself has been made.
    void CheckSubtree(const wxTreeItemId& item);

private:
    // True when a node below the item (not the item itself) is ticked.
    bool HasCheckedBelow(const wxTreeItemId& item) const;
    wxTreeItemId InsertSorted(const wxTreeItemId& parent, const wxString& text, int image, int selectedImage);
    wxTreeItemId CopyNode(const wxTreeItemId& mainNode, const wxTreeItemId& copyParent);
    void SetSubtreeState(const wxTreeItemId& item, bool checked);
    // Asks for CheckSubtree of the item after the current event.
    void PostCheckSubtree(const wxTreeItemId& item);
    void OnStateImageClick(wxTreeEvent& event);
    void OnKeyDown(wxTreeEvent& event);

    // While true, a tick changes its node alone; also held while a propagation runs, so that its
    // own changes start no further propagation.
    bool m_propagationOff = true;
    CSCFoldersTree* m_mainTree = nullptr;
    // During the copy: the main tree's selected node and, once made, its copy.
    wxTreeItemId m_selectedNode;
    wxTreeItemId m_selectedCopy;
    CParserLibrary* m_parser = nullptr;
    // Counts the fills, so that a propagation asked for before a refill is dropped.
    unsigned m_fill = 0;
};
