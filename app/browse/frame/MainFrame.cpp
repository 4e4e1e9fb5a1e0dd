/*
 * Builds the main window and routes its commands. Ribbon clicks, menu entries and drop-down
 * entries are turned from window ids into command ids and meet in RunCommand, which applies the
 * same test that UpdateCommandStates uses to grey them out. A store is known by its path, which is
 * both the text of its top-level tree node and the key given to the parser, so opening and closing
 * must keep tree and parser in step. The item list, its caption and the preview follow the
 * selected tree node. Start-up work waits for both StartOnceShown and the first paint.
 */
#include "app/browse/frame/MainFrame.h"

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "app/browse/controls/CommandAvailability.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/GridSelection.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/controls/ProductNames.h"
#include "app/browse/controls/VisualThemes.h"
#include "app/browse/frame/DesktopLauncher.h"
#include "app/browse/frame/DlgAbout.h"
#include "app/browse/frame/MainRibbon.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/DlgPriviewAttachment.h"
#include "app/browse/preview/PreviewView.h"
#include "app/browse/stores/DlgAddPstFile.h"
#include "app/browse/stores/DlgClosePst.h"
#include "app/browse/stores/DlgGetFolderProgress.h"
#include "app/browse/stores/DlgGetItemProgress.h"
#include "app/browse/stores/FolderView.h"
#include "app/browse/stores/FoldersTree.h"
#include "app/model/MailStoreLibrary.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/BlockDecoderProtocol.h"
#include "shared/FileHelpers.h"

namespace {

// The main menu entries whose enabled state UpdateCommandStates refreshes. An entry added to
// BuildMenuBar but not here would always look enabled, although RunCommand would still refuse it.
// The Style entries need no place here because IsEnabledIn accepts every theme.
constexpr int kMainMenuCommands[] = {command::ID_ADD_PST_FILE, command::ID_CLOSE_PST_FILE,
                                     command::ID_APP_EXIT, command::ID_SAVE_SNAPSHOTS,
                                     command::ID_LOAD_SNAPSHOTS};

// Replaces the first occurrence only and returns the text unchanged when the marker is absent. The
// search isn't repeated, so a file name that happens to contain the marker is left as it is. With
// the value "a.pst", the text "close "<<PST_FILE>>" File?" becomes "close "a.pst" File?".
std::wstring Replace(std::wstring text, const std::wstring& marker, const std::wstring& value) {
    const std::size_t at = text.find(marker);
    if (at != std::wstring::npos) text.replace(at, marker.size(), value);
    return text;
}

}  // namespace

CMainFrame::CMainFrame(CMailStoreLibrary* mailStore, const std::wstring& libraryFolder)
    : wxFrame(nullptr, wxID_ANY, kApplicationName, wxDefaultPosition, wxSize(1180, 780)),
      m_parser(libraryFolder.empty() ? std::make_unique<CParserLibrary>()
                                     : std::make_unique<CParserLibrary>(libraryFolder)),
      m_mailStore(mailStore) {
    m_parser->SetMailStoreLibrary(mailStore);

    m_ribbon = std::make_unique<CMainRibbon>(this);
    m_captionBar = new wxPanel(this, 10);
    m_captionText = new wxStaticText(m_captionBar, wxID_ANY, L"<Put your caption here>");
    wxFont captionFont = m_captionText->GetFont();
    captionFont.SetWeight(wxFONTWEIGHT_BOLD);
    m_captionText->SetFont(captionFont);
    auto* captionSizer = new wxBoxSizer(wxHORIZONTAL);
    captionSizer->Add(m_captionText, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_captionBar->SetSizer(captionSizer);

    m_dockHost = new wxPanel(this);
    m_dock.SetManagedWindow(m_dockHost);
    m_itemView = new CSCItemView(m_dockHost, this);
    auto* folderPane = new CSCFolderView(m_dockHost, this);
    m_folderPane = folderPane;
    m_tree = folderPane->Tree();
    m_preview = new CSCPreviewView(m_dockHost, this);
    m_dock.AddPanes(m_itemView, folderPane, m_preview);
    // The smallest window in which every pane keeps its minimum size.
    SetMinSize(wxSize(800, 600));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_ribbon->Bar(), 0, wxEXPAND);
    sizer->Add(m_captionBar, 0, wxEXPAND);
    sizer->Add(m_dockHost, 1, wxEXPAND);
    SetSizer(sizer);
    // The menu bar comes before ApplyTheme, which ticks the theme's radio entry in it. ApplyTheme
    // also needs the ribbon and the caption bar, and front() needs at least one theme.
    BuildMenuBar();
    m_itemView->SetCaption(std::wstring());
    ApplyTheme(VisualThemes().front().command);

    m_ribbon->Bar()->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMainFrame::OnRibbonClick, this);
    m_ribbon->Bar()->Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &CMainFrame::OnRibbonDropDown, this);
    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    // Paint events don't travel up to the parent window, so the frame's handler is bound on the
    // caption bar itself.
    m_captionBar->Bind(wxEVT_PAINT, &CMainFrame::OnFirstPaint, this);
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive()) m_ribbon->ForgetPointer();
    });
    // Asks the tree, the item list and the preview for their state, so it can run only after all
    // three panes exist.
    UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
    // The child windows are destroyed by the base class after this body, so the dock host is still
    // alive when the layout lets go of it.
    m_dock.UnInit();
    // Every store is closed and the library unloaded before the windows it filled go.
    m_parser.reset();
}

void CMainFrame::BuildMenuBar() {
    using namespace command;
    auto* mainMenu = new wxMenu;
    mainMenu->Append(WindowIdOf(ID_ADD_PST_FILE), L"Add PST File");
    mainMenu->Append(WindowIdOf(ID_CLOSE_PST_FILE), L"Close PST File");
    mainMenu->AppendSeparator();
    mainMenu->Append(WindowIdOf(ID_APP_EXIT), L"Exit");
    mainMenu->AppendSeparator();
    mainMenu->Append(WindowIdOf(ID_SAVE_SNAPSHOTS), L"Save Snapin");
    mainMenu->Append(WindowIdOf(ID_LOAD_SNAPSHOTS), L"Load Snapin");
    auto* styleMenu = new wxMenu;
    // Radio items appended one after another form a single group, so ticking one clears the
    // others. A separator or plain entry between them would split the group.
    for (const VisualTheme& theme : VisualThemes())
        styleMenu->AppendRadioItem(WindowIdOf(theme.command), theme.menuText);
    auto* bar = new wxMenuBar;
    bar->Append(mainMenu, L"Main Menu");
    bar->Append(styleMenu, L"Style");
    SetMenuBar(bar);
}

// ---- Services.

CParserLibrary* CMainFrame::GetParserForStore(std::wstring storePath) {
    // An empty path stands for the store of the tree's current selection. When that gives no path
    // either, the result is null, so callers have to check it.
    if (storePath.empty()) storePath = m_tree->GetStorePath();
    if (storePath.empty() || !m_parser) return nullptr;
    // The same parser object is returned for every store, and this call tells it which one is
    // meant. Code that moves on to another store must come through here again and not keep using
    // the earlier pointer.
    m_parser->SelectedPSTFile(storePath);
    return m_parser.get();
}

CParserLibrary* CMainFrame::GetParserForTreeItem(const wxTreeItemId& item) {
    const std::wstring storePath = m_tree->GetStorePath(item);
    // Without this check an item that has no store would fall through to the selected store,
    // because GetParserForStore reads an empty path that way.
    if (storePath.empty()) return nullptr;
    return GetParserForStore(storePath);
}

// Builds the path from the selected node upwards and leaves out the store's own node. With "Work"
// selected under "Inbox", the path starts as "Work" and becomes "Inbox/Work" when the parent is
// put in front. A selected store node gives its own text unchanged, and a parent with an empty
// name adds no level.
std::wstring CMainFrame::GetSelectedFolderPath() {
    if (GetParserForStore(std::wstring()) == nullptr) return std::wstring();
    wxTreeItemId node = m_tree->SelectedNode();
    if (m_tree->IsTopLevel(node)) return m_tree->TextOf(node);
    // Folder names come from the store: each becomes one level that can't name another folder.
    std::wstring path = ReplaceInvalidFileChars(m_tree->TextOf(node));
    for (wxTreeItemId parent = m_tree->GetItemParent(node); parent.IsOk() && !m_tree->IsTopLevel(parent);
         parent = m_tree->GetItemParent(parent)) {
        const std::wstring text = m_tree->TextOf(parent);
        if (!text.empty()) path = ReplaceInvalidFileChars(text) + L"/" + path;
    }
    return path;
}

void CMainFrame::SetCaptionText(const std::wstring& text) {
    m_captionText->SetLabel(text);
    // The new label can need another width, so the sizer is run again before the repaint.
    m_captionBar->Layout();
    m_captionBar->Refresh();
}

std::wstring CMainFrame::CaptionText() const { return m_captionText->GetLabel().ToStdWstring(); }

void CMainFrame::ActivateCategory(int index) {
    // Kept here as well, since ActiveCategory answers from this field and doesn't ask the ribbon.
    m_activeCategory = index;
    m_ribbon->ActivateCategory(index);
}

// ---- Stores.

void CMainFrame::OnAddPstFile() {
    if (!m_parser) return;
    CDlgAddPstFile dialog(this);
    if (dialog.ShowModal() != wxID_OK) return;
    // Read before the new node goes in. A selection the user already had is left alone; only when
    // there was none does the new store's first folder get selected, or the store node itself when
    // it has no children.
    const bool hadSelection = m_tree->HasSelectedNode();
    m_preview->ShowDefaultView();
    m_preview->ShowItem(nullptr);
    m_itemView->ResetCaption();

    const std::wstring storePath = dialog.m_storePath;
    // The library knows a store by its path: opening the path again would replace the store that
    // is open, so the open one is selected instead.
    const std::wstring trimmed = platform::Trim(storePath);
    for (const wxTreeItemId& node : m_tree->TopLevelNodes()) {
        // Both sides are trimmed, then compared exactly, so two spellings that differ in letter
        // case count as different stores.
        if (platform::Trim(m_tree->TextOf(node)) != trimmed) continue;
        ShowMessageBox(L"\"" + storePath + L"\" is already open.", BoxKind::Information, {}, this);
        m_tree->SelectItem(node);
        return;
    }
    if (m_parser->OpenPSTFile(storePath, dialog.m_tempFolder, dialog.m_advancedMode)) {
        const wxTreeItemId node = m_tree->InsertStoreNode(storePath);
        // ShowModal returns only when the dialog has ended, so the node's first child is looked up
        // below after the folder listing and not during it.
        CDlgGetFolderProgress progress(this, m_parser.get(), m_tree, node);
        progress.ShowModal();
        if (!hadSelection) {
            wxTreeItemIdValue cookie;
            const wxTreeItemId first = m_tree->GetFirstChild(node, cookie);
            m_tree->SelectItem(first.IsOk() ? first : node);
        }
        return;
    }
    // The parser's error text is fetched before ClosePSTFile is called for the same path. That
    // call is made for a failed open too, although no tree node exists for it.
    const std::wstring text = Replace(L"Can not open \"<<File_NAME>>\".\n\n", L"<<File_NAME>>", storePath) +
                              m_parser->GetPSTErrorMessage();
    ShowMessageBox(text, BoxKind::Error, {}, this);
    m_parser->ClosePSTFile(storePath);
}

void CMainFrame::OnClosePstFile() {
    const std::vector<wxTreeItemId> nodes = m_tree->TopLevelNodes();
    if (nodes.empty()) return;
    // With a single store a yes/no question is enough. With two or more, the dialog's choice takes
    // the place of the question, and cancelling it closes nothing.
    if (nodes.size() == 1) {
        const std::wstring storePath = m_tree->TextOf(nodes.front());
        if (!AskYesNo(
                Replace(L"Are you sure you want to close \"<<PST_FILE>>\" File?", L"<<PST_FILE>>", storePath),
                this)) {
            return;
        }
        CloseStoreByPath(storePath);
        m_itemView->ResetCaption();
        m_itemView->SetCaption(std::wstring());
        return;
    }
    std::vector<std::wstring> offered;
    for (const wxTreeItemId& node : nodes) offered.push_back(m_tree->TextOf(node));
    CDlgClosePst dialog(this, offered);
    if (dialog.ShowModal() != wxID_OK) return;
    // The dialog hands back paths, not tree items. Each is looked up afresh in CloseStoreByPath,
    // so deleting one node can't leave a stale item for the next round.
    for (const std::wstring& storePath : dialog.m_chosenPaths) {
        m_itemView->SetCaption(std::wstring());
        CloseStoreByPath(storePath);
    }
}

void CMainFrame::CloseStoreByPath(const std::wstring& storePath) {
    if (storePath.empty()) return;
    for (const wxTreeItemId& node : m_tree->TopLevelNodes()) {
        // The match is exact and untrimmed, so callers pass the node's own text. A path without a
        // node is passed over silently.
        if (m_tree->TextOf(node) == storePath) {
            CloseStoreNode(node);
            return;
        }
    }
}

void CMainFrame::CloseStoreNode(wxTreeItemId node) {
    if (!node.IsOk()) return;
    // The list, its caption and the preview show the selected folder: they are emptied when that
    // folder goes with the store, and stay as they are when it is another store's.
    const wxTreeItemId selected = m_tree->SelectedNode();
    // Top-level nodes are compared because the selection may lie several folders deep in the
    // store. No selection at all also empties the views.
    if (!selected.IsOk() || m_tree->TopLevelNodeOf(selected) == m_tree->TopLevelNodeOf(node)) {
        m_preview->ShowDefaultView();
        m_preview->ShowItem(nullptr);
        m_itemView->List()->RemoveAllRows();
        m_itemView->ResetCaption();
        m_itemView->SetCaption(std::wstring());
    }
    // The path is read from the node, so it has to be fetched before the node is deleted. The
    // parser closes the store first, and the node goes last.
    const std::wstring storePath = m_tree->GetStorePath(node);
    if (m_parser) m_parser->ClosePSTFile(storePath);
    m_tree->DeleteStoreNode(node);
}

// Empties the views, fills the list through a modal progress dialog, then selects the first row.
// When the item has no parser the list stays empty, but the caption is still brought up to date.
void CMainFrame::LoadItemList(const wxTreeItemId& item, const std::wstring& text) {
    m_preview->ShowDefaultView();
    m_preview->ShowItem(nullptr);
    m_itemView->ResetCaption();
    CSCItemList* list = m_itemView->List();
    list->RemoveAllRows();
    if (CParserLibrary* parser = GetParserForTreeItem(item)) {
        CDlgGetItemProgress progress(this, parser, list->Handle(), m_tree->HandleOf(item));
        progress.ShowModal();
    }
    // The pending rows are shown before a first row is selected and before RowCount is read for
    // the caption. Twelve rows in "Inbox" give "Inbox: <Item Count = 12>".
    list->ShowPendingRows();
    list->SelectFirstRowAndPreview();
    if (!text.empty()) {
        m_itemView->SetCaption(text + L": <Item Count = " + std::to_wstring(list->RowCount()) + L">");
    } else {
        m_itemView->SetCaption(std::wstring());
    }
}

// ---- Start and end.

void CMainFrame::StartOnceShown() {
    // Whichever comes second, this call or the first paint, posts OnStartup. If the paint came
    // first, it is posted here; otherwise the waiting flag leaves it to OnFirstPaint.
    if (m_shownOnScreen)
        CallAfter(&CMainFrame::OnStartup);
    else
        m_startupWaiting = true;
}

void CMainFrame::OnFirstPaint(wxPaintEvent& event) {
    // A window is painted only once it is mapped, which under a window manager happens after
    // the manager has taken it in and stacked it.
    event.Skip();
    if (m_shownOnScreen) return;
    m_shownOnScreen = true;
    if (!m_startupWaiting) return;
    m_startupWaiting = false;
    // Posted and not called directly, because OnStartup opens modal dialogs and the paint handler
    // has to return first.
    CallAfter(&CMainFrame::OnStartup);
}

void CMainFrame::OnStartup() {
    m_dock.Arrange();
    m_preview->ShowDefaultView();
    SetTitle(kApplicationName);
    if (m_mailStore != nullptr) {
        std::wstring errorText;
        // A session that can't be opened is reported but doesn't end the start-up: the add-store
        // dialog follows either way.
        if (!m_mailStore->OpenPSTSession(&errorText)) {
            if (errorText.empty()) errorText = L"Can not logon temp PST file.";
            ShowMessageBox(errorText, BoxKind::Error, {}, this);
        }
    }
    OnAddPstFile();
}

bool CMainFrame::ConfirmClose() {
    // Only this question can keep the window open. Declining the snapshot below just skips the
    // saving.
    if (!AskYesNo(L"Are you sure, you want to close the application?", this)) return false;
    if (m_parser && CurrentState().firstTopLevelNodeHasChild &&
        IsCommandAvailable(command::ID_SAVE_SNAPSHOTS)) {
        if (AskYesNo(L"Do you want to save recovery snapshot?", this)) SaveSnapshots();
    }
    // Sent after the last question, when nothing in this method can call the close off any more.
    SendAppClosingToDecoder();
    return true;
}

void CMainFrame::OnCloseWindow(wxCloseEvent& event) {
    // Destroy puts off the deletion of a top-level window, so another close event can still
    // arrive. The flag makes it do nothing.
    if (m_closing) return;
    // A close that can't be vetoed skips ConfirmClose and its questions altogether.
    if (event.CanVeto() && !ConfirmClose()) {
        event.Veto();
        return;
    }
    m_closing = true;
    Destroy();
}

// ---- Commands.

command::WindowState CMainFrame::CurrentState() const {
    command::WindowState state;
    const std::vector<wxTreeItemId> nodes = m_tree->TopLevelNodes();
    state.treeHasTopLevelNode = !nodes.empty();
    state.firstTopLevelNodeHasChild = !nodes.empty() && m_tree->ItemHasChildren(nodes.front());
    state.treeNodeSelected = m_tree->HasSelectedNode();
    int selected = 0;
    // Returns the total number of rows and puts the number of selected ones into its second
    // argument. With 5 rows and 2 selected, both flags below are true; with an empty list, 0 < 0
    // leaves both false. The attachment list's unselected flag follows the same rule.
    const int rows = CountSelectedRows(*m_itemView->List(), selected);
    state.itemRowSelected = selected > 0;
    state.itemListHasUnselectedRow = selected < rows;
    state.attachmentTabActive =
        m_preview->IsShowingTabs() && m_preview->ActiveTab() == CSCPreviewView::kAttachmentTab;
    int attachmentsSelected = 0;
    const int attachments = m_preview->CountAttachments(attachmentsSelected);
    state.attachmentRowSelected = m_preview->IsAttachmentRowSelected();
    state.attachmentListHasUnselectedRow = attachmentsSelected < attachments;
    return state;
}

bool CMainFrame::IsEnabled(int id) const { return IsEnabledIn(id, CurrentState()); }

bool CMainFrame::IsEnabledIn(int id, const command::WindowState& state) {
    // Themes are accepted before the command table is asked. Any other command has to be available
    // and also fit the window's state.
    if (FindVisualTheme(id) != nullptr) return true;
    return IsCommandAvailable(id) && command::IsCommandEnabled(id, state);
}

void CMainFrame::UpdateCommandStates() {
    // Runs whenever the window system goes idle (between the rows of a listing too): the
    // window's state is worked out once for all commands.
    const command::WindowState state = CurrentState();
    for (const int id : m_ribbon->Commands()) m_ribbon->EnableCommand(id, IsEnabledIn(id, state));
    if (wxMenuBar* bar = GetMenuBar()) {
        for (const int id : kMainMenuCommands) bar->Enable(WindowIdOf(id), IsEnabledIn(id, state));
    }
}

void CMainFrame::RunCommand(int id) {
    using namespace command;
    // Tested again on a fresh state, because the greying may be out of date and callers such as
    // the folder tree come here directly.
    if (!IsEnabled(id)) return;
    if (FindVisualTheme(id) != nullptr) {
        ApplyTheme(id);
        return;
    }
    switch (id) {
        case ID_ADD_PST_FILE:
        case ID_TREE_ADD_PST:
            OnAddPstFile();
            break;
        case ID_CLOSE_PST_FILE:
        case ID_TREE_CLOSE_PST:
            OnClosePstFile();
            break;
        case ID_SAVE_SNAPSHOTS:
            SaveSnapshots();
            break;
        case ID_LOAD_SNAPSHOTS:
            OnLoadSnapshot();
            break;
        case ID_APP_EXIT:
            // Only asks the window to close: the event goes through OnCloseWindow, so the user can
            // still refuse.
            Close();
            break;
        case ID_REFRESH:
            m_tree->ReloadSelectedFolder();
            break;
        case ID_HELP_CONTENTS:
            OnHelpContents();
            break;
        case ID_ABOUT:
            OnAbout();
            break;
        case ID_VISIT_HOME_PAGE:
            wxLaunchDefaultBrowser(kHomePage);
            break;
        case ID_OPEN_ITEM:
            m_itemView->List()->OpenSelectedItem();
            break;
        case ID_SELECT_ALL_ITEMS:
            m_itemView->List()->SelectAll();
            break;
        case ID_ATTACHMENT_OPEN:
            m_preview->AttachmentTab()->Grid()->OpenSelected();
            break;
        case ID_ATTACHMENT_SAVE:
            m_preview->AttachmentTab()->Grid()->SaveSelected();
            break;
        case ID_ATTACHMENT_SELECT_ALL:
            m_preview->AttachmentTab()->Grid()->SelectAll();
            break;
        case ID_SAVE_ITEM:
            m_itemView->List()->SaveSelectedItems(ItemSaveFormat(id), m_mailStore);
            break;
        case ID_SAVE_ATTACHMENT:
            m_itemView->List()->SaveSelectedAttachments();
            break;
        case ID_SEARCH:
            m_tree->OpenSearch();
            break;
        // The range test relies on the save-format ids being consecutive, so a new format's id has
        // to lie between the two ends. An id that fits neither test is ignored.
        default:
            // The "Save Item" drop-down's entries, one per save format.
            if (id >= ID_ITEM_SAVE_MSG_UNICODE && id <= ID_ITEM_SAVE_VCARD)
                m_itemView->List()->SaveSelectedItems(ItemSaveFormat(id), m_mailStore);
            // The folder tree's wizards; the folder "Save Item" drop-down's entries open the save
            // wizard with their format.
            else if (IsFolderWizardCommand(id))
                m_tree->RunMenuCommand(id);
            break;
    }
    // Brings the buttons up to date at once, without waiting for the next idle event. The frame
    // still exists here after an exit command, since its deletion is put off.
    UpdateCommandStates();
}

void CMainFrame::OnHelpContents() {
    // The guide lies beside the program and its libraries; the desktop opens it in its browser.
    const std::wstring path = m_parser->Folder() + L"/" + kUserGuideFileName;
    // Checked first, so that a missing guide gets a message of its own and is never handed to the
    // desktop.
    if (!wxFileName::FileExists(path)) {
        ShowMessageBox(L"Help file not found please reinstall the software.", BoxKind::Error, {}, this);
        return;
    }
    ShellOpenFile(path, this);
}

void CMainFrame::OnAbout() {
    CDlgAbout about(this);
    about.ShowModal();
}

void CMainFrame::ApplyTheme(int themeCommand) {
    const VisualTheme* theme = FindVisualTheme(themeCommand);
    // An unknown command leaves the current look and m_themeCommand untouched.
    if (theme == nullptr) return;
    m_themeCommand = themeCommand;
    m_ribbon->ApplyTheme(*theme);
    // The caption bar follows the look, as the ribbon does.
    m_captionBar->SetBackgroundColour(theme->primary);
    m_captionText->SetForegroundColour(theme->tertiary);
    m_captionBar->Refresh();
    // Needed when the theme wasn't picked from the Style menu, as in the constructor. Check sends
    // no menu event, so this doesn't lead back into RunCommand.
    if (wxMenuBar* bar = GetMenuBar()) bar->Check(WindowIdOf(themeCommand), true);
}

void CMainFrame::OnMenu(wxCommandEvent& event) { RunCommand(CommandIdOf(event.GetId())); }

void CMainFrame::OnRibbonClick(wxEvent& event) {
    // Done before the command runs, since RunCommand may open a modal dialog and return only when
    // that is closed.
    m_ribbon->ForgetPointer();
    RunCommand(CommandIdOf(event.GetId()));
}

void CMainFrame::OnRibbonDropDown(wxEvent& event) {
    auto& ribbonEvent = static_cast<wxRibbonButtonBarEvent&>(event);
    // The menu is owned here and lives until PopupMenu returns, which is after the user has chosen
    // or dismissed it. Null means that the button has no drop-down.
    std::unique_ptr<wxMenu> menu(CMainRibbon::DropDownMenu(CommandIdOf(ribbonEvent.GetId())));
    if (!menu) return;
    // UpdateCommandStates doesn't reach these entries, as the menu is made anew for each click, so
    // their state is set just before it pops up.
    for (wxMenuItem* item : menu->GetMenuItems()) item->Enable(IsEnabled(CommandIdOf(item->GetId())));
    m_ribbon->ForgetPointer();
    ribbonEvent.PopupMenu(menu.get());
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
    UpdateCommandStates();
    // Lets the window kit go on with its own idle work after the refresh.
    event.Skip();
}
