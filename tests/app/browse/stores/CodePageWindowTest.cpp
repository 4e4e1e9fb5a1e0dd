// A store whose texts are in a Japanese code page, shown with no code-page setting: the folder
// tree, the item list and the preview's tabs hold the script as it was written. With
// QUINTARO_SCREENSHOT_DIR set, pictures of the preview and the property tab are taken too.
#include <gtest/gtest.h>

#include "app/browse/controls/ReportGrid.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/DlgPriviewAttachment.h"
#include "app/browse/preview/DlgPriviewFileds.h"
#include "app/browse/preview/DlgPriviewRecipient.h"
#include "app/browse/preview/PreviewView.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/support/CodePageStore.h"

namespace guitest {
namespace {

// Has a store written in code page 932, opens it in the running program and compares what the
// windows show with the wide strings the store writer handed back. The one test goes from the
// folder tree to each message's row in the item list, then to the property, recipient and
// attachment grids of the preview. The helpers reduce grids and folder paths to plain strings for
// these comparisons; they reach the views through the frame, so the test uses them after
// StartProgram.
class CodePageWindow : public BrowseTest {
protected:
    CSCItemList& List() { return *Frame().ItemView()->List(); }
    CSCPreviewView& Preview() { return *Frame().PreviewView(); }
    static std::vector<std::wstring> Column(const CReportGrid& grid, int column) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < grid.GetNumberRows(); ++row)
            texts.push_back(grid.Text(row, column).ToStdWstring());
        return texts;
    }
    // The row of the subject, or -1.
    int RowOf(const std::wstring& subject) {
        // The first match wins, so two messages of one folder with the same subject would both
        // lead to the upper row.
        for (int row = 0; row < List().RowCount(); ++row)
            if (List().GetTable()->GetValue(row, CItemListTable::kSubject) == subject) return row;
        return -1;
    }
    static std::wstring LastName(const std::wstring& path) {
        // For L"Top/Inbox" the slash is at 3 and substr(4) gives L"Inbox"; a path without a slash
        // is its own last name.
        const std::size_t slash = path.rfind(L'/');
        return slash == std::wstring::npos ? path : path.substr(slash + 1);
    }
};

TEST_F(CodePageWindow, AJapaneseStoreReadsRightInTheTreeTheListAndThePreview) {
    const std::wstring store = m_temp.Path() + L"/japanese.pst";
    testsupport::CodePageStore written;
    std::string error;
    ASSERT_TRUE(testsupport::MakeCodePageStore(store, 932, written, error)) << error;
    StartProgram();
    Frame().SetSize(1200, 860);
    Frame().Centre();
    AddStore(store);
    const wxTreeItemId top = Tree().TopLevelNodes()[0];
    for (const std::wstring& folder : written.folders)
        EXPECT_TRUE(FindNode(Tree(), top, LastName(folder)).IsOk())
            << platform::Utf8FromWide(folder) << "\n"
            << platform::Utf8FromWide(Outline(Tree(), top));

    bool pictured = false;
    for (const testsupport::CodePageMessage& message : written.messages) {
        SCOPED_TRACE(platform::Utf8FromWide(message.subject));
        const wxTreeItemId folder = FindNode(Tree(), top, LastName(message.folder));
        ASSERT_TRUE(folder.IsOk());
        Tree().SelectItem(folder);
        PumpFor(std::chrono::milliseconds(50));
        const int row = RowOf(message.subject);
        // An assertion, because -1 must not go on as a row number into GetValue and SelectRow.
        ASSERT_GE(row, 0);
        const std::wstring from = List().GetTable()->GetValue(row, CItemListTable::kFrom).ToStdWstring();
        // Looks for the sender within the cell, so further text around the name does not fail the
        // test.
        EXPECT_NE(from.find(message.sender), std::wstring::npos) << platform::Utf8FromWide(from);

        List().ClearSelection();
        List().SelectRow(row);
        List().PreviewSelectedRow();
        const CReportGrid& properties = *Preview().PropertyTab()->Grid();
        const auto ids = Column(properties, 0);
        const auto subjectRow = std::find(ids.begin(), ids.end(), L"0x0037");
        // Without a match the distance taken below would be the number of rows, one past the last.
        ASSERT_NE(subjectRow, ids.end());
        const int at = static_cast<int>(subjectRow - ids.begin());
        EXPECT_EQ(properties.Text(at, 2), L"PT_STRING8");
        EXPECT_EQ(properties.Text(at, 3), message.subject);
        // Comparing the whole column also proves that there is exactly one recipient row.
        EXPECT_EQ(Column(*Preview().RecipientTab()->Grid(), 0), std::vector<std::wstring>{message.recipient});
        EXPECT_EQ(Column(*Preview().AttachmentTab()->Grid(), 1),
                  std::vector<std::wstring>{message.attachmentName});

        // One message is pictured; the text checks above still run for the others.
        if (pictured || ScreenshotFolder().empty()) continue;
        pictured = true;
        Capture("code-page-932-preview", std::chrono::milliseconds(2500));
        Preview().Tabs()->SetSelection(static_cast<std::size_t>(CSCPreviewView::kPropertyTab));
        Capture("code-page-932-property-tab");
        Preview().Tabs()->SetSelection(static_cast<std::size_t>(CSCPreviewView::kBodyTab));
    }
}

}  // namespace
}  // namespace guitest
