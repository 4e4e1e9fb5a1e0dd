// The preview of the selected item and opening items and attachments from the window: the tabs
// filled as the library reads the message, one page kept in the preview folder, the empty view
// for an empty folder, the ribbon category that follows the Attachment tab, and the files handed
// to the desktop (through a launcher that records them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/browse/controls/ReportGrid.h"
#include "app/browse/frame/DesktopLauncher.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/DlgItemPriview.h"
#include "app/browse/preview/DlgPriviewAttachment.h"
#include "app/browse/preview/DlgPriviewFileds.h"
#include "app/browse/preview/DlgPriviewRecipient.h"
#include "app/browse/preview/PreviewView.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// The tests below count on this store's Inbox holding items with the subjects "message 1", "HTML
// body" and "Multiple attachments" (three attachments), and on its Drafts folder being empty.
const std::string kStore = "asposenet-Outlook-3MB.pst";

// Answers Opened for whatever path it gets, so the frame goes on as after a successful open while
// no program starts on the test machine. The paths stay in the order of the calls.
class RecordingLauncher : public CDesktopLauncher {
public:
    platform::OpenOutcome Open(const std::wstring& path) override {
        opened.push_back(path);
        return {platform::OpenOutcome::Result::Opened, {}};
    }
    std::vector<std::wstring> opened;
};

// The extension is compared with its dot, as in ".mht". The names come in the order the directory
// gives them, unsorted. A folder that can't be opened sets the error code instead of throwing and
// gives an empty list.
std::vector<std::string> FilesWithExtension(const std::wstring& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::Utf8FromWide(folder), error))
        if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
    return names;
}

class PreviewPaneTest : public BrowseTest {
protected:
    void SetUp() override { SetDesktopLauncher(&m_launcher); }
    // The launcher is a member of the fixture and set by pointer, so the pointer is taken back
    // before the member dies.
    void TearDown() override {
        SetDesktopLauncher(nullptr);
        BrowseTest::TearDown();
    }
    CSCItemList& List() { return *Frame().ItemView()->List(); }
    CSCPreviewView& Preview() { return *Frame().PreviewView(); }
    // The search for the name starts at the first top-level node. The pump lets the events that
    // follow the selection run before a test looks at the list or the preview.
    void OpenFolder(const std::wstring& name) {
        Tree().SelectItem(FindNode(Tree(), Tree().TopLevelNodes()[0], name));
        PumpFor(std::chrono::milliseconds(50));
    }
    // Selects the row of the subject alone and previews it, as a click does.
    int PreviewSubject(const std::wstring& subject) {
        // The first row with the subject wins, so of two items with the same subject the later one
        // can't be reached this way. Without a match the test is marked failed, but it goes on
        // with -1.
        for (int row = 0; row < List().RowCount(); ++row) {
            if (List().GetTable()->GetValue(row, CItemListTable::kSubject) != subject) continue;
            List().ClearSelection();
            List().SelectRow(row);
            List().PreviewSelectedRow();
            return row;
        }
        ADD_FAILURE() << "no row " << platform::Utf8FromWide(subject);
        return -1;
    }
    // The name is joined with a forward slash, and the test of opened items compares whole path
    // strings with the result, so a change of the separator here shows up there.
    std::wstring WorkFolder(const wchar_t* name) {
        return Frame().GetParserForStore(std::wstring())->GetPSTTempFolderPath() + L"/" + name;
    }
    // The texts come in the order the grid shows its rows, so after a sort the index in the result
    // is the shown row and not the position in the message.
    static std::vector<std::wstring> Column(const CReportGrid& grid, int column) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < grid.GetNumberRows(); ++row)
            texts.push_back(grid.Text(row, column).ToStdWstring());
        return texts;
    }

    RecordingLauncher m_launcher;
};

TEST_F(PreviewPaneTest, TheTabsShowTheMessageAsTheLibraryReadsItAndOnePageIsKept) {
    const std::wstring store = testsupport::FixturePath(kStore);
    // The expected values are read through the library before the program starts, so the tabs are
    // compared with a second reading of the same store and not with themselves.
    const auto messages = LibraryFolder(store, {L"Personal Folders", L"Inbox"}, m_temp.Path());
    StartProgram();
    AddStore(store);
    OpenFolder(L"Inbox");
    // With equal counts, a loop over the library's messages leaves no listed row out, as long as
    // the subjects in the folder differ.
    ASSERT_EQ(static_cast<std::size_t>(List().RowCount()), messages.size());

    for (const LibraryMessage& message : messages) {
        SCOPED_TRACE(platform::Utf8FromWide(message.subject));
        PreviewSubject(message.subject);
        EXPECT_TRUE(Preview().IsShowingTabs());
        // The subject's row on the property tab.
        const CReportGrid& properties = *Preview().PropertyTab()->Grid();
        const auto ids = Column(properties, 0);
        const auto subjectRow = std::find(ids.begin(), ids.end(), L"0x0037");
        // Stops the test here when the row is missing, as the subtraction below would otherwise
        // give an index past the last row.
        ASSERT_NE(subjectRow, ids.end());
        const int row = static_cast<int>(subjectRow - ids.begin());
        EXPECT_EQ(properties.Text(row, 1), L"PR_SUBJECT");
        EXPECT_EQ(properties.Text(row, 2), L"PT_UNICODE");
        EXPECT_EQ(properties.Text(row, 3), message.subject);
        EXPECT_EQ(Column(*Preview().RecipientTab()->Grid(), 0), message.recipientNames);
        EXPECT_EQ(Column(*Preview().AttachmentTab()->Grid(), 1), message.attachmentNames);
        // Only the newest page is in the preview folder.
        EXPECT_EQ(FilesWithExtension(WorkFolder(L"HarrowmerePreview"), ".mht").size(), 1u);
    }

    // Selecting the row already shown does not build the page again.
    const auto page = FilesWithExtension(WorkFolder(L"HarrowmerePreview"), ".mht");
    // The last message of the loop is still selected. What is compared is the file name of the
    // page, not its content.
    List().PreviewSelectedRow();
    EXPECT_EQ(FilesWithExtension(WorkFolder(L"HarrowmerePreview"), ".mht"), page);
}

TEST_F(PreviewPaneTest, AnEmptyFolderShowsTheEmptyViewAndTheAttachmentTabTakesTheRibbonAlong) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    OpenFolder(L"Drafts");
    EXPECT_EQ(List().RowCount(), 0);
    EXPECT_FALSE(Preview().IsShowingTabs());
    EXPECT_EQ(Frame().CaptionText(), L"Drafts: <Item Count = 0>");

    OpenFolder(L"Inbox");
    // Another category than the Attachment one is made active first, so that both the switch to 3
    // and the return to 1 can be seen.
    Frame().ActivateCategory(1);
    PreviewSubject(L"Multiple attachments");
    Preview().Tabs()->SetSelection(CSCPreviewView::kAttachmentTab);
    EXPECT_EQ(Frame().ActiveCategory(), 3);
    // The open command needs a selected row as well as the tab in front.
    Preview().AttachmentTab()->Grid()->SelectRow(0);
    EXPECT_TRUE(Frame().IsEnabled(command::ID_ATTACHMENT_OPEN));
    // The row in the attachment list is not deselected here: leaving the tab is what turns the
    // command off and brings the earlier category back.
    Preview().Tabs()->SetSelection(CSCPreviewView::kPropertyTab);
    EXPECT_EQ(Frame().ActiveCategory(), 1);
    EXPECT_FALSE(Frame().IsEnabled(command::ID_ATTACHMENT_OPEN));
}

TEST_F(PreviewPaneTest, OpeningAnAttachmentHandsTheSavedFileToTheDesktopWhenItsNameStillMatches) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    OpenFolder(L"Inbox");
    PreviewSubject(L"Multiple attachments");
    const auto names = Column(*Preview().AttachmentTab()->Grid(), 1);
    ASSERT_EQ(names.size(), 3u);

    // The attachment is named twice over, by its name and by its position counted from 0, and both
    // must agree.
    Frame().OpenAttachment(names[1], 1);
    ASSERT_EQ(m_launcher.opened.size(), 1u);
    const std::string path = platform::Utf8FromWide(m_launcher.opened[0]);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(platform::Utf8FromWide(WorkFolder(L"Attachment"))));
    EXPECT_EQ(fs::path(path).filename(), fs::path(platform::Utf8FromWide(names[1])));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
    // The mask covers the execute bits of owner, group and others: a mode of 0644 gives 0, one of
    // 0755 gives 0111. A saved attachment must not be something the desktop could run.
    EXPECT_EQ(info.st_mode & 0111, 0u);

    // A name that is not the one at the position any more opens nothing.
    Frame().OpenAttachment(names[0], 1);
    // Position 7 lies past the three attachments, so here the name is right and the position has
    // no attachment at all.
    Frame().OpenAttachment(names[1], 7);
    EXPECT_EQ(m_launcher.opened.size(), 1u);
}

TEST_F(PreviewPaneTest, SavingSelectedAttachmentsWritesThemIntoTheChosenFolder) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    OpenFolder(L"Inbox");
    PreviewSubject(L"Multiple attachments");
    CSCPriviewAttach& grid = *Preview().AttachmentTab()->Grid();
    ASSERT_EQ(grid.GetNumberRows(), 3);
    grid.SortRows(1, false);  // by name, descending: the positions differ from the rows'
    grid.ClearSelection();
    grid.SelectRow(0);
    // The second argument adds the row to the selection instead of replacing it, which leaves the
    // middle row out.
    grid.SelectRow(2, true);
    const std::wstring first = grid.Text(0, 1).ToStdWstring();
    const std::wstring last = grid.Text(2, 1).ToStdWstring();
    testsupport::TempFolder target;
    // Takes the place of the folder dialog. The function refers to the local target folder, so it
    // is taken back right after the save.
    SetTargetFolderQuestion([&](wxWindow*, const std::wstring&) { return target.Path(); });
    grid.SaveSelected();
    SetTargetFolderQuestion({});
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(target.NativePath()))
        saved.push_back(entry.path().filename().string());
    // A directory lists its files in no fixed order, so both sides are sorted before they are
    // compared.
    std::sort(saved.begin(), saved.end());
    std::vector<std::string> expected = {platform::Utf8FromWide(first), platform::Utf8FromWide(last)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved, expected);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

// Items other than mail show their facts under the sender line, as the mail-store library's
// documents give them (the subject has its own line); mail shows none.
TEST_F(PreviewPaneTest, ItemsOtherThanMailShowTheirFactsUnderTheSender) {
    StartProgram();
    AddStore(testsupport::FixturePath("hughbe-hughbe_Outlook.pst"));
    // The times are written in UTC, so the texts hold in whichever time zone the test runs. The
    // facts are compared in order, and the last case is a mail item.
    const struct {
        const wchar_t* folder;
        const wchar_t* subject;
        std::vector<std::wstring> facts;
    } cases[] = {
        {L"Calendar",
         L"Appointment",
         {L"Start: Thu, 04 Feb 2021 11:00 UTC", L"End: Thu, 04 Feb 2021 11:30 UTC", L"Organizer: Unknown",
          L"Required Attendees: Unknown"}},
        {L"Contacts",
         L"Distribution List Member",
         {L"Full Name: Distribution List Member", L"E-mail: email@gmail.com"}},
        {L"Contacts",
         L"Distribution List",
         {L"Name: Distribution List", L"Members: Distribution List Member <email@gmail.com>"}},
        {L"Tasks", L"Task", {L"Status: Completed", L"% Complete: 100%", L"Date Completed: Thu, 04 Feb 2021"}},
        {L"Journal",
         L"Journal Entry",
         {L"Entry Type: Phone Call", L"Start: Thu, 04 Feb 2021 12:01 UTC", L"Duration: 0 minutes"}},
        {L"Drafts", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(c.subject));
        OpenFolder(c.folder);
        PreviewSubject(c.subject);
        EXPECT_EQ(Preview().BodyTab()->ShownFacts(), c.facts);
    }
}

TEST_F(PreviewPaneTest, OpeningItemsLeavesOnlyTheLastMessageFileInItsFolderNamedByItsSubject) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    OpenFolder(L"Inbox");
    for (const wchar_t* subject : {L"message 1", L"HTML body"}) {
        List().ClearSelection();
        PreviewSubject(subject);
        // The command works on the selected item, so the subject's row has to be selected first.
        Frame().RunCommand(command::ID_OPEN_ITEM);
    }
    ASSERT_EQ(m_launcher.opened.size(), 2u);
    // The desktop's window shows the file's name: the subject's.
    EXPECT_EQ(m_launcher.opened[0], WorkFolder(L"OpenItem") + L"/message 1.msg");
    EXPECT_EQ(m_launcher.opened[1], WorkFolder(L"OpenItem") + L"/HTML body.msg");
    // Two items were opened and one file is left, so opening the second took away the file of the
    // first.
    EXPECT_EQ(
        FilesWithExtension(WorkFolder(L"OpenItem"), ".msg"),
        std::vector<std::string>{fs::path(platform::Utf8FromWide(m_launcher.opened[1])).filename().string()});
    // A message file: a compound file.
    const auto bytes = testsupport::ReadFileBytes(m_launcher.opened[1]);
    // A compound file starts with a signature of 8 bytes, of which the first two are checked. The
    // size check keeps the indexes inside the data.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0xD0);
    EXPECT_EQ(bytes[1], 0xCF);
}

}  // namespace
}  // namespace guitest
