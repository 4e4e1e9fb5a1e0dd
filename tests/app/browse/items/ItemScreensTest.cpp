// Screenshots of the item list and the preview pane for people to look at (taken only when
// QUINTARO_SCREENSHOT_DIR names a folder): a listed folder with an HTML message and its inline
// pictures, a plain message, an appointment and a contact with their facts, and the property,
// recipient and attachment tabs.
#include <gtest/gtest.h>

#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/PreviewView.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

class ScreensItems : public BrowseTest {
protected:
    // Selects the row with the subject alone and previews it, as a click does.
    void PreviewSubject(const std::wstring& subject) {
        CSCItemList& list = *Frame().ItemView()->List();
        for (int row = 0; row < list.RowCount(); ++row) {
            if (list.GetTable()->GetValue(row, CItemListTable::kSubject) != subject) continue;
            list.ClearSelection();
            list.SelectRow(row);
            list.PreviewSelectedRow();
            return;
        }
        ADD_FAILURE() << "no row " << subject;
    }
    void ShowTab(int tab) { Frame().PreviewView()->Tabs()->SetSelection(static_cast<std::size_t>(tab)); }
};

TEST_F(ScreensItems, ItemListAndPreview) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    StartProgram();
    Frame().SetSize(1200, 860);
    Frame().Centre();
    AddStore(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    const wxTreeItemId store = Tree().TopLevelNodes()[0];
    Tree().SelectItem(FindNode(Tree(), store, L"Inbox"));
    PumpFor(std::chrono::milliseconds(100));

    PreviewSubject(L"HTML body");
    Capture("item-list-preview-html", std::chrono::milliseconds(2500));
    PreviewSubject(L"message 1");
    Capture("item-list-preview-plain", std::chrono::milliseconds(2000));
    PreviewSubject(L"Multiple attachments");
    ShowTab(CSCPreviewView::kPropertyTab);
    Capture("item-list-property-tab");
    ShowTab(CSCPreviewView::kRecipientTab);
    Capture("item-list-recipient-tab");
    ShowTab(CSCPreviewView::kAttachmentTab);
    Capture("item-list-attachment-tab");
    ShowTab(CSCPreviewView::kBodyTab);

    Tree().SelectItem(FindNode(Tree(), store, L"Calendar"));
    PumpFor(std::chrono::milliseconds(100));
    Capture("item-list-preview-appointment", std::chrono::milliseconds(2500));
    Tree().SelectItem(FindNode(Tree(), store, L"Contacts"));
    PumpFor(std::chrono::milliseconds(100));
    Capture("item-list-preview-contact", std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace guitest
