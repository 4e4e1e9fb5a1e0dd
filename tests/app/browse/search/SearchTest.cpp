// The search dialog through the "Search" command, the built parser library and store fixtures:
// hits against what the item filter finds on the test's own walk of the same folders, the
// refused searches, the stop question (pause, go on, stop), Clear, a hit in the preview, saving
// hits as files that independent readers read, and the GUI thread reading full records while
// the worker's listing waits inside the library's send, many times over.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <map>
#include <set>

#include "app/browse/controls/ReportGrid.h"
#include "app/browse/items/DlgListItemSave.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/preview/DlgPriviewFileds.h"
#include "app/browse/preview/PreviewView.h"
#include "app/browse/search/DlgSearch.h"
#include "app/browse/search/DlgSearchTabs.h"
#include "app/browse/search/SearchFilterBar.h"
#include "app/browse/search/SearchItemList.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/model/CommandTable.h"
#include "app/model/FolderPath.h"
#include "app/model/ItemFilter.h"
#include "app/model/ParserLibrary.h"
#include "app/model/SearchItemTest.h"
#include "platform/Text.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/app/browse/SavedMessageReader.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/RecordingWindow.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// The store of the tests that don't override Store(). Several of them name its items outright,
// such as "Freebusy Data|LocalFreebusy" or the two "Multiple attachments" messages, so exchanging
// the fixture means revisiting those expectations.
const std::string kStore = "asposenet-Outlook-3MB.pst";
// Compared letter for letter with the text of the last box. The benchmark also recognises the end
// of a search by this text, so a changed wording would leave it without a measured time.
const std::wstring kCompleted = L"Search process completed successfully";
const std::wstring kStopped = L"Search process stop by user";
// The limit for one search or one save. It is well below the 600 seconds allowed for the whole
// command, so a run that hangs fails at its own wait first.
constexpr auto kRunLimit = std::chrono::seconds(120);

// A listed message of the test's own walk: the row facts the search tests.
struct WalkedItem {
    std::wstring folder;  // the folder's name
    std::wstring messageClass;
    std::wstring subject;
    // Kept in the order in which MatchSender takes them, so the four can be passed on by index.
    std::wstring senders[4];  // sender name and address, representing name and address
    // Stays a default-constructed date when the row has none.
    platform::DateTime date;
    // The row's 0x0E07 value. The attachment test takes bit 0x10 of it as the mark of an item with
    // attachments.
    std::int32_t flags = 0;
};

// Lists every folder below the store's root folder (depth 2 and more below the store's node),
// as the library lists them, before the program starts; the listing's time (without opening the
// store and reading its folders) in seconds when asked for.
std::vector<WalkedItem> WalkStore(const std::wstring& store, const std::wstring& tempFolder,
                                  double* listingSeconds = nullptr) {
    std::vector<WalkedItem> items;
    // The test's own parser object, separate from the one the program works with, so that the
    // expected hits don't come from the code path under test.
    CParserLibrary parser(ProgramFolder());
    EXPECT_TRUE(parser.OpenPSTFile(store, tempFolder, false));
    // Shared between the walk and the window's callback: the walk writes the name just before it
    // asks for a folder's items, and the callback copies it into each row. This depends on the
    // items arriving before GetAllPSTItemFromFolder returns; items that came later would carry the
    // name of a following folder.
    std::wstring folder;
    {
        // Stands in for the program's item window. The library's listing sends it one record per
        // item, and the lambda turns each into a WalkedItem while the sender waits.
        testsupport::RecordingWindow window(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                if (message.message != UM_PST_ITEM || message.wparam != PST_ITEM_RECORD ||
                    message.lparam == 0)
                    return 0;
                // Seen through a reference for the length of this call. Everything needed is
                // copied into the item, so nothing points into the record after the callback
                // returns.
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                // The initializer ends at the date, so flags starts as 0 and is filled in below.
                WalkedItem item{folder,
                                row.GetString(0x001A),
                                row.GetString(0x0037),
                                {row.GetString(0x0C1A), row.GetString(0x0C1F), row.GetString(0x0042),
                                 row.GetString(0x0065)},
                                platform::DateTime()};
                // A failed read may have touched the date, so it is set back to the default. Items
                // without a date then look the same to the filter, whatever the call left behind.
                if (!row.GetMessageDate(item.date)) item.date = platform::DateTime();
                item.flags = row.GetLong(0x0E07);
                items.push_back(item);
                return 0;
            });
        testsupport::RecordingWindow progress;
        testsupport::RecordingTree tree;
        // The tree the folders are filled into hangs below this node. Its children are the store's
        // root folder, and the folders to list start one level further down.
        const platform::TreeItemHandle root = tree.AddRoot(store);
        parser.FillAllPstFolderInTree(tree.Handle(), root, platform::WindowHandle::Null,
                                      platform::WindowHandle::Null);
        // Has to come before the walk, because the items of the listing go to the windows named
        // here. The folder tree was filled before with no windows at all.
        parser.SetPSTParentGUI(window.Handle(), progress.Handle());
        // Depth-first walk over the recorded tree. Called with depth 1 for the store's node, it
        // skips listing that node's children but still descends into them; from depth 2 on, each
        // child is listed before its own children. The function object is declared by its full
        // type because the lambda calls itself through the reference.
        std::function<void(platform::TreeItemHandle, const std::wstring&, int)> walk =
            [&](platform::TreeItemHandle node, const std::wstring& path, int depth) {
                for (const auto& child : tree.Children(node)) {
                    const auto handle = static_cast<platform::TreeItemHandle>(child.id);
                    const std::wstring childPath = path.empty() ? child.text : path + L"\\" + child.text;
                    if (depth >= 2) {
                        // Must be set before the listing call below, since the callback reads it
                        // while that call runs.
                        folder = child.text;
                        parser.GetAllPSTItemFromFolder(handle);
                    }
                    walk(handle, childPath, depth + 1);
                }
            };
        // The clock starts after the store is open and its folders are in the tree, so the time
        // covers the item listing and the callback's copying.
        const auto started = std::chrono::steady_clock::now();
        walk(root, L"", 1);
        if (listingSeconds != nullptr)
            *listingSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    // The block above has ended, so the recording windows and the tree are already gone when the
    // store closes. Closing it here also ends the test's own use of the file before the program
    // adds the same store.
    parser.ClosePSTFile(store);
    return items;
}

// The hits the item filter gives on the walk: the row tests of a search, with a From term in
// include mode never matching an item without any sender text.
std::multiset<std::wstring> FilterHits(const std::vector<WalkedItem>& items,
                                       const CSearchCriteria& criteria) {
    // A multiset, because folder name and subject don't identify an item: two messages with the
    // same subject in one folder, or in two folders of the same name, must count as two hits.
    std::multiset<std::wstring> hits;
    for (const WalkedItem& item : items) {
        CItemFilter filter;
        // Class, subject and date are tested first. MatchSender below receives no criteria of its
        // own, so it has to be called on this same filter object after MatchSearch has been given
        // them.
        if (!filter.MatchSearch(&criteria, item.messageClass, item.subject, item.date)) continue;
        const bool noSender = item.senders[0].empty() && item.senders[1].empty() && item.senders[2].empty() &&
                              item.senders[3].empty();
        // An item with no sender text is decided here without asking the filter: it is dropped
        // when the term is to be included and kept when it is to be excluded. An item with at
        // least one sender text is left to MatchSender. Without a From term the whole test is
        // skipped.
        if (criteria.m_senderOn != 0) {
            if (noSender
                    ? criteria.m_senderInclude == 1
                    : !filter.MatchSender(item.senders[0], item.senders[1], item.senders[2], item.senders[3]))
                continue;
        }
        hits.insert(item.folder + L"|" + item.subject);
    }
    return hits;
}

// Selects the entry as the user would, with the choice's event.
void Choose(wxChoice* choice, int index) {
    // SetSelection sends no event, so a handler that enables or disables other controls would not
    // run. The event is therefore built and processed by hand below.
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetInt(index);
    event.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(event);
}

// The program with one store added and its top node selected, and the search dialog opened
// through the "Search" command.
class SearchFixture : public BrowseTest {
protected:
    // Starts the program, so whatever a test wants to do with the store on its own has to happen
    // before this call.
    void Open(const std::string& store) {
        StartProgram();
        AddStore(testsupport::FixturePath(store));
        // The store's top node: the whole copy is ticked.
        Tree().SelectItem(Tree().TopLevelNodes()[0]);
    }

    // Opens the dialog through the "Search" command and runs the steps on it once its tree is
    // filled; then closes it.
    void WithDialog(const std::function<void(CDlgSearch&)>& steps) {
        // Set after RunCommand has returned. The wait below therefore also keeps this function's
        // locals, and the caller's steps, alive for as long as the dialog's lambdas refer to them.
        bool done = false;
        // Registered before the command is sent, because the steps are run from here when the
        // dialog appears.
        m_script.When<CDlgSearch>([&](CDlgSearch& dialog) {
            // The folders come into the dialog's tree after it has opened. More than one node
            // means that something below the root has arrived.
            EXPECT_TRUE(PumpUntil([&] { return dialog.Tree()->GetCount() > 1; }));
            PumpFor(std::chrono::milliseconds(50));  // the ticks reach the sub-folders
            steps(dialog);
            // A step may leave a search running, and OnCancel on a running search asks the stop
            // question instead of closing. Waiting for the idle state makes sure the call below
            // closes the dialog.
            EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
            dialog.OnCancel();
        });
        // Posted rather than called, so that the command runs from the event loop that PumpUntil
        // keeps turning.
        Frame().CallAfter([&] {
            Frame().RunCommand(command::ID_SEARCH);
            done = true;
        });
        ASSERT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(600)));
        // Each dialog a step has announced must also have appeared. An unused entry means that a
        // command failed to open its dialog.
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    // For a search that is refused, the dialog is still idle after the click and the wait ends at
    // once, so callers have to check the box or the rows themselves. Answers to questions must be
    // queued before this call.
    static void SearchAndWait(CDlgSearch& dialog) {
        ClickButton(&dialog, CDlgSearch::kSearchId);
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
    }

    // The result rows as "folder name|subject".
    static std::multiset<std::wstring> Rows(CDlgSearch& dialog) {
        // The same form and container as FilterHits gives, so the two can be compared directly,
        // duplicates included and the order of the rows left out.
        std::multiset<std::wstring> rows;
        CItemListTable& table = dialog.ResultList()->Table();
        for (int row = 0; row < table.RowCount(); ++row) {
            const std::wstring path = table.GetValue(row, CItemListTable::kFolderName).ToStdWstring();
            // Cuts the display path down to the last name: "Store/Top/Inbox" gives "Inbox".
            // Without a slash rfind returns npos, and npos + 1 wraps to 0, which leaves the whole
            // text.
            rows.insert(path.substr(path.rfind(L'/') + 1) + L"|" +
                        table.GetValue(row, CItemListTable::kSubject).ToStdWstring());
        }
        return rows;
    }

    // Selects every row shown and saves them as Internet message files below the target.
    void SaveAllAsEml(CDlgSearch& dialog, const std::wstring& target) {
        // Takes the rows the list shows at that moment. A selection made before doesn't matter,
        // and rows hidden by the filter bar are not saved.
        dialog.ResultList()->RunMenuCommand(command::ID_SELECT_ALL_ITEMS);
        // The handler has to be in place before OnSaveItems opens the dialog. It starts the save,
        // waits for the end and closes the dialog, so the files are complete when this function
        // returns.
        m_script.When<CDlgListItemSave>([&](CDlgListItemSave& save) {
            save.TargetEdit()->SetValue(target);
            ClickButton(&save, wxID_OK);
            EXPECT_TRUE(PumpUntil([&] { return !save.IsRunning(); }, kRunLimit));
            ClickButton(&save, wxID_CANCEL);
        });
        dialog.OnSaveItems(command::ID_ITEM_SAVE_MSG_UNICODE + 2);  // Eml
    }

    // An empty text when no box was shown, so that a comparison fails cleanly instead of calling
    // back() on an empty list.
    std::wstring LastBox() const { return m_boxes.Shown().empty() ? L"" : m_boxes.Shown().back().text; }
};

// Base of the tests that compare the dialog with the test's own listing. SetUp walks the store
// first and starts the program afterwards; a derived class changes the store by overriding
// Store().
class SearchTest : public SearchFixture {
protected:
    void SetUp() override {
        m_walk = WalkStore(testsupport::FixturePath(Store()), m_temp.Path() + L"/walk");
        Open(Store());
    }
    // Called from SetUp, when the object is completely constructed, so the override of a derived
    // class is the one that runs.
    virtual std::string Store() const { return kStore; }

    // All items below the store's root folder, read once per test before the program starts. Its
    // size is also the number of hits expected from a search without criteria.
    std::vector<WalkedItem> m_walk;
};

// Each row names its folder by display path, token path and main-tree node; its ids read the
// message again.
void ExpectRowFolders(CDlgSearch& dialog, CSCFoldersTree& mainTree) {
    // The asserts below leave just this function when they fail; the calling test goes on with its
    // next case.
    CItemListTable& table = dialog.ResultList()->Table();
    for (int row = 0; row < table.RowCount(); ++row) {
        const std::wstring shown = table.GetValue(row, CItemListTable::kFolderName).ToStdWstring();
        const std::wstring path = table.GetValue(row, CItemListTable::kCreateFolderName).ToStdWstring();
        EXPECT_EQ(DisplayFolderPath(path), shown);
        unsigned long long handle = 0;
        // The cell holds the tree handle as decimal text. It is turned back into a number and
        // looked up in the main window's tree, which shows that a hit can be traced to its folder
        // there and not just in the dialog's own tree.
        ASSERT_TRUE(table.GetValue(row, CItemListTable::kTreeFolder).ToULongLong(&handle));
        const wxTreeItemId node = mainTree.ItemOf(static_cast<platform::TreeItemHandle>(handle));
        ASSERT_TRUE(node.IsOk());
        // The node carries the folder's own name, the row the whole display path, so the last part
        // of the path is compared.
        EXPECT_EQ(mainTree.TextOf(node), shown.substr(shown.rfind(L'/') + 1));
        EXPECT_NE(table.IdsOf(row).dataBlockId, 0u);
    }
}

// A store whose messages have many dates, senders and classes.
class SearchFilterTest : public SearchTest {
protected:
    std::string Store() const override { return "asposenet-SampleOstFile.ost"; }
};

TEST_F(SearchFilterTest, FindsExactlyWhatTheItemFilterFindsOnTheSameFolders) {
    struct Case {
        const char* name;
        // Sets just the fields its case is about. The loop empties all the others beforehand, so
        // the cases don't depend on their order.
        std::function<void(CDlgSearch&)> fill;
    };
    // ChangeValue sets the text without sending a text event; the criteria are read from the boxes
    // when the search starts.
    const auto set = [](wxTextCtrl* edit, const wchar_t* text) { edit->ChangeValue(text); };
    // The texts can be chosen freely, because the expected hits are worked out from the criteria
    // the dialog itself delivers. The one condition is that a case finds some items of the store
    // but not all of them, which the loop checks.
    const std::vector<Case> cases = {
        {"subject word", [&](CDlgSearch& d) { set(d.General()->Edit(0), L" meeting ;; Undeliverable"); }},
        {"sender", [&](CDlgSearch& d) { set(d.General()->Edit(1), L"administrator"); }},
        {"sender excluded",
         [&](CDlgSearch& d) {
             set(d.General()->Edit(1), L"administrator");
             d.General()->ExcludeBox(1)->SetValue(true);
         }},
        {"class", [&](CDlgSearch& d) { set(d.Advanced()->ClassEdit(), L"IPM.Note"); }},
        {"class excluded",
         [&](CDlgSearch& d) {
             set(d.Advanced()->ClassEdit(), L"IPM.Note");
             d.Advanced()->ExcludeClassBox()->SetValue(true);
         }},
        {"date range",
         [&](CDlgSearch& d) {
             // The FILTER_DATE_ constants serve as the choice's indexes, so the order of its
             // entries and the values of the constants have to stay in step.
             d.Advanced()->DateMode()->SetSelection(FILTER_DATE_BETWEEN);
             d.Advanced()->FromPicker()->SetValue(wxDateTime(1, wxDateTime::Apr, 2011));
             d.Advanced()->ToPicker()->SetValue(wxDateTime(31, wxDateTime::Jul, 2011));
         }},
        {"date before",
         [&](CDlgSearch& d) {
             d.Advanced()->DateMode()->SetSelection(FILTER_DATE_BEFORE);
             d.Advanced()->FromPicker()->SetValue(wxDateTime(22, wxDateTime::Mar, 2011));
         }},
    };
    WithDialog([&](CDlgSearch& dialog) {
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            // Every search starts from empty criteria.
            for (int field = 0; field < 5; ++field) {
                dialog.General()->Edit(field)->ChangeValue(L"");
                dialog.General()->ExcludeBox(field)->SetValue(false);
            }
            dialog.Advanced()->ClassEdit()->ChangeValue(L"");
            dialog.Advanced()->ExcludeClassBox()->SetValue(false);
            dialog.Advanced()->DateMode()->SetSelection(FILTER_DATE_ALL);
            test.fill(dialog);
            // Read from the two tabs into one object, as a search needs both. The filter on the
            // walk and the dialog's search thus start from the same input and can differ only in
            // what they do with it.
            CSearchCriteria criteria;
            ASSERT_TRUE(dialog.General()->GetCriteria(criteria));
            ASSERT_TRUE(dialog.Advanced()->GetCriteria(criteria));
            const std::multiset<std::wstring> expected = FilterHits(m_walk, criteria);
            // Each case tells items apart.
            EXPECT_GT(expected.size(), 0u);
            EXPECT_LT(expected.size(), m_walk.size());

            if (dialog.ResultList()->RowCount() > 0) m_boxes.QueueAnswers({true});
            // Forgets the boxes of the case before, so that LastBox can only return one that this
            // search has shown.
            m_boxes.Clear();
            SearchAndWait(dialog);
            // Compares contents and counts, not the order in which the worker delivered the hits.
            EXPECT_EQ(Rows(dialog), expected);
            EXPECT_EQ(LastBox(), kCompleted);
            EXPECT_EQ(dialog.CountLabel()->GetLabel(),
                      wxString::Format(L"Search Result = \"%d\"", static_cast<int>(expected.size())));
            ExpectRowFolders(dialog, Tree());
        }
    });
}

TEST_F(SearchTest, AnItemWithoutSenderTextPassesAFromTermOnlyWhenExcluded) {
    // The item of this store that has no text in any of the four sender fields, written in the
    // form that Rows gives.
    const std::wstring noSender = L"Freebusy Data|LocalFreebusy";
    WithDialog([&](CDlgSearch& dialog) {
        dialog.General()->Edit(1)->ChangeValue(L"saqib");
        SearchAndWait(dialog);
        const auto included = Rows(dialog);
        // With the term included, an item must show a matching sender, and one without any sender
        // text has nothing that could match.
        EXPECT_EQ(included.count(noSender), 0u);
        dialog.General()->ExcludeBox(1)->SetValue(true);
        // For the question about replacing the hits that the first search left in the list.
        m_boxes.QueueAnswers({true});
        SearchAndWait(dialog);
        // With the same term excluded, only a matching sender would remove the item. Having none,
        // it stays, as FilterHits also decides.
        EXPECT_EQ(Rows(dialog).count(noSender), 1u);
    });
}

TEST_F(SearchTest, RecipientAndAttachmentTermsReadTheFullRecordOfCandidatesOnly) {
    WithDialog([&](CDlgSearch& dialog) {
        // Sent with its event, because the name box is enabled by the reaction to the choice,
        // which the next line checks.
        Choose(dialog.Advanced()->AttachmentOption(), 2);
        EXPECT_TRUE(dialog.Advanced()->NameEdit()->IsEnabled());
        dialog.Advanced()->NameEdit()->ChangeValue(L"Sunset");
        SearchAndWait(dialog);
        EXPECT_EQ(Rows(dialog), (std::multiset<std::wstring>{L"Inbox|Multiple attachments",
                                                             L"Sent Items|Multiple attachments"}));
        // Only the items flagged with attachments were read.
        int withAttachments = 0;
        // Counts the walk's items with bit 0x10 in their flags. These are the candidates whose
        // attachment names can't be told from the listed row.
        for (const WalkedItem& item : m_walk) withAttachments += (item.flags & 0x10) != 0 ? 1 : 0;
        // Equality checks both directions: no flagged item was left unread, and no record was
        // fetched for an item that the row alone rules out.
        EXPECT_EQ(dialog.RecordsRead(), withAttachments);

        // "No Attachment" leaves out every flagged item and ignores the (disabled) name.
        Choose(dialog.Advanced()->AttachmentOption(), 1);
        EXPECT_FALSE(dialog.Advanced()->NameEdit()->IsEnabled());
        m_boxes.QueueAnswers({true});
        SearchAndWait(dialog);
        // No other criterion is set, so what remains is the whole walk less the flagged items. Had
        // the name "Sunset", still in the disabled box, been applied, the count would not fit.
        EXPECT_EQ(dialog.ResultList()->RowCount(), static_cast<int>(m_walk.size()) - withAttachments);
        // The flag in the listed row settles this choice, so not one full record is needed. It
        // also shows that the count starts again with each search.
        EXPECT_EQ(dialog.RecordsRead(), 0);
    });
}

TEST_F(SearchTest, UnusableSearchesAreRefusedWithTheirMessages) {
    WithDialog([&](CDlgSearch& dialog) {
        CDlgSearchAddvanced& advanced = *dialog.Advanced();
        struct Case {
            const char* name;
            std::function<void()> fill;
            std::wstring message;
        };
        // The exact text the box shows; all four unusable date ranges lead to it.
        const std::wstring range = L"\"From\" date is less then \"To\" date.";
        const wxDateTime day(21, wxDateTime::Jun, 2011);
        // A range needs both ends, and From has to lie before To. Equal dates are refused too, so
        // the smallest range accepted has To one day after From.
        const std::vector<Case> cases = {
            {"same dates", [&] { advanced.FromPicker()->SetValue(day), advanced.ToPicker()->SetValue(day); },
             range},
            {"From after To",
             [&] {
                 advanced.FromPicker()->SetValue(day), advanced.ToPicker()->SetValue(day - wxDateSpan::Day());
             },
             range},
            {"no end",
             [&] { advanced.FromPicker()->SetValue(day), advanced.ToPicker()->SetValue(wxInvalidDateTime); },
             range},
            {"no start",
             [&] { advanced.FromPicker()->SetValue(wxInvalidDateTime), advanced.ToPicker()->SetValue(day); },
             range},
        };
        // Stays selected for all the cases, which just move the two pickers.
        advanced.DateMode()->SetSelection(FILTER_DATE_BETWEEN);
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            test.fill();
            m_boxes.Clear();
            ClickButton(&dialog, CDlgSearch::kSearchId);
            // Checked right after the click without pumping events: a refused search must not have
            // started at all, so there is nothing to wait for.
            EXPECT_TRUE(dialog.IsIdle());
            // The whole list is compared, so a second box after the refusal would fail the test as
            // well.
            ASSERT_EQ(m_boxes.Texts(), std::vector<std::wstring>{test.message});
        }

        // "Last 7 Days" searches from seven days before today's midnight to today's midnight.
        advanced.DateMode()->SetSelection(FILTER_DATE_LAST_7_DAYS);
        CSearchCriteria criteria;
        // The tab turns the relative choice into fixed dates, so the criteria carry the "between"
        // mode and two midnights. On 21 June this gives 14 June 00:00:00 as the start and 21 June
        // 00:00:00 as the end, which leaves out messages of the current day.
        ASSERT_TRUE(advanced.GetCriteria(criteria));
        const wxDateTime today = wxDateTime::Today();
        const wxDateTime weekAgo = today - wxDateSpan::Days(7);
        EXPECT_EQ(criteria.m_dateMode, FILTER_DATE_BETWEEN);
        EXPECT_EQ(criteria.m_to.Format(L"%Y-%m-%d %H:%M:%S"),
                  today.Format("%Y-%m-%d 00:00:00").ToStdWstring());
        EXPECT_EQ(criteria.m_from.Format(L"%Y-%m-%d %H:%M:%S"),
                  weekAgo.Format("%Y-%m-%d 00:00:00").ToStdWstring());
        // Back to no date limit, so that the refusals below can come from the folders alone.
        advanced.DateMode()->SetSelection(FILTER_DATE_ALL);

        // No folder ticked, or only the store node.
        wxTreeItemIdValue first;
        // The store's node is the first child of the dialog's root node. It is remembered here
        // because it is ticked again alone further down.
        const wxTreeItemId storeNode = dialog.Tree()->GetFirstChild(dialog.Tree()->GetRootItem(), first);
        dialog.Tree()->SetSelectSubFolders(true);
        dialog.Tree()->SetChecked(dialog.Tree()->GetRootItem(), false);
        // Visits each node itself, so the result doesn't depend on whether or when a tick spreads
        // from a parent to its children. The cookie is local to each call, because the loop over
        // the siblings goes on after the recursion has walked the child's own subtree.
        std::function<void(const wxTreeItemId&)> untick = [&](const wxTreeItemId& item) {
            dialog.Tree()->SetChecked(item, false);
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = dialog.Tree()->GetFirstChild(item, cookie); child.IsOk();
                 child = dialog.Tree()->GetNextChild(item, cookie))
                untick(child);
        };
        untick(dialog.Tree()->GetRootItem());
        // The two clicks that follow share one list of boxes: the first finds nothing ticked, the
        // second just the store's node, and each must add its own message.
        m_boxes.Clear();
        ClickButton(&dialog, CDlgSearch::kSearchId);
        dialog.Tree()->SetChecked(storeNode, true);
        ClickButton(&dialog, CDlgSearch::kSearchId);
        EXPECT_EQ(m_boxes.Texts(),
                  (std::vector<std::wstring>{
                      L"Please select at least one folder from folder list.",
                      L"Please select at least one folder from folder list. you are selecting Store Name"}));
        EXPECT_TRUE(dialog.IsIdle());
    });
}

TEST_F(SearchTest, TheStopQuestionPausesGoesOnOrStopsAndClearEmptiesTheList) {
    const std::wstring question = L"Do you want to stop current search process?";
    // Filled by the hook at the moment a question is on screen. The stop value can't be read from
    // outside then, since the call that shows the box has not returned.
    std::vector<int> valuesWhileAsked;
    WithDialog([&](CDlgSearch& dialog) {
        // Runs for every box, so it picks out the stop question by its text and leaves out the
        // question about old results and the end messages.
        m_boxes.SetHook([&](const ShownBox& box) {
            if (box.text == question) valuesWhileAsked.push_back(dialog.GetStopValue());
        });
        // The criteria stay empty throughout this test, so a search that runs to its end must list
        // every item of the walk.
        const int all = static_cast<int>(m_walk.size());

        // No: the run goes on to the end.
        m_boxes.QueueAnswers({false});
        ClickButton(&dialog, CDlgSearch::kSearchId);
        // The click returns while the worker is still running, so the buttons can be checked in
        // their running state before any events are pumped.
        EXPECT_TRUE(dialog.FindWindow(CDlgSearch::kStopId)->IsEnabled());
        EXPECT_FALSE(dialog.FindWindow(CDlgSearch::kSearchId)->IsEnabled());
        EXPECT_FALSE(dialog.ResultList()->IsListEnabled());
        ClickButton(&dialog, CDlgSearch::kStopId);
        // Answering No has taken the value from pause back to run, without which the worker would
        // stay held and the wait below would run into its limit.
        EXPECT_EQ(dialog.GetStopValue(), STOP_FLAG_RUN);
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
        EXPECT_EQ(LastBox(), kCompleted);
        EXPECT_EQ(dialog.ResultList()->RowCount(), all);
        EXPECT_TRUE(dialog.ResultList()->IsListEnabled());
        EXPECT_TRUE(dialog.FindWindow(CDlgSearch::kClearId)->IsEnabled());

        // Escape while running asks too; Yes stops, and everything is off until the run ended.
        m_boxes.QueueAnswers({true, true});
        ClickButton(&dialog, CDlgSearch::kSearchId);
        // The old hits are gone as soon as the new search has started.
        EXPECT_EQ(dialog.ResultList()->RowCount(), 0);
        // What Escape calls. While a search runs it must ask and leave the dialog open; closing is
        // its effect in the idle state.
        dialog.OnCancel();
        EXPECT_EQ(dialog.GetStopValue(), STOP_FLAG_STOP);
        EXPECT_TRUE(dialog.IsShown());
        for (int id :
             {CDlgSearch::kSearchId, CDlgSearch::kStopId, CDlgSearch::kClearId, CDlgSearch::kSaveItemId})
            EXPECT_FALSE(dialog.FindWindow(id)->IsEnabled()) << id;
        // The stop value is just a request to the worker. The dialog counts as idle once the run
        // has really ended, and until then no button may start or change anything.
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
        EXPECT_EQ(LastBox(), kStopped);
        // Hits found before the stop stay in the list. How many depends on how far the worker got,
        // and it may be none, in which case the next search has no old results to ask about.
        const int kept = dialog.ResultList()->RowCount();
        EXPECT_LT(kept, all);
        EXPECT_EQ(dialog.CountLabel()->GetLabel(), wxString::Format(L"Search Result = \"%d\"", kept));
        // Exactly two stop questions were asked, and the run was on hold during both, the one
        // answered No and the one answered Yes.
        EXPECT_EQ(valuesWhileAsked, (std::vector<int>{STOP_FLAG_PAUSE, STOP_FLAG_PAUSE}));

        // Enter while idle searches; No to the question about the old results starts nothing.
        if (kept > 0) m_boxes.QueueAnswers({true});
        dialog.OnOK();
        EXPECT_FALSE(dialog.IsIdle());
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
        EXPECT_EQ(dialog.ResultList()->RowCount(), all);
        // Answered with No, the question must leave both the idle state and the full list
        // untouched.
        m_boxes.QueueAnswers({false});
        ClickButton(&dialog, CDlgSearch::kSearchId);
        EXPECT_TRUE(dialog.IsIdle());
        EXPECT_EQ(dialog.ResultList()->RowCount(), all);

        // Clear, after its question.
        m_boxes.QueueAnswers({true});
        ClickButton(&dialog, CDlgSearch::kClearId);
        EXPECT_EQ(dialog.ResultList()->RowCount(), 0);
        EXPECT_EQ(dialog.CountLabel()->GetLabel(), L"");
        EXPECT_FALSE(dialog.FindWindow(CDlgSearch::kClearId)->IsEnabled());
        EXPECT_EQ(m_boxes.Shown().back().text, L"Are you sure you want to clear search Item list?");
    });
}

TEST_F(SearchTest, AHitShowsInThePreviewAndSavedHitsAreReadByIndependentReaders) {
    const std::wstring target = m_temp.Path() + L"/saved";
    WithDialog([&](CDlgSearch& dialog) {
        dialog.General()->Edit(0)->ChangeValue(L"Multiple attachments");
        SearchAndWait(dialog);
        CSCSearchItemList& list = *dialog.ResultList();
        // The test goes on to select row 1, so it stops here unless both hits are there.
        ASSERT_EQ(list.RowCount(), 2);

        list.SelectRow(1);
        // The preview is part of the main window, not of the dialog, so the result is read from
        // the frame's property grid.
        list.PreviewSelectedRow();
        const CReportGrid& properties = *Frame().PreviewView()->PropertyTab()->Grid();
        // Looks for one row with the property's tag in column 0 and its value in column 3. The
        // position of the row is left open, as it depends on the message's other properties.
        bool subjectShown = false;
        for (int row = 0; row < properties.GetNumberRows(); ++row)
            subjectShown |=
                properties.Text(row, 0) == L"0x0037" && properties.Text(row, 3) == L"Multiple attachments";
        EXPECT_TRUE(subjectShown);

        // Without a selection the save commands say so.
        list.ClearSelection();
        m_boxes.Clear();
        // Both commands are refused before any dialog opens, so no save dialog is scripted for
        // them. Each has its own wording.
        dialog.OnSaveItems(0);
        dialog.OnSaveAttachments();
        EXPECT_EQ(m_boxes.Texts(),
                  (std::vector<std::wstring>{L"Please select at least one item from list",
                                             L"Please select at least one folder from the list."}));

        SaveAllAsEml(dialog, target);
    });
    // One file per hit, below its own folder's path.
    std::vector<std::string> paths;
    // The name of the directory that holds each file. One hit lies in Inbox and one in Sent Items,
    // so a save that put both files into one directory would fail here.
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(platform::Utf8FromWide(target))) {
        if (!entry.is_regular_file()) continue;
        paths.push_back(entry.path().string());
        folders.insert(entry.path().parent_path().filename().string());
        EXPECT_EQ(entry.path().extension().string(), ".eml");
    }
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(folders, (std::set<std::string>{"Inbox", "Sent Items"}));
    // The files are judged by readers outside the program's own code: subject and number of
    // attachments must come out as in the store, without a reading error.
    for (const auto& [path, message] : ReadSavedMessages(paths)) {
        EXPECT_EQ(message.error, "") << path;
        EXPECT_EQ(message.subject, "Multiple attachments") << path;
        EXPECT_EQ(message.attachmentHashes.size(), 3u) << path;
    }
}

// The filter bar: typing into the Subject and Folder Name boxes (in other letter cases than the
// texts) narrows the sorted list to the hits whose texts contain both, keeping the order and a
// selected hit that stays; the count label and the save dialog count the rows shown; emptied
// boxes bring every hit back.
TEST_F(SearchTest, TheFilterBarNarrowsTheHitsAndSavingTakesOnlyTheRowsShown) {
    const std::wstring target = m_temp.Path() + L"/saved";
    // Folds case in the expected values, as the filter boxes must ignore it too.
    const auto lower = [](std::wstring text) {
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
        return text;
    };
    // Worked out from the walk before the dialog opens, with both conditions joined by "and", as
    // the two boxes work together. The asserts below make sure that the filter has something to
    // keep and something to hide.
    std::multiset<std::wstring> expected;
    for (const WalkedItem& item : m_walk)
        if (lower(item.subject).find(L"attach") != std::wstring::npos &&
            lower(item.folder).find(L"sent") != std::wstring::npos)
            expected.insert(item.folder + L"|" + item.subject);
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), m_walk.size());
    // Carried out of the dialog's steps, because the files are counted after the dialog has
    // closed.
    std::size_t shown = 0;
    WithDialog([&](CDlgSearch& dialog) {
        SearchAndWait(dialog);
        CSCSearchItemList& list = *dialog.ResultList();
        const std::multiset<std::wstring> all = Rows(dialog);
        ASSERT_EQ(all.size(), m_walk.size());
        // Sorted before filtering, to show later that narrowing the list keeps the order. The
        // second argument asks for ascending order.
        list.Table().Sort(CItemListTable::kSubject, true);
        const auto subjectAt = [&](int row) {
            return list.Table().GetValue(row, CItemListTable::kSubject).ToStdWstring();
        };
        // The first row in sorted order that the filter will keep. It gets selected, so the
        // selection can be followed through the narrowing; a hidden row would not do.
        int kept = -1;
        for (int row = 0; row < list.RowCount() && kept < 0; ++row) {
            const std::wstring path = list.Table().GetValue(row, CItemListTable::kFolderName).ToStdWstring();
            if (expected.count(path.substr(path.rfind(L'/') + 1) + L"|" + subjectAt(row)) > 0) kept = row;
        }
        ASSERT_GE(kept, 0);
        const std::wstring keptSubject = subjectAt(kept);
        list.SelectRow(kept);

        // Adds one letter at a time, and AppendText sends a text event for each, so the list
        // passes through every intermediate filter ("A", "AT", "ATT" and so on) as it does when a
        // user types.
        for (const wchar_t c : std::wstring(L"ATTach"))
            dialog.FilterBar()->Box(CItemListTable::kSubject)->AppendText(wxString(c));
        for (const wchar_t c : std::wstring(L"SeNt"))
            dialog.FilterBar()->Box(CItemListTable::kFolderName)->AppendText(wxString(c));
        EXPECT_EQ(Rows(dialog), expected);
        // Compares neighbours in lower case, since the filter must not have disturbed the sorting
        // chosen above.
        for (int row = 1; row < list.RowCount(); ++row)
            EXPECT_LE(lower(subjectAt(row - 1)), lower(subjectAt(row)));
        // The row number of the selected hit may change when rows above it disappear, so the hit
        // is recognised by its subject and not by its position.
        ASSERT_EQ(list.GetSelectedRowBlocks().size(), 1u);
        EXPECT_EQ(subjectAt(list.GetSelectedRowBlocks()[0].GetTopRow()), keptSubject);
        EXPECT_EQ(dialog.CountLabel()->GetLabel(),
                  wxString::Format(L"Search Result = \"%d\"", list.RowCount()));

        shown = static_cast<std::size_t>(list.RowCount());
        // Saved while the filter is on: "select all" must reach no more than the rows shown, and
        // the number of files at the end tells.
        SaveAllAsEml(dialog, target);

        // Clearing one box still leaves the other one filtering. All hits are expected back after
        // both are empty, without a new search.
        dialog.FilterBar()->Box(CItemListTable::kSubject)->Clear();
        dialog.FilterBar()->Box(CItemListTable::kFolderName)->Clear();
        EXPECT_EQ(Rows(dialog), all);
        EXPECT_EQ(dialog.CountLabel()->GetLabel(),
                  wxString::Format(L"Search Result = \"%d\"", list.RowCount()));
    });
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(platform::Utf8FromWide(target)))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    EXPECT_EQ(paths.size(), shown);
    for (const auto& [path, message] : ReadSavedMessages(paths)) {
        EXPECT_EQ(message.error, "") << path;
        // The reader returns UTF-8, which is made wide before its case is folded, so that the
        // comparison is the same as for the expected hits.
        EXPECT_NE(lower(platform::WideFromUtf8(message.subject)).find(L"attach"), std::wstring::npos) << path;
    }
}

// The GUI thread reads full records (the attachment test) and previews hits while the worker's
// listing of the same store waits inside the library's send; hundreds of times, without a
// deadlock or a crash.
using SearchNested = SearchTest;

TEST_F(SearchNested, RecordsAreReadOnTheGuiThreadWhileTheListingWaitsInASend) {
    // Added up over all runs and used as the loop's goal, because the number of reads is what puts
    // the nested calls under load, however many runs that takes.
    int reads = 0;
    int previewsAsked = 0;
    WithDialog([&](CDlgSearch& dialog) {
        Choose(dialog.Advanced()->AttachmentOption(), 2);
        // Three alternatives separated by semicolons, so that several messages match and each
        // flagged item has its full record read.
        dialog.Advanced()->NameEdit()->ChangeValue(L"Sunset;image;message");
        CSCSearchItemList& list = *dialog.ResultList();
        // Ends at 300 records, or after 200 runs at the latest, so that a search that stopped
        // reading records fails the check at the end instead of looping forever.
        for (int run = 0; reads < 300 && run < 200; ++run) {
            if (list.RowCount() > 0) m_boxes.QueueAnswers({true});
            ClickButton(&dialog, CDlgSearch::kSearchId);
            // A hit selected during the run is previewed while the listing waits.
            while (!dialog.IsIdle()) {
                // Every fifth run (0, 5, 10 and so on) adds previews to the record reads; the
                // others have the reads alone. A new preview is asked for once the last one has
                // finished, so the requests don't pile up.
                if (run % 5 == 0 && list.RowCount() > 0 && !list.IsPreviewPending()) {
                    list.SelectRow(0);
                    list.PreviewSelectedRow();
                    ++previewsAsked;
                }
                // The worker's sends are answered in this short pump, and so are the previews.
                // Without it the listing would wait forever and the dialog would not become idle.
                PumpFor(std::chrono::milliseconds(1));
            }
            // The same six hits in each run: interleaved reads must neither lose an item nor list
            // one twice.
            EXPECT_EQ(list.RowCount(), 6);
            // A preview asked for during the run has to be finished by the time the search reports
            // its end.
            EXPECT_FALSE(list.IsPreviewPending());
            reads += dialog.RecordsRead();
        }
    });
    EXPECT_GE(reads, 300);
    // Makes sure that previews did fall into running searches; if each search ended before its
    // first hit could be selected, the test would not have shown what it is for.
    EXPECT_GT(previewsAsked, 0);
}

// Screenshots of both tabs, a running search (held by the pause of an open stop question), its
// results and the results narrowed by the filter bar.
class ScreensSearch : public SearchFixture {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test's body, so the program isn't started when there is
        // nowhere to put the pictures.
        if (ScreenshotFolder().empty()) GTEST_SKIP() << "no screenshot folder";
        Open("asposenet-SampleOstFile.ost");
    }
};

TEST_F(ScreensSearch, BothTabsARunningSearchAndItsResults) {
    WithDialog([&](CDlgSearch& dialog) {
        dialog.General()->Edit(0)->ChangeValue(L"re;meeting");
        dialog.General()->Edit(1)->ChangeValue(L"Exchange");
        dialog.General()->ExcludeBox(1)->SetValue(true);
        Capture("SearchGeneralTab");
        dialog.Tabs()->SetSelection(1);
        // Chosen with its event, so that the picture shows the pickers in the state that belongs
        // to this choice.
        Choose(dialog.Advanced()->DateMode(), FILTER_DATE_BETWEEN);
        dialog.Advanced()->FromPicker()->SetValue(wxDateTime(1, wxDateTime::Jan, 2010));
        Choose(dialog.Advanced()->AttachmentOption(), 2);
        Capture("SearchAdvancedTab");
        // The Advanced tab was filled in for its picture. Both choices go back to no limit, so the
        // search below runs on the General tab's terms alone.
        Choose(dialog.Advanced()->DateMode(), FILTER_DATE_ALL);
        Choose(dialog.Advanced()->AttachmentOption(), 0);
        dialog.Tabs()->SetSelection(0);

        ClickButton(&dialog, CDlgSearch::kSearchId);
        // Waits for a few rows, so that the picture shows a search with hits. A search that ends
        // sooner is accepted too, or the wait would run out.
        EXPECT_TRUE(PumpUntil([&] { return dialog.ResultList()->RowCount() >= 3 || dialog.IsIdle(); }));
        // Holds the worker as an open stop question does, but without a box in the picture. It
        // must be set back to run afterwards, or the search would not end.
        dialog.SetStopValue(STOP_FLAG_PAUSE);
        Capture("SearchRunning");
        dialog.SetStopValue(STOP_FLAG_RUN);
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsIdle(); }, kRunLimit));
        dialog.ResultList()->SelectRow(0);
        Capture("SearchResults");
        // SetValue sends a text event, unlike ChangeValue, and the event is what makes the filter
        // bar narrow the list.
        dialog.FilterBar()->Box(CItemListTable::kSubject)->SetValue(L"Meeting");
        Capture("SearchResultsFiltered");
    });
}

// The search over every folder of the largest fixture against the plain walk of the same store
// (the store walker, which reads every message whole), run by hand (QUINTARO_BENCH_SEARCH=1); the
// library's bare listing of the same folders is printed beside it.
class SearchBench : public SearchFixture {
protected:
    // Seconds from Search to the end message of one search made by fill.
    double TimeSearch(const std::function<void(CDlgSearch&)>& fill, int& hits, int& records) {
        using Clock = std::chrono::steady_clock;
        // The search runs in the dialog's own event loop, as for the user; its end message closes
        // the dialog.
        Clock::time_point start;
        // Stays 0 when the end message never comes; the wait for the command then fails the test
        // as well.
        double search = 0;
        m_script.When<CDlgSearch>([&](CDlgSearch& dialog) {
            EXPECT_TRUE(PumpUntil([&] { return dialog.Tree()->GetCount() > 1; }));
            PumpFor(std::chrono::milliseconds(50));
            fill(dialog);
            // In place before the search starts. The end message is the finishing line: its hook
            // takes the time first and then reads the hits and records while the dialog still
            // exists.
            m_boxes.SetHook([&](const ShownBox& box) {
                if (box.text != kCompleted) return;
                search = std::chrono::duration<double>(Clock::now() - start).count();
                hits = dialog.ResultList()->RowCount();
                records = dialog.RecordsRead();
                // The hook runs while the message is being shown, inside the dialog's own code.
                // Closing is therefore posted, so that it happens after that code has returned to
                // the event loop.
                dialog.CallAfter([&dialog] { dialog.OnCancel(); });
            });
            // Taken after the criteria are filled in, so that opening the dialog and filling its
            // tree don't count.
            start = Clock::now();
            ClickButton(&dialog, CDlgSearch::kSearchId);
        });
        bool done = false;
        Frame().CallAfter([&] {
            Frame().RunCommand(command::ID_SEARCH);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(600)));
        // The hook refers to this function's locals and to the dialog, which are gone after the
        // return, so it has to be removed first.
        m_boxes.SetHook({});
        return search;
    }
};

TEST_F(SearchBench, EveryFolderOfTheLargestStoreAgainstThePlainWalk) {
    // Checked before anything else. The class has no SetUp that opens a store, so a normal test
    // run passes here without starting the program.
    if (std::getenv("QUINTARO_BENCH_SEARCH") == nullptr) GTEST_SKIP() << "QUINTARO_BENCH_SEARCH not set";
    const std::string store = "pstextractor-mtnman1965.ost";
    using Clock = std::chrono::steady_clock;
    double listing = 0;
    const std::size_t listed =
        WalkStore(testsupport::FixturePath(store), m_temp.Path() + L"/walk", &listing).size();
    // Each time is the best of a few runs, which keeps other work on the machine out of it.
    constexpr int kRuns = 5;
    // Larger than any real time, so the first run replaces it in the minimum.
    double walk = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto walkStart = Clock::now();
        const walkrun::Result walked =
            walkrun::RunWalker({platform::Utf8FromWide(testsupport::FixturePath(store))});
        walk = std::min(walk, std::chrono::duration<double>(Clock::now() - walkStart).count());
        // The time of a walk that broke off would be too short and make the comparison
        // meaningless.
        ASSERT_EQ(walked.exitStatus, 0);
    }
    // Opened after the walks, so that the program doesn't use the store or the processor while
    // they are timed.
    Open(store);
    struct Case {
        const char* name;
        std::function<void(CDlgSearch&)> fill;
    };
    // The cheap and the costly kind of search: the first can be decided from the listed rows, the
    // second has to read the full record of each flagged item.
    const std::vector<Case> cases = {
        {"subject word", [](CDlgSearch& d) { d.General()->Edit(0)->ChangeValue(L"the"); }},
        {"attachment name (full records)",
         [](CDlgSearch& d) {
             Choose(d.Advanced()->AttachmentOption(), 2);
             d.Advanced()->NameEdit()->ChangeValue(L"a");
         }},
    };
    for (const Case& test : cases) {
        double search = 1e9;
        int hits = 0;
        int records = 0;
        // Each run opens a new dialog through the command. The time kept is the shortest, while
        // hits and records are those of the last run.
        for (int run = 0; run < kRuns; ++run) search = std::min(search, TimeSearch(test.fill, hits, records));
        std::printf(
            "search (%s): %d hits, %d records read, %.3f s; store walk %.3f s (ratio %.2f); bare listing "
            "of %zu items %.3f s (ratio %.2f)\n",
            test.name, hits, records, search, walk, search / walk, listed, listing, search / listing);
        // A search may take at most one and a half times as long as the walk: with a walk of 2 s,
        // up to 3 s. The bare listing is printed for comparison and has no limit.
        EXPECT_LE(search, 1.5 * walk) << test.name;
    }
}

TEST(SearchTerms, TermsAndDisplayListsSplitAtSemicolons) {
    struct Case {
        std::wstring text;
        TermList terms;
    };
    // Empty parts are dropped, but blanks stay part of a term: "alpha; beta" gives "alpha" and "
    // beta" with its blank, so a user can search for a word's beginning.
    const std::vector<Case> terms = {
        {L";alpha;;beta;", {L"alpha", L"beta"}},
        {L"alpha; beta", {L"alpha", L" beta"}},
        {L";;;", {}},
        {L"a", {L"a"}},
        {L"a b;c", {L"a b", L"c"}},
    };
    for (const Case& test : terms) {
        TermList split;
        // Needs neither a dialog nor the program, which is why this is a plain test without a
        // fixture.
        CDlgSearchGen::SplitTerms(test.text, split);
        EXPECT_EQ(split, test.terms) << platform::Utf8FromWide(test.text);
    }
    // Display lists differ from search terms at the ends of the whole text, where blanks and
    // semicolons are cut off. " ; Ann Lee; Bob ; " becomes "Ann Lee; Bob" and then splits into
    // "Ann Lee" and " Bob". Blanks beside an inner semicolon stay, as in "Ann ; Bob;", which gives
    // "Ann " and " Bob".
    const std::vector<Case> displays = {
        {L" ; Ann Lee; Bob ; ", {L"Ann Lee", L" Bob"}},
        {L"Ann ; Bob;", {L"Ann ", L" Bob"}},
        {L";;", {}},
        {L"Ann;;Bob", {L"Ann", L"Bob"}},
        {L"  Ann  ", {L"Ann"}},
    };
    for (const Case& test : displays)
        EXPECT_EQ(SplitDisplayList(test.text), test.terms) << platform::Utf8FromWide(test.text);
}

}  // namespace
}  // namespace guitest
