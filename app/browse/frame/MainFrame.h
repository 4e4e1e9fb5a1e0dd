// The main window: the ribbon, the caption bar, the item list as the client area and the docking
// panes "Folder List" and "Item Preview". It owns the parser binder, runs every command of the
// ribbon, the main menu and the folder tree, keeps the enabled state of the commands current,
// adds and closes stores, and asks before the program closes.
#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/treebase.h>

#include <memory>
#include <string>

#include "app/browse/frame/PaneLayout.h"
#include "app/model/CommandTable.h"
#include "app/model/ItemRowIds.h"

class CMailStoreLibrary;
class CMainRibbon;
class CParserLibrary;
class CSCFoldersTree;
class CSCItemView;
class CSCPreviewView;

class CMainFrame : public wxFrame {
public:
    // Loads the parser library from the folder (the program's folder when empty); embedded
    // messages are written through the mail-store binder.
    CMainFrame(CMailStoreLibrary* mailStore, const std::wstring& libraryFolder = {});
    ~CMainFrame() override;

    // ---- Services for the other windows.
    // The binder with the store made current: the selected node's store when the path is empty;
    // null when there is no store or no binder.
    CParserLibrary* GetParserForStore(std::wstring storePath);
    CParserLibrary* GetParserForTreeItem(const wxTreeItemId& item);
    // The folder names from below the store node down to the selected node, joined by "/", each
    // made one harmless path level; the store path when the store node is selected.
    std::wstring GetSelectedFolderPath();
    void SetCaptionText(const std::wstring& text);
    std::wstring CaptionText() const;
    void ActivateCategory(int index);
    int ActiveCategory() const { return m_activeCategory; }

    // ---- Stores.
    void OnAddPstFile();
    void OnClosePstFile();
    void CloseStoreByPath(const std::wstring& storePath);
    void CloseStoreNode(wxTreeItemId node);
    // Asks for one recovery snapshot per open store (in tree order) and has the library write
    // each; says which were not written whole, or that all were.
    void SaveSnapshots();
    // Asks for a snapshot file and adds its store as "Add PST File" does, from the snapshot.
    void OnLoadSnapshot();
    // Lists the folder of the node in the item list.
    void LoadItemList(const wxTreeItemId& item, const std::wstring& text);

    // ---- Items.
    // The ids of the item list's first selected row; false when no row is selected.
    bool GetSelectedItemRow(ItemRowIds& ids) const;
    // Shows the listed message in the preview pane with the row's subject, From and date texts
    // as its header lines; null shows the empty preview.
    void ShowPreview(const ItemRowIds* row, const std::wstring& subject = {}, const std::wstring& from = {},
                     const std::wstring& date = {});
    // Opens the listed message in the desktop's program for message files.
    void OpenItem(const ItemRowIds* row);
    // Opens the attachment at the index of the previewed message (the first selected row of the
    // item list) when its file name is still the given one.
    void OpenAttachment(const std::wstring& name, int index);

    // ---- Wizards and search, over the selected node's store (the folder tree's commands).
    // The save-items wizard starts with the format of the command that opened it.
    void RunSaveItemsWizard(int id);
    void RunSaveAttachmentsWizard();
    void RunExportToPstWizard();
    // The live export wizard with its caption and export mode (EXPORT_LIVE_*, EXPORT_O365_*).
    void RunLiveExportWizard(const wxString& caption, int mode);
    void RunSearch();

    // ---- Start and end.
    // Runs the start-up work once the window is on the screen: a dialog opened before a window
    // manager took the window in would end up below it.
    void StartOnceShown();
    // The deferred start-up work: the empty preview, the title, the temporary mail store, then
    // the add-store dialog.
    void OnStartup();
    // The close questions, the snapshot offer and the decoder's notice; false when the user
    // keeps the window.
    bool ConfirmClose();

    // ---- Commands.
    void RunCommand(int id);
    command::WindowState CurrentState() const;
    bool IsEnabled(int id) const;
    static bool IsEnabledIn(int id, const command::WindowState& state);
    // Brings the ribbon's and the menus' enabled states up to date.
    void UpdateCommandStates();
    void OnHelpContents();
    void OnAbout();

    CSCFoldersTree* FolderTree() const { return m_tree; }
    CSCItemView* ItemView() const { return m_itemView; }
    CSCPreviewView* PreviewView() const { return m_preview; }
    CMainRibbon* Ribbon() const { return m_ribbon.get(); }
    wxWindow* FolderPane() const { return m_folderPane; }
    wxWindow* CaptionBar() const { return m_captionBar; }
    const CPaneLayout& PaneLayout() const { return m_dock; }
    CParserLibrary* Parser() const { return m_parser.get(); }
    CMailStoreLibrary* MailStore() const { return m_mailStore; }
    int CurrentTheme() const { return m_themeCommand; }

private:
    void BuildMenuBar();
    void ApplyTheme(int themeCommand);
    void OnMenu(wxCommandEvent& event);
    void OnRibbonClick(wxEvent& event);
    void OnRibbonDropDown(wxEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnFirstPaint(wxPaintEvent& event);

    int m_activeCategory = 0;
    std::unique_ptr<CParserLibrary> m_parser;
    CMailStoreLibrary* m_mailStore;
    std::unique_ptr<CMainRibbon> m_ribbon;
    wxPanel* m_captionBar = nullptr;
    wxStaticText* m_captionText = nullptr;
    wxPanel* m_dockHost = nullptr;
    CPaneLayout m_dock;
    wxWindow* m_folderPane = nullptr;
    CSCFoldersTree* m_tree = nullptr;
    CSCItemView* m_itemView = nullptr;
    CSCPreviewView* m_preview = nullptr;
    int m_themeCommand = 0;
    bool m_closing = false;
    bool m_shownOnScreen = false;  // painted once: the window system has mapped the window
    bool m_startupWaiting = false;
};
