// Bringing the program up and down: the single instance, the boxes of a missing library in the
// order they come, the settings written at the end, the close questions; and the frame's
// services and enable rules with a store open.
#include <gtest/gtest.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/browse/controls/AppSettings.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/ProductNames.h"
#include "app/browse/controls/VisualThemes.h"
#include "app/browse/frame/DlgAbout.h"
#include "app/browse/frame/MainRibbon.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/stores/DlgGetItemProgress.h"
#include "app/model/MailStoreLibrary.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "platform/TreeControl.h"
#include "shared/ParserProtocol.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

const std::string kStore = "asposenet-Outlook-3MB.pst";

TEST_F(BrowseTest, ASecondInstanceSaysSoAndMakesNoWindow) {
    const std::wstring name = L"harrowmere-test-second";
    CSingleInstanceGuard first(name);
    CSingleInstanceGuard second(name);
    m_app = std::make_unique<CHarrowmereApp>(ProgramFolder(), m_temp.Path() + L"/settings.conf");
    EXPECT_FALSE(m_app->InitInstance(second));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Another instance running."});
    EXPECT_EQ(m_app->MainFrame(), nullptr);
}

TEST_F(BrowseTest, AMissingMailLibraryIsShownOnceTheWindowSystemIsUpThenAtEachRetry) {
    testsupport::TempFolder folder;
    const std::wstring libraries = FolderWith(folder, {"libQuintaroTarnwickDll.so", "QuintaroOskelData"});
    SetWindowSystemReady(false);
    { CHarrowmereApp early(libraries, m_temp.Path() + L"/settings.conf"); }
    EXPECT_TRUE(m_boxes.Shown().empty());
    SetWindowSystemReady(true);
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    const std::wstring failure = m_boxes.Texts().front();
    EXPECT_NE(failure.find(L"QuintaroMailDll"), std::wstring::npos) << failure;

    m_boxes.Clear();
    StartProgram(libraries);
    // From the constructor, from the retry at start-up, then as the temporary store's error.
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::wstring>{failure, failure, failure}));
    EXPECT_TRUE(Frame().FolderTree()->TopLevelNodes().empty());
}

TEST_F(BrowseTest, AMissingParserLibraryIsShownAndAddingAStoreCarriesItsText) {
    testsupport::TempFolder folder;
    StartProgram(FolderWith(folder, {"libQuintaroMailDll.so"}));
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    const std::wstring failure = m_boxes.Texts().front();
    EXPECT_NE(failure.find(L"QuintaroTarnwickDll"), std::wstring::npos) << failure;
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    EXPECT_EQ(m_boxes.Texts().back(), L"Can not open \"" + store + L"\".\n\n" + failure);
    EXPECT_TRUE(Tree().TopLevelNodes().empty());
}

// Whether the add dialog lies above the main window in the window manager's stack and is
// transient for it.
bool AddDialogAboveMainWindow() {
    const std::vector<ManagedWindow> stack = ManagedWindowStack();
    const auto titled = [&stack](const std::string& title) {
        return std::find_if(stack.begin(), stack.end(),
                            [&title](const ManagedWindow& window) { return window.title == title; });
    };
    const auto frame = titled(platform::Utf8FromWide(kApplicationName));
    const auto dialog = titled("Add PST File");
    return frame != stack.end() && dialog != stack.end() && dialog > frame &&
           dialog->transientFor == frame->id;
}

TEST_F(BrowseTest, TheAddDialogAtStartStaysAboveTheMainWindowUnderAWindowManager) {
    ASSERT_TRUE(WindowManagerRuns()) << "the window tests run under a window manager "
                                        "(tests/support/with_window_manager.sh)";
    bool above = false;
    bool fellBehind = true;
    StartProgram(ProgramFolder(), [&](CDlgAddPstFile& dialog) {
        above = PumpUntil(AddDialogAboveMainWindow, std::chrono::seconds(10));
        // The window manager had the main window raised over the dialog a moment after the start:
        // the dialog must still be on top once the start-up work is over.
        fellBehind = PumpUntil([] { return !AddDialogAboveMainWindow(); }, std::chrono::seconds(2));
        EXPECT_TRUE(dialog.IsModal());
    });
    EXPECT_TRUE(above);
    EXPECT_FALSE(fellBehind);
}

TEST_F(BrowseTest, TheLookIsWrittenBackAtTheEndAndTheStyleMenuChangesTheRibbon) {
    StartProgram();
    EXPECT_EQ(Frame().CurrentTheme(), 32831);
    Frame().RunCommand(32938);
    EXPECT_EQ(Frame().CurrentTheme(), 32938);
    m_app->ExitInstance();
    std::ifstream file(m_temp.NativePath() + "/settings.conf");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("ApplicationLook=32832"), std::string::npos) << text.str();
    EXPECT_EQ(ReadApplicationLook(m_temp.Path() + L"/settings.conf"), 32832);
}

// In every look the labels of the ribbon's tabs and panel headers read on what they are drawn on,
// and a list's selected rows read also while another window has the focus.
TEST_F(BrowseTest, EveryLookKeepsRibbonLabelsAndUnfocusedSelectedRowsReadable) {
    StartProgram();
    for (const VisualTheme& theme : VisualThemes()) {
        Frame().RunCommand(theme.command);
        for (const auto& [label, backgrounds] : Frame().Ribbon()->LabelColours())
            EXPECT_TRUE(ReadsOn(label, backgrounds))
                << platform::Utf8FromWide(theme.menuText) << ": " << label.GetAsString().ToStdString();
    }
    CSCItemList& list = *Frame().ItemView()->List();
    const auto focus = [&](wxEventType type) {
        wxFocusEvent event(type, list.GetGridWindow()->GetId());
        event.SetEventObject(list.GetGridWindow());
        list.GetGridWindow()->GetEventHandler()->ProcessEvent(event);
    };
    focus(wxEVT_KILL_FOCUS);
    // The window kit draws the selection of a grid without the focus on this colour.
    EXPECT_TRUE(
        ReadsOn(list.GetSelectionForeground(), {wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)}));
    // With the focus, the desktop's own selection colours.
    focus(wxEVT_SET_FOCUS);
    EXPECT_EQ(list.GetSelectionForeground(), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
}

// A ribbon button clicked with the pointer opens its dialog; the button's panel and the button
// show no pointer over them, and the button's tip is gone, while the dialog is up and after.
TEST_F(BrowseTest, ADialogOpenedFromTheRibbonLeavesNoHighlightOrTipBehind) {
    StartProgram();
    wxRibbonBar& bar = *Frame().Ribbon()->Bar();
    constexpr std::size_t kHelpPage = 5;
    bar.SetActivePage(kHelpPage);
    auto* panel = dynamic_cast<wxRibbonPanel*>(bar.GetPage(kHelpPage)->GetChildren().front());
    ASSERT_NE(panel, nullptr);
    auto* buttons = dynamic_cast<wxRibbonButtonBar*>(panel->GetChildren().front());
    ASSERT_NE(buttons, nullptr);
    PumpFor(std::chrono::milliseconds(100));
    const wxRect about = buttons->GetItemRect(WindowIdOf(command::ID_ABOUT));
    wxUIActionSimulator pointer;
    pointer.MouseMove(
        buttons->ClientToScreen(about.GetPosition() + wxPoint(about.width / 2, about.height / 2)));
    ASSERT_TRUE(PumpUntil([&] { return panel->IsHovered() && buttons->GetHoveredItem() != nullptr; },
                          std::chrono::seconds(5)));
    const auto expectNoPointer = [&] {
        EXPECT_FALSE(panel->IsHovered());
        EXPECT_EQ(buttons->GetHoveredItem(), nullptr);
        EXPECT_EQ(buttons->GetToolTip(), nullptr);
    };
    bool shown = false;
    m_script.When<CDlgAbout>([&](CDlgAbout& dialog) {
        shown = true;
        pointer.MouseMove(dialog.GetScreenRect().GetPosition() + wxPoint(20, 20));
        PumpFor(std::chrono::milliseconds(100));
        expectNoPointer();
        dialog.EndModal(wxID_OK);
    });
    pointer.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return shown; }, std::chrono::seconds(10)));
    PumpFor(std::chrono::milliseconds(100));
    expectNoPointer();
}

TEST_F(BrowseTest, ClosingTheWindowAsksAndNoKeepsEverything) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    m_boxes.QueueAnswers({false});
    EXPECT_FALSE(Frame().ConfirmClose());
    EXPECT_EQ(m_boxes.Texts().back(), L"Are you sure, you want to close the application?");
    EXPECT_EQ(Tree().TopLevelNodes().size(), 1u);
    m_boxes.QueueAnswers({true});
    EXPECT_TRUE(Frame().ConfirmClose());
}

TEST_F(BrowseTest, CommandsFollowTheTreeAndCommandsOfLaterWindowsStayGrey) {
    StartProgram();
    using namespace command;
    struct Case {
        int id;
        bool withoutStore;
        bool withSelectedStore;
    };
    const Case cases[] = {
        {ID_ADD_PST_FILE, true, true},
        {ID_CLOSE_PST_FILE, false, true},
        {ID_REFRESH, false, true},
        {ID_APP_EXIT, true, true},
        {ID_ABOUT, true, true},
        {ID_TREE_CLOSE_PST, false, true},
        {ID_FOLDER_SAVE_ITEM, false, true},
        {ID_EXPORT_OUTLOOK_PST, false, true},
        {ID_SEARCH, false, true},
        {ID_LIVE_EXCHANGE_MAILBOX, false, true},
        {ID_OFFICE365_ARCHIVE, false, true},
        {ID_SAVE_SNAPSHOTS, false, true},
        {ID_OPEN_ITEM, false, false},
    };
    for (const Case& item : cases) EXPECT_EQ(Frame().IsEnabled(item.id), item.withoutStore) << item.id;
    AddStore(testsupport::FixturePath(kStore));
    for (const Case& item : cases) EXPECT_EQ(Frame().IsEnabled(item.id), item.withSelectedStore) << item.id;
    EXPECT_TRUE(Frame().Ribbon()->IsCommandShown(ID_OFFICE365_ARCHIVE));
}

TEST_F(BrowseTest, SelectedFolderPathJoinsFolderNamesEachAsOneHarmlessLevel) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    const wxTreeItemId storeNode = Tree().TopLevelNodes()[0];
    Tree().SelectItem(FindNode(Tree(), storeNode, L"SubInbox"));
    EXPECT_EQ(Frame().GetSelectedFolderPath(), L"Personal Folders/Inbox/SubInbox");
    Tree().SelectItem(storeNode);
    EXPECT_EQ(Frame().GetSelectedFolderPath(), store);

    // Names as a damaged store may give them, inserted the way the library inserts.
    const platform::TreeItemHandle up =
        platform::TreeInsertSorted(Tree().Handle(), Tree().HandleOf(storeNode), L"../..", 10, 10);
    const platform::TreeItemHandle inner = platform::TreeInsertSorted(Tree().Handle(), up, L"a/b", 10, 10);
    Tree().SelectItem(Tree().ItemOf(inner));
    EXPECT_EQ(Frame().GetSelectedFolderPath(), L".._../a_b");
}

TEST_F(BrowseTest, ItemListingCountsTheRowsTheLibrarySendsAndClosesAtTheEnd) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    const wxTreeItemId inbox = FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox");
    ASSERT_TRUE(inbox.IsOk());
    testsupport::RecordingWindow items;
    CParserLibrary* parser = Frame().GetParserForTreeItem(inbox);
    ASSERT_NE(parser, nullptr);
    CDlgGetItemProgress progress(&Frame(), parser, items.Handle(), Tree().HandleOf(inbox));
    progress.ShowModal();
    std::size_t rows = 0;
    for (const auto& message : items.Messages())
        rows += message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD;
    EXPECT_EQ(rows, 8u);
    EXPECT_EQ(progress.Count(), 8);
    EXPECT_EQ(progress.CountText()->GetLabel(), L"8");
    EXPECT_EQ(progress.StopFlag(), STOP_FLAG_RUN);
}

}  // namespace
}  // namespace guitest
