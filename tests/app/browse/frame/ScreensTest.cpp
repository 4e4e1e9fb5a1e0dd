// Screenshots of the main window and its dialogs for people to look at: taken only when
// QUINTARO_SCREENSHOT_DIR names a folder (scripts/screens.sh), as PNG files of the whole screen.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "app/browse/controls/VisualThemes.h"
#include "app/browse/frame/DlgAbout.h"
#include "app/browse/frame/MainRibbon.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/stores/DlgAddPstFile.h"
#include "app/browse/stores/DlgClosePst.h"
#include "app/browse/stores/DlgGetFolderProgress.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

class Screens : public BrowseTest {};

TEST_F(Screens, MainWindowAndDialogs) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    StartProgram();
    Frame().SetSize(1200, 820);
    Frame().Centre();
    Capture("main-window-empty");

    bool captured = false;
    m_script.When<CDlgGetFolderProgress>([&](CDlgGetFolderProgress& dialog) {
        PumpUntil([&] { return dialog.CancelButton()->GetLabel() == L"Skip" || dialog.WorkerEnded(); });
        // Painted while the scan ran; no more pumping, which would let the fill end.
        Capture("progress-dialog", std::chrono::milliseconds(0));
        captured = true;
    });
    m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
        dialog.m_storePath = testsupport::FixturePath("pstextractor-mtnman1965.ost");
        dialog.m_tempFolder = m_temp.Path();
        dialog.m_advancedMode = true;
        dialog.ShowFields();
        Capture("add-dialog");
        ClickButton(&dialog, wxID_OK);
    });
    bool done = false;
    Frame().CallAfter([&] {
        Frame().OnAddPstFile();
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(captured);
    AddStore(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    Tree().ExpandAll();
    Capture("main-window-stores");

    m_script.When<CDlgClosePst>([&](CDlgClosePst& dialog) {
        dialog.SetChecked(1, true);
        Capture("close-dialog");
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().OnClosePstFile();
    m_script.When<CDlgAbout>([&](CDlgAbout& dialog) {
        Capture("about-dialog");
        dialog.EndModal(wxID_OK);
    });
    Frame().OnAbout();
    Frame().ActivateCategory(1);
    Capture("main-window-folder-category");
}

// The add dialog's chooser in a folder with a PST, an OST and another file, its OST filter chosen.
TEST_F(Screens, AddDialogChooserFilters) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    StartProgram();
    for (const wchar_t* name : {L"mail.pst", L"archive.ost", L"notes.txt"}) m_temp.WriteFile(name, {'x'});
    m_script.When<wxFileDialog>([&](wxFileDialog& chooser) {
        chooser.SetFilterIndex(1);
        Capture("add-dialog-chooser-ost", std::chrono::milliseconds(1500));
        chooser.EndModal(wxID_CANCEL);
    });
    m_script.When<CDlgAddPstFile>([&](CDlgAddPstFile& dialog) {
        dialog.m_storePath = m_temp.Path() + L"/mail.pst";
        dialog.ShowFields();
        ClickButton(&dialog, 1044);
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().OnAddPstFile();
}

// Every look of the "Style" menu with the things that must stay readable in it: the labels of the
// inactive ribbon tabs, a panel header the pointer has left, and the selected row of a list that
// does not have the focus.
TEST_F(Screens, EveryLook) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    StartProgram();
    Frame().SetSize(1200, 820);
    Frame().Centre();
    AddStore(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    Tree().SelectItem(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
    PumpFor(std::chrono::milliseconds(100));
    CSCItemList& list = *Frame().ItemView()->List();
    list.SelectRow(1);
    Tree().SetFocus();
    wxRibbonBar& bar = *Frame().Ribbon()->Bar();
    wxWindow* panel = bar.GetPage(0)->GetChildren().front();
    wxUIActionSimulator pointer;
    for (const VisualTheme& theme : VisualThemes()) {
        Frame().RunCommand(theme.command);
        pointer.MouseMove(panel->GetScreenPosition() + wxPoint(20, 8));
        PumpFor(std::chrono::milliseconds(150));
        pointer.MouseMove(list.GetScreenPosition() + wxPoint(400, 300));
        PumpFor(std::chrono::milliseconds(150));
        Capture("look-" + std::to_string(theme.themeValue));
    }
}

}  // namespace
}  // namespace guitest
