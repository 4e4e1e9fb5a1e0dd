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

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/frame/PaneLayout.h"
#include "app/model/CommandTable.h"
#include "app/model/ItemRowIds.h"

class CMailStoreLibrary;
class CMainRibbon;
class CParserLibrary;
class CSCFoldersTree;
class CSCItemView;
class CSCPreviewView;

class CMainFrame : public wxFrame, public CBrowseHost {
public:
    // Loads the parser library from the folder (the program's folder when empty); embedded
    // messages are written through the mail-store binder.
    CMainFrame(CMailStoreLibrary* mailStore, const std::wstring& libraryFolder = {});
    ~CMainFrame() override;

    // ---- Services for the other windows (what they ask of the host is said in CBrowseHost).
    wxWindow* HostWindow() override { return this; }
    CParserLibrary* GetParserForStore(std::wstring storePath) override;
    CParserLibrary* GetParserForTreeItem(const wxTreeItemId& item);
    std::wstring GetSelectedFolderPath() override;
    void SetCaptionText(const std::wstring& text) override;
    std::wstring CaptionText() const;
    void ActivateCategory(int index) override;
    int ActiveCategory() const override { return m_activeCategory; }

    // ---- Stores.
    void OnAddPstFile() override;
    void OnClosePstFile() override;
    void CloseStoreByPath(const std::wstring& storePath);
    void CloseStoreNode(wxTreeItemId node);
    // Asks for one recovery snapshot per open store (in tree order) and has the library write
    // each; says which were not written whole, or that all were.
    void SaveSnapshots();
    // Asks for a snapshot file and adds its store as "Add PST File" does, from the snapshot.
    void OnLoadSnapshot();
    void LoadItemList(const wxTreeItemId& item, const std::wstring& text) override;

    // ---- Items.
    bool GetSelectedItemRow(ItemRowIds& ids) const override;
    void ShowPreview(const ItemRowIds* row, const std::wstring& subject = {}, const std::wstring& from = {},
                     const std::wstring& date = {}) override;
    void OpenItem(const ItemRowIds* row) override;
    void OpenAttachment(const std::wstring& name, int index) override;

    // ---- Wizards and search (frame/MainFrameWizards.cpp).
    void RunSaveItemsWizard(int id) override;
    void RunSaveAttachmentsWizard() override;
    void RunExportToPstWizard() override;
    void RunLiveExportWizard(const wxString& caption, int mode) override;
    void RunSearch() override;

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
    void RunCommand(int id) override;
    command::WindowState CurrentState() const;
    bool IsEnabled(int id) const;
    static bool IsEnabledIn(int id, const command::WindowState& state);
    // Brings the ribbon's and the menus' enabled states up to date.
    void UpdateCommandStates();
    void OnHelpContents();
    void OnAbout();

    CSCFoldersTree* FolderTree() const override { return m_tree; }
    CSCItemView* ItemView() const override { return m_itemView; }
    CSCPreviewView* PreviewView() const { return m_preview; }
    CMainRibbon* Ribbon() const { return m_ribbon.get(); }
    wxWindow* FolderPane() const { return m_folderPane; }
    wxWindow* CaptionBar() const { return m_captionBar; }
    const CPaneLayout& PaneLayout() const { return m_dock; }
    CParserLibrary* Parser() const { return m_parser.get(); }
    CMailStoreLibrary* MailStore() const override { return m_mailStore; }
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
