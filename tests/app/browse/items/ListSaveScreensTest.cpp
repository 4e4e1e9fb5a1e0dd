// Screenshots of the list save dialogs over a listed folder: each dialog as it opens with a
// target chosen, and each after a run.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "app/browse/items/DlgListAttachmentSave.h"
#include "app/browse/items/DlgListItemSave.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/model/CommandTable.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

// Both dialogs need a listed folder with selected rows, so the setup ends with the whole inbox
// selected.
class ScreensListSave : public BrowseTest {
protected:
    void SetUp() override {
        // Skipping here, before the program starts, also keeps the test body from running.
        if (ScreenshotFolder().empty()) GTEST_SKIP() << "no screenshot folder";
        StartProgram();
        // A copy: other test programs may hold the fixture itself open.
        const std::wstring store = m_temp.Path() + L"/store.pst";
        std::filesystem::copy_file(
            platform::Utf8FromWide(testsupport::FixturePath("asposenet-Outlook-3MB.pst")),
            platform::Utf8FromWide(store));
        AddStore(store);
        Tree().SelectItem(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
        PumpFor(std::chrono::milliseconds(50));
        Frame().ItemView()->List()->SelectAll();
    }
};

TEST_F(ScreensListSave, BothDialogs) {
    const std::wstring target = m_temp.Path() + L"/saved";
    // Scripted before the command runs, because the dialog is modal: the handler drives it and
    // must close it for RunCommand to return.
    m_script.When<CDlgListItemSave>([&](CDlgListItemSave& dialog) {
        dialog.TargetEdit()->SetValue(target);
        dialog.ByMessageDate()->SetValue(true);
        // SetValue changes the box without sending wxEVT_CHECKBOX, so the event is sent by hand to
        // let the dialog react as to a click.
        wxCommandEvent clicked(wxEVT_CHECKBOX, dialog.ByMessageDate()->GetId());
        clicked.SetEventObject(dialog.ByMessageDate());
        dialog.ByMessageDate()->GetEventHandler()->ProcessEvent(clicked);
        Capture("ListItemSave");
        ClickButton(&dialog, wxID_OK);
        // Wait for the end of the run: Cancel during a run asks the stop question instead of
        // closing the dialog.
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, std::chrono::seconds(120)));
        Capture("ListItemSaveDone");
        ClickButton(&dialog, wxID_CANCEL);
    });
    // Two entries after MSG Unicode is EML.
    Frame().RunCommand(command::ID_ITEM_SAVE_MSG_UNICODE + 2);
    m_script.When<CDlgListAttachmentSave>([&](CDlgListAttachmentSave& dialog) {
        dialog.TargetEdit()->SetValue(target);
        // The target is the one the items went to; here a folder per subject is added below it.
        dialog.BySubjectName()->SetValue(true);
        Capture("ListAttachmentSave");
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, std::chrono::seconds(120)));
        Capture("ListAttachmentSaveDone");
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().RunCommand(command::ID_SAVE_ATTACHMENT);
    // A dialog that never opened would leave its handler pending.
    EXPECT_EQ(m_script.Pending(), 0u);
}

}  // namespace
}  // namespace guitest
