// The item list filled by the library while a folder is listed: the rows, their columns and
// hidden ids as the library's own records give them, the caption with the count, red recovered
// rows, sorting that keeps the selection, and the context menu's states.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include "app/browse/controls/CommandIds.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/items/ItemView.h"
#include "app/model/CommandTable.h"
#include "app/model/ItemRow.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

const std::string kStore = "asposenet-Outlook-3MB.pst";
const std::string kDamagedStore = "asposenet-AddingBulkMessages-badheadercrc.pst";

class ItemListTest : public BrowseTest {
protected:
    CSCItemList& List() { return *Frame().ItemView()->List(); }
    // Reads through the grid's table instead of the drawn cells, so hidden columns such as
    // kRecovered can be checked as well.
    std::wstring Cell(int row, int column) { return List().GetTable()->GetValue(row, column).ToStdWstring(); }
    // Selecting a node starts the listing of its folder. The callers read the list straight
    // afterwards, so events are pumped for 50 ms to let the work the selection sets off finish
    // first.
    void Select(const wxTreeItemId& node) {
        Tree().SelectItem(node);
        PumpFor(std::chrono::milliseconds(50));
    }
};

TEST_F(ItemListTest, AFolderListsTheLibrarysRowsWithTheirIdsAndTheCountInTheCaption) {
    const std::wstring store = testsupport::FixturePath(kStore);
    // The reference records come from LibraryFolder, not from the window, and are compared index
    // by index below, so the order of the rows is checked along with their contents.
    const auto expected = LibraryFolder(store, {L"Personal Folders", L"Inbox"}, m_temp.Path());
    ASSERT_EQ(expected.size(), 8u);
    StartProgram();
    AddStore(store);
    Select(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));

    // An assertion, because the loop below reads rows 0 to 7 whatever the list holds.
    ASSERT_EQ(List().RowCount(), 8);
    EXPECT_EQ(List().GetNumberRows(), 8);
    EXPECT_EQ(Frame().CaptionText(), L"Inbox: <Item Count = 8>");
    for (int row = 0; row < 8; ++row) {
        const LibraryMessage& want = expected[static_cast<std::size_t>(row)];
        EXPECT_EQ(Cell(row, CItemListTable::kSubject), want.subject);
        EXPECT_EQ(Cell(row, CItemListTable::kDate), want.date);
        // rfind from position 0 yields 0 exactly when the cell begins with the sender's name; text
        // after the name is accepted.
        EXPECT_EQ(Cell(row, CItemListTable::kFrom).rfind(want.senderName, 0), 0u);
        const ItemRowIds ids = List().IdsOf(row);
        EXPECT_EQ(ids.nodeId, want.ids.nodeId);
        EXPECT_EQ(ids.dataBlockId, want.ids.dataBlockId);
        EXPECT_EQ(ids.subnodeBlockId, want.ids.subnodeBlockId);
        EXPECT_EQ(Cell(row, CItemListTable::kRecovered), L"0");
    }
    // Only the three texts and the three image columns are shown.
    for (int column = 0; column < CItemListTable::kColumnCount; ++column)
        EXPECT_EQ(List().IsColShown(column), column <= CItemListTable::kDate) << column;
    // The first row is selected after the listing.
    ItemRowIds selected;
    ASSERT_TRUE(Frame().GetSelectedItemRow(selected));
    EXPECT_EQ(selected.nodeId, expected[0].ids.nodeId);

    // Another folder empties the list first; closing the store empties it too.
    Select(Tree().TopLevelNodes()[0]);
    // The store's own node lists no rows, so the eight of the Inbox must be gone. Coming back must
    // give 8 again, not 16.
    EXPECT_EQ(List().RowCount(), 0);
    Select(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
    EXPECT_EQ(List().RowCount(), 8);
    Frame().CloseStoreNode(Tree().TopLevelNodes()[0]);
    EXPECT_EQ(List().RowCount(), 0);
}

TEST_F(ItemListTest, SortingOrdersTheRowsAndKeepsTheSelectedMessage) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    Select(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
    ASSERT_GT(List().RowCount(), 2);
    // The listing has already selected the first row; without this, row 2 might not be the sole
    // selection to follow through the sorts.
    List().ClearSelection();
    List().SelectRow(2);
    // Kept as ids because row numbers change meaning once the list is sorted.
    const ItemRowIds chosen = List().IdsOf(2);

    for (const bool ascending : {true, false}) {
        List().SortByColumn(CItemListTable::kSubject, ascending);
        for (int row = 1; row < List().RowCount(); ++row) {
            const wxString a = List().GetTable()->GetValue(row - 1, CItemListTable::kSubject);
            const wxString b = List().GetTable()->GetValue(row, CItemListTable::kSubject);
            // The operands swap for the descending pass: "beta" before "Alpha" compares "Alpha"
            // with "beta", which is negative and passes. Equal subjects give 0, so duplicates pass
            // in both directions.
            EXPECT_LE(ascending ? a.CmpNoCase(b) : b.CmpNoCase(a), 0) << a << " / " << b;
        }
        ItemRowIds selected;
        ASSERT_TRUE(Frame().GetSelectedItemRow(selected));
        EXPECT_EQ(selected.nodeId, chosen.nodeId);
    }
}

TEST_F(ItemListTest, RecoveredRowsOfADeepReadAreRed) {
    StartProgram();
    AddStore(testsupport::FixturePath(kDamagedStore), true);
    // Some folder of the deep read holds recovered messages; every listed row is red exactly
    // when it was recovered.
    int recovered = 0;
    int intact = 0;
    // A stack of nodes still to visit, starting at the store's node; children are pushed before
    // their parent is listed, so the whole tree is walked without recursion.
    std::vector<wxTreeItemId> pending = {Tree().TopLevelNodes()[0]};
    while (!pending.empty()) {
        const wxTreeItemId node = pending.back();
        pending.pop_back();
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = Tree().GetFirstChild(node, cookie); child.IsOk();
             child = Tree().GetNextChild(node, cookie))
            pending.push_back(child);
        Select(node);
        for (int row = 0; row < List().RowCount(); ++row) {
            const bool isRecovered = List().IsRecoveredRow(row);
            (isRecovered ? recovered : intact) += 1;
            EXPECT_EQ(Cell(row, CItemListTable::kRecovered), isRecovered ? L"1" : L"0");
            for (const int column :
                 {CItemListTable::kFrom, CItemListTable::kSubject, CItemListTable::kDate}) {
                // GetAttr hands over a counted reference, or null when the cell has no attributes.
                // The colour must be read before DecRef, which may free the object.
                wxGridCellAttr* attr = List().GetTable()->GetAttr(row, column, wxGridCellAttr::Any);
                // A missing attribute or one without a text colour counts as not red, which is
                // what an intact row needs.
                const bool red = attr != nullptr && attr->HasTextColour() && attr->GetTextColour() == *wxRED;
                if (attr != nullptr) attr->DecRef();
                EXPECT_EQ(red, isRecovered) << row << "/" << column;
            }
        }
    }
    // Without this the test would pass on a store that lists no recovered rows at all.
    EXPECT_GT(recovered, 0);
}

TEST_F(ItemListTest, TheContextMenuFollowsTheSelection) {
    StartProgram();
    // Menu entries carry window ids, so a command id has to go through WindowIdOf before the
    // lookup.
    auto stateOf = [&](wxMenu& menu, int command) { return menu.IsEnabled(WindowIdOf(command)); };
    {
        // The caller owns the menu. Its states are checked as built, so a new one is made after
        // each change to the list or the selection.
        std::unique_ptr<wxMenu> menu(List().BuildContextMenu());
        EXPECT_FALSE(stateOf(*menu, command::ID_OPEN_ITEM));
        EXPECT_FALSE(stateOf(*menu, command::ID_SELECT_ALL_ITEMS));
        EXPECT_FALSE(menu->FindItemByPosition(2)->IsEnabled());  // "Save"
    }
    AddStore(testsupport::FixturePath(kStore));
    Select(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
    {
        std::unique_ptr<wxMenu> menu(List().BuildContextMenu());
        EXPECT_TRUE(stateOf(*menu, command::ID_OPEN_ITEM));
        EXPECT_TRUE(stateOf(*menu, command::ID_SELECT_ALL_ITEMS));
        // Confirms that position 2, counted from zero, is the entry whose state was checked by
        // position above.
        EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabelText(), L"Save");
    }
    // With all rows selected there is nothing left to add, so the select-all command must turn
    // grey.
    List().SelectAll();
    std::unique_ptr<wxMenu> menu(List().BuildContextMenu());
    EXPECT_FALSE(stateOf(*menu, command::ID_SELECT_ALL_ITEMS));
}

}  // namespace
}  // namespace guitest
