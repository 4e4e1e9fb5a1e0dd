// The search dialog's result list: one row per hit, with the item list's columns and the same
// hidden ids (so that a hit can be previewed and saved like a listed item) plus the folder the
// hit came from: its path as users see it, the path with its folder tokens (the list-save
// dialogs make their per-row sub-folders from it) and the main-tree node of the folder. Rows
// live in an item-list table with the folder columns; they are added while a search runs and
// relaid out in paced steps. While a search runs the list is switched off: double clicks, the
// context menu, select-all and the save commands do nothing.
#pragma once

#include <wx/grid.h>
#include <wx/imaglist.h>

#include <functional>
#include <memory>
#include <string>

#include "app/model/ItemRow.h"
#include "platform/TreeControl.h"

class CItemListTable;
class CBrowseHost;
class wxMenu;

class CSCSearchItemList : public wxGrid {
public:
    // The frame (not owned) previews hits and gives the binders the save dialogs use; null for
    // none.
    CSCSearchItemList(wxWindow* parent, wxWindowID id, CBrowseHost* frame);
    ~CSCSearchItemList() override;

    // Builds the thirteen columns (once).
    void CreateColumns();

    void SetEnabled(bool on) { m_enabled = on; }
    bool IsListEnabled() const { return m_enabled; }

    // Adds a hit of the folder (path with its tokens, and its main-tree node) as a pending row.
    void AddHit(const ItemRow& row, const std::wstring& folderPath, platform::TreeItemHandle treeFolder);
    // Makes the pending rows part of the grid.
    void ShowPendingRows();
    void RemoveAllRows();
    int RowCount() const;
    CItemListTable& Table() const { return *m_table; }
    // Shows only the hits whose text in the column contains the text, ignoring case (all hits for
    // an empty text); the selected hits that stay shown stay selected. The handler set by
    // OnFilterChanged runs afterwards.
    void SetColumnFilter(int column, const wxString& text);
    bool IsFiltered() const;
    void OnFilterChanged(std::function<void()> handler) { m_filterChanged = std::move(handler); }

    // Shows the first selected hit in the main window's preview. While a search runs the preview
    // waits (ServePendingPreview) for a moment when the run's listing is suspended, so that the
    // library is never read from two threads at once.
    void PreviewSelectedRow();
    // Shows the preview asked for during the run, if any; called while the listing waits.
    void ServePendingPreview();
    bool IsPreviewPending() const { return m_previewPending; }
    void SelectAll();
    // Opens the "List Item Save" dialog in search mode for the selected hits, in the format of
    // the command (32861 and 32904-32911; any other gives Msg Unicode).
    void SaveSelectedItems(int command);
    // Opens the "List Attachment Save" dialog in search mode for the selected hits.
    void SaveSelectedAttachments();

    // The context menu as the item list builds it (the caller owns it).
    wxMenu* BuildContextMenu();
    void RunMenuCommand(int command);

private:
    void OnShowContextMenu();

    CBrowseHost* m_frame;
    CItemListTable* m_table = nullptr;  // owned by the grid once the columns exist
    std::unique_ptr<wxImageList> m_rowImages;
    std::unique_ptr<wxImageList> m_headerImages;
    bool m_enabled = true;
    bool m_previewPending = false;
    std::function<void()> m_filterChanged;
};
