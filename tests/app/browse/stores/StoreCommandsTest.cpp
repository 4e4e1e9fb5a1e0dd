// Adding and closing stores through the real dialogs: the folder tree filled by the library
// behind the progress dialog, pausing, stopping and skipping it, the refusals of the add and
// close dialogs, and the selection after an add.
#include <gtest/gtest.h>
#include <wx/filedlg.h>

#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/PreviewView.h"
#include "app/browse/stores/DlgAddPstFile.h"
#include "app/browse/stores/DlgClosePst.h"
#include "app/browse/stores/DlgGetFolderProgress.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"
#include "shared/ParserProtocol.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/support/RecordingTree.h"

namespace guitest {
namespace {

// Adds and closes stores through the program's dialogs and compares the resulting tree, boxes,
// selection, list and preview with what is expected. For the tree the measure is the library
// itself: LibraryOutline fills an in-memory tree before the program starts, and its text is
// compared with the outline of the visible one. Scripts for dialogs and answers for questions are
// queued before the call that needs them, since that call returns only after its modal dialogs
// have ended. The tests of the progress dialog press its button while the fill is running and read
// its stop value.
const std::string kStore = "asposenet-Outlook-3MB.pst";
const std::string kSecondStore = "pst2john-2003_no-encryption_quickquick.pst";
const std::string kLargestStore = "pstextractor-mtnman1965.ost";

// Writes the descendants of the item depth first, one line each with two blanks per level, and
// leaves out the item itself. From a root with Inbox and Work below it, depth 0 gives "Inbox" and
// depth 1 gives "  Work". The layout has to stay the same as that of Outline, whose text is
// compared with it.
void OutlineOf(const testsupport::RecordingTree& tree, platform::TreeItemHandle item, int depth,
               std::wstring& out) {
    for (const auto& child : tree.Children(item)) {
        out += std::wstring(static_cast<std::size_t>(depth) * 2, L' ') + child.text + L"\n";
        OutlineOf(tree, static_cast<platform::TreeItemHandle>(child.id), depth + 1, out);
    }
}

// The tree the library builds for the store, filled into an in-memory tree (before the program
// runs: the library's stores are shared by every binder of the process).
std::wstring LibraryOutline(const std::wstring& storePath, bool advanced, const std::wstring& tempFolder) {
    CParserLibrary parser(ProgramFolder());
    EXPECT_TRUE(parser.OpenPSTFile(storePath, tempFolder, advanced));
    testsupport::RecordingTree tree;
    // The root stands for the store's own node, so the folders land below it as they do below the
    // top-level node of the program's tree.
    const platform::TreeItemHandle root = tree.AddRoot(storePath);
    parser.FillAllPstFolderInTree(tree.Handle(), root, platform::WindowHandle::Null,
                                  platform::WindowHandle::Null);
    // Has to happen before the program adds the same store: as the stores are shared within the
    // process, one left open here would still be open then.
    parser.ClosePSTFile(storePath);
    std::wstring out;
    OutlineOf(tree, root, 0, out);
    return out;
}

TEST_F(BrowseTest, AddedStoreFillsTheTreeAsTheLibraryBuildsItAndSelectsItsFirstFolder) {
    const std::wstring store = testsupport::FixturePath(kStore);
    const std::wstring expected = (LibraryOutline(store, false, m_temp.Path()));
    StartProgram();
    AddStore(store);
    const auto nodes = Tree().TopLevelNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Tree().TextOf(nodes[0]), store);
    EXPECT_EQ(Outline(Tree(), nodes[0]), expected);
    wxTreeItemIdValue cookie;
    EXPECT_EQ(Tree().TextOf(Tree().SelectedNode()), Tree().TextOf(Tree().GetFirstChild(nodes[0], cookie)));
    // Passes when no box was shown, or when the first one does not speak of a logon.
    EXPECT_TRUE(m_boxes.Shown().empty() || m_boxes.Texts().front().find(L"logon") == std::wstring::npos);

    // A second store keeps the selection where it was.
    const wxTreeItemId selected = Tree().GetSelection();
    AddStore(testsupport::FixturePath(kSecondStore));
    EXPECT_EQ(Tree().TopLevelNodes().size(), 2u);
    EXPECT_EQ(Tree().GetSelection(), selected);
}

TEST_F(BrowseTest, AddingAnOpenStoreAgainSaysSoSelectsItAndKeepsItOpen) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    AddStore(testsupport::FixturePath(kSecondStore));
    const std::wstring before = Outline(Tree(), Tree().TopLevelNodes()[0]);
    // The selection is still in the first store, on the folder selected by its first add; adding
    // the store again has to move it up to the store's own node.
    AddStore(store);
    ASSERT_EQ(Tree().TopLevelNodes().size(), 2u);
    EXPECT_EQ(Tree().GetSelection(), Tree().TopLevelNodes()[0]);
    EXPECT_EQ(m_boxes.Texts().back(), L"\"" + store + L"\" is already open.");
    // The store is still open in the library: its folders are still listed under its node.
    EXPECT_EQ(Outline(Tree(), Tree().TopLevelNodes()[0]), before);
    EXPECT_NE(Frame().GetParserForStore(store), nullptr);
}

TEST_F(BrowseTest, AStoreThatCanNotBeOpenedIsReportedAndLeavesNoNode) {
    StartProgram();
    // A file that is there and can be read, so that the dialog lets it through to the library.
    const std::wstring notAStore = m_temp.WriteFile(L"not-a-store.pst", {'n', 'o', 't', ' ', 'a', ' ', 's'});
    AddStore(notAStore);
    EXPECT_TRUE(Tree().TopLevelNodes().empty());
    ASSERT_FALSE(m_boxes.Texts().empty());
    // Only the start of the text is fixed; the reason given after the blank line may be any.
    EXPECT_EQ(m_boxes.Texts().back().rfind(L"Can not open \"" + notAStore + L"\".\n\n", 0), 0u)
        << m_boxes.Texts().back();
}

TEST_F(BrowseTest, AddDialogChooserListsPstOstAndAllFiles) {
    StartProgram();
    std::wstring filters;
    // Queued before the script of the add dialog, because the file chooser opens inside that
    // script, while its button click is still being handled.
    m_script.When<wxFileDialog>([&](wxFileDialog& chooser) {
        filters = chooser.GetWildcard().ToStdWstring();
        chooser.EndModal(wxID_CANCEL);
    });
    m_script.When<CDlgAddPstFile>([](CDlgAddPstFile& dialog) {
        // The click returns once the chooser has been cancelled. The second click then ends the
        // add dialog, without which OnAddPstFile would not come back.
        ClickButton(&dialog, 1044);
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().OnAddPstFile();
    // Both spellings of the extension are listed, because a case-sensitive match of *.PST alone
    // would leave out store.pst.
    EXPECT_EQ(filters, L"PST File(*.PST)|*.PST;*.pst|OST File(*.OST)|*.OST;*.ost|All Files(*.*)|*");
}

// A path typed or pasted into "Select PST File" is taken when it names a file that can be read,
// and refused with the reason otherwise (the dialog stays open).
TEST_F(BrowseTest, AddDialogTakesATypedStorePathThatNamesAFile) {
    const std::wstring ost = testsupport::CopyFixture(kLargestStore, m_temp);
    const std::wstring missing = m_temp.Path() + L"/missing.pst";
    struct Case {
        std::wstring typed;
        std::wstring refusal;  // empty when the store is added
    };
    // A missing path and a folder get the same refusal, as neither is a file. The accepted path
    // opens a store that stays open, and it is the only one the tree may hold at the end.
    const Case cases[] = {
        {missing, L"\"" + missing + L"\" is not a file. Please select the PST file"},
        {m_temp.Path(), L"\"" + m_temp.Path() + L"\" is not a file. Please select the PST file"},
        {ost, L""},
    };
    StartProgram();
    for (const Case& item : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(item.typed));
        m_boxes.Clear();
        bool stayed = false;
        m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
            auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1043));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->IsEditable());
            edit->SetFocus();
            // Goes into the control as typed text would, not into m_storePath, so the dialog has
            // to take the path over from its field on OK.
            edit->WriteText(item.typed);
            ClickButton(&dialog, wxID_OK);
            // Read straight after the click: an accepted OK has ended the modal state, a refused
            // one has not. A refused dialog must then be cancelled, or the call that opened it
            // would never return.
            stayed = dialog.IsModal();
            if (stayed) ClickButton(&dialog, wxID_CANCEL);
        });
        Frame().OnAddPstFile();
        EXPECT_EQ(stayed, !item.refusal.empty());
        if (!item.refusal.empty()) EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{item.refusal});
    }
    ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
    EXPECT_EQ(Tree().TextOf(Tree().TopLevelNodes()[0]), ost);
}

TEST_F(BrowseTest, AddDialogRefusesOkUntilAStoreAndATemporaryFolderAreChosen) {
    StartProgram();
    bool checked = false;
    m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
        EXPECT_EQ(dialog.m_tempFolder, GetTempFolder());
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(dialog.IsModal());
        // Enough to get past the first refusal. The box expected next is about the temporary
        // folder and not about this file, so the folder is checked before the path is looked up on
        // disk.
        dialog.m_storePath = L"/some/store.pst";
        dialog.m_tempFolder.clear();
        dialog.ShowFields();
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(dialog.IsModal());
        checked = true;
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().OnAddPstFile();
    EXPECT_TRUE(checked);
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Please select the PST file", L"Please Select the Temp Path."}));
    EXPECT_TRUE(Tree().TopLevelNodes().empty());
}

TEST_F(BrowseTest, CancelPausesTheFillNoGoesOnAndYesStops) {
    const std::wstring store = testsupport::FixturePath(kStore);
    const std::wstring full = (LibraryOutline(store, false, m_temp.Path()));
    StartProgram();

    // The first question is asked while the fill is paused, and No lets it finish.
    int flagWhileAsked = -1;
    m_boxes.SetHook([&](const ShownBox& box) {
        // The hook gets only the box, so it finds the progress dialog among the top-level windows
        // and reads its stop value at the moment of the question.
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<CDlgGetFolderProgress*>(window))
                flagWhileAsked = dialog->StopFlag();
        }
        EXPECT_EQ(box.text, L"Do you want to stop process?");
        EXPECT_EQ(box.caption, L"Confirmation");
    });
    m_boxes.QueueAnswers({false});
    m_script.When<CDlgGetFolderProgress>(
        [](CDlgGetFolderProgress& dialog) { ClickButton(&dialog, wxID_CANCEL); });
    AddStore(store);
    EXPECT_EQ(flagWhileAsked, STOP_FLAG_PAUSE);
    // After No, the tree must be as complete as one filled without a pause.
    EXPECT_EQ(Outline(Tree(), Tree().TopLevelNodes()[0]), full);

    // Yes stops it: what was delivered stays, the stop value is back at run for the next call.
    Frame().CloseStoreByPath(store);
    m_boxes.QueueAnswers({true});
    int flagAfter = -1;
    m_script.When<CDlgGetFolderProgress>([&](CDlgGetFolderProgress& dialog) {
        ClickButton(&dialog, wxID_CANCEL);
        EXPECT_FALSE(dialog.CancelButton()->IsEnabled());
        // The stop value goes back to run only when the worker is through, so the script waits for
        // that before reading it.
        PumpUntil([&dialog] { return dialog.WorkerEnded(); });
        flagAfter = dialog.StopFlag();
    });
    AddStore(store);
    ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
    EXPECT_EQ(flagAfter, STOP_FLAG_RUN);
    // Less or equal, because the stop may come when the last folder has already been delivered; a
    // shorter tree can not be demanded.
    EXPECT_LE(Outline(Tree(), Tree().TopLevelNodes()[0]).size(), full.size());
}

TEST_F(BrowseTest, SkipDuringThePageScanEndsTheScanOnlyAndTheTreeIsStillFilled) {
    // The largest of the three stores gives the page scan more time, and so a better chance of
    // pressing the button while it reads Skip.
    const std::wstring store = testsupport::FixturePath(kLargestStore);
    const std::wstring full = (LibraryOutline(store, false, m_temp.Path()));
    StartProgram();
    bool sawSkip = false;
    m_boxes.QueueAnswers({true});
    m_script.When<CDlgGetFolderProgress>([&](CDlgGetFolderProgress& dialog) {
        // Waits in the script's own loop until the button reads "Skip" (or the fill ended).
        PumpUntil([&] { return dialog.CancelButton()->GetLabel() == L"Skip" || dialog.WorkerEnded(); });
        // The fill ended without the label being seen, so there is nothing to press; the queued
        // Yes stays unused and the test is skipped further down.
        if (dialog.CancelButton()->GetLabel() != L"Skip") return;
        sawSkip = true;
        ClickButton(&dialog, wxID_CANCEL);
    });
    AddStore(store, true);
    ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
    // Comes after the check on the node, so the store must have been added even in a run that
    // missed the scan.
    if (!sawSkip) GTEST_SKIP() << "the page scan ended before the button could be pressed";
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Do you want to skip process?"});
    // The folders are read after the scan: the store's own hierarchy is all there.
    EXPECT_EQ(Outline(Tree(), Tree().TopLevelNodes()[0]), full);
}

TEST_F(BrowseTest, ClosingOneStoreAsksAndNoKeepsIt) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    // One answer for each of the two closes below: No leaves the store in the tree, Yes removes
    // it.
    m_boxes.QueueAnswers({false, true});
    Frame().OnClosePstFile();
    EXPECT_EQ(Tree().TopLevelNodes().size(), 1u);
    EXPECT_EQ(m_boxes.Texts().back(), L"Are you sure you want to close \"" + store + L"\" File?");
    Frame().OnClosePstFile();
    EXPECT_TRUE(Tree().TopLevelNodes().empty());
    EXPECT_EQ(Frame().CaptionText(), L"Item List");
    // The library no longer has the store: opening it again works.
    AddStore(store);
    EXPECT_EQ(Tree().TopLevelNodes().size(), 1u);
}

TEST_F(BrowseTest, ClosingAStoreLeavesTheListCaptionAndPreviewOfTheFolderStillSelected) {
    const std::wstring shown = testsupport::FixturePath(kStore);
    const std::wstring other = testsupport::FixturePath(kSecondStore);
    // The same two stores are opened in both cases, and the folder shown belongs to the second;
    // what changes is which store is closed.
    struct Case {
        std::wstring closed;
        bool keepsFolder;  // the selected folder is of the other store
    };
    for (const Case& item : {Case{other, true}, Case{shown, false}}) {
        SCOPED_TRACE(platform::Utf8FromWide(item.closed));
        StartProgram();
        AddStore(other);
        AddStore(shown);
        // Nodes stand in the order of adding, so index 1 is the store whose folder is to be shown.
        const wxTreeItemId inbox = FindNode(Tree(), Tree().TopLevelNodes()[1], L"Inbox");
        Tree().SelectItem(inbox);
        // Caption and tabs are asserted before the close, since the checks afterwards mean
        // something only if the folder was really on display.
        ASSERT_EQ(Frame().CaptionText(), L"Inbox: <Item Count = 8>");
        ASSERT_TRUE(Frame().PreviewView()->IsShowingTabs());

        Frame().CloseStoreByPath(item.closed);
        // Gives events still waiting after the close time to run, so that a late change of the
        // selection or the list would be noticed.
        PumpFor(std::chrono::milliseconds(50));
        ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
        if (item.keepsFolder) {
            EXPECT_EQ(Tree().GetSelection(), inbox);
            EXPECT_EQ(Frame().CaptionText(), L"Inbox: <Item Count = 8>");
            EXPECT_EQ(Frame().ItemView()->List()->RowCount(), 8);
            EXPECT_TRUE(Frame().PreviewView()->IsShowingTabs());
        } else {
            EXPECT_FALSE(Tree().HasSelectedNode());
            EXPECT_EQ(Frame().CaptionText(), L"Item List");
            EXPECT_EQ(Frame().ItemView()->List()->RowCount(), 0);
            EXPECT_FALSE(Frame().PreviewView()->IsShowingTabs());
        }
        // Ends the program so that the next case starts a fresh one. The framework calls TearDown
        // again after the test body, so it has to put up with a second call in a row.
        TearDown();
    }
}

TEST_F(BrowseTest, CloseDialogClosesOnlyTheStoresCheckedAtTheConfirmedOk) {
    StartProgram();
    const std::wstring first = testsupport::FixturePath(kStore);
    const std::wstring second = testsupport::FixturePath(kSecondStore);
    AddStore(first);
    AddStore(second);
    // Only the two questions use these answers: the box about nothing being checked asks nothing,
    // so No goes to the second OK and Yes to the third.
    m_boxes.QueueAnswers({false, true});
    m_script.When<CDlgClosePst>([&](CDlgClosePst& dialog) {
        ASSERT_EQ(dialog.Grid()->GetNumberRows(), 2);
        EXPECT_EQ(dialog.Grid()->GetCellValue(0, 1), first);
        ClickButton(&dialog, wxID_OK);  // nothing checked
        dialog.SetChecked(0, true);
        dialog.SetChecked(1, true);
        ClickButton(&dialog, wxID_OK);  // answered No
        EXPECT_TRUE(dialog.IsModal());
        // The No left the dialog open with both rows checked. Taking the first check off now means
        // that the confirmed OK closes the second store alone, which shows that the checks are
        // read anew at each OK.
        dialog.SetChecked(0, false);
        ClickButton(&dialog, wxID_OK);  // answered Yes
    });
    Frame().OnClosePstFile();
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Please select at least one PST file.",
                                         L"Are you sure you want to close selected PST file?",
                                         L"Are you sure you want to close selected PST file?"}));
    const auto nodes = Tree().TopLevelNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Tree().TextOf(nodes[0]), first);
}

}  // namespace
}  // namespace guitest
