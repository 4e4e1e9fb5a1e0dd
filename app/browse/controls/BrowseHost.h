// What the windows of the browser ask of the main window: the selected store, folder and item,
// the caption, the ribbon's category, opening items and attachments, running commands, the store
// commands and the wizards. The main frame implements it; the panes, lists and dialogs hold only
// this, so that they do not depend on the frame, which knows every window.
#pragma once

#include <wx/string.h>
#include <wx/treebase.h>

#include <string>

class CMailStoreLibrary;
class CParserLibrary;
class CSCFoldersTree;
class CSCItemView;
class wxWindow;
struct ItemRowIds;

class CBrowseHost {
public:
    virtual ~CBrowseHost() = default;

    // The main window itself: the parent of the dialogs the windows open for it.
    virtual wxWindow* HostWindow() = 0;

    // ---- Stores and folders.
    // The binder with the store made current: the selected node's store when the path is empty;
    // null when there is no store or no binder.
    virtual CParserLibrary* GetParserForStore(std::wstring storePath) = 0;
    // The folder names from below the store node down to the selected node, joined by "/", each
    // made one harmless path level; the store path when the store node is selected.
    virtual std::wstring GetSelectedFolderPath() = 0;
    virtual void OnAddPstFile() = 0;
    virtual void OnClosePstFile() = 0;
    // Lists the folder of the node in the item list.
    virtual void LoadItemList(const wxTreeItemId& item, const std::wstring& text) = 0;
    virtual CSCFoldersTree* FolderTree() const = 0;
    virtual CMailStoreLibrary* MailStore() const = 0;

    // ---- Caption and ribbon.
    virtual void SetCaptionText(const std::wstring& text) = 0;
    virtual void ActivateCategory(int index) = 0;
    virtual int ActiveCategory() const = 0;
    virtual void RunCommand(int id) = 0;

    // ---- Items.
    virtual CSCItemView* ItemView() const = 0;
    // The ids of the item list's first selected row; false when no row is selected.
    virtual bool GetSelectedItemRow(ItemRowIds& ids) const = 0;
    // Shows the listed message in the preview pane with the row's subject, From and date texts
    // as its header lines; null shows the empty preview.
    virtual void ShowPreview(const ItemRowIds* row, const std::wstring& subject = {},
                             const std::wstring& from = {}, const std::wstring& date = {}) = 0;
    // Opens the listed message in the desktop's program for message files.
    virtual void OpenItem(const ItemRowIds* row) = 0;
    // Opens the attachment at the index of the previewed message (the first selected row of the
    // item list) when its file name is still the given one.
    virtual void OpenAttachment(const std::wstring& name, int index) = 0;

    // ---- Wizards and search, over the selected node's store.
    // The save-items wizard starts with the format of the command that opened it.
    virtual void RunSaveItemsWizard(int id) = 0;
    virtual void RunSaveAttachmentsWizard() = 0;
    virtual void RunExportToPstWizard() = 0;
    // The live export wizard with its caption and export mode (EXPORT_LIVE_*, EXPORT_O365_*).
    virtual void RunLiveExportWizard(const wxString& caption, int mode) = 0;
    virtual void RunSearch() = 0;
};
