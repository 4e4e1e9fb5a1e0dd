// Opening a file as the shell does, over a launcher that records what it is asked: the question
// before a program or script is opened, the Open With choice when no program is associated, the
// error box when opening fails; the Open With dialog's OK with a program that is gone; a
// screenshot of the real Open With dialog for a file of an unusual type; and the Help command,
// which hands the user guide beside the program to the desktop.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <optional>

#include "app/browse/controls/ProductNames.h"
#include "app/browse/frame/DesktopLauncher.h"
#include "app/browse/frame/DlgOpenWith.h"
#include "app/model/CommandTable.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/app/browse/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace guitest {
namespace {

using platform::OpenOutcome;
using Result = platform::OpenOutcome::Result;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Answers with the given outcome and Open With result, and notes each call.
class RecordingLauncher : public CDesktopLauncher {
public:
    OpenOutcome Open(const std::wstring& path) override {
        m_opened.push_back(path);
        return m_outcome;
    }
    bool OfferOpenWith(const std::wstring& path, wxWindow* parent, std::wstring& errorText) override {
        m_offered.push_back(path);
        m_offerParent = parent;
        errorText = m_offerError;
        return m_offerShown;
    }

    OpenOutcome m_outcome{Result::Opened, {}};
    bool m_offerShown = true;
    std::wstring m_offerError;
    std::vector<std::wstring> m_opened;
    std::vector<std::wstring> m_offered;
    wxWindow* m_offerParent = nullptr;
};

// The launcher is in use while the object lives.
class LauncherInUse {
public:
    explicit LauncherInUse(CDesktopLauncher& launcher) { SetDesktopLauncher(&launcher); }
    ~LauncherInUse() { SetDesktopLauncher(nullptr); }
};

const std::wstring kQuestion =
    L"\"install.sh\" is a program or script. Opening it may run it on this computer.\n\nDo you want to open "
    L"it anyway?";
const std::wstring kNoAssociation =
    L"No application is associated with the specified file for this operation.";

TEST(DesktopLauncher, OpensAsTheShellDoes) {
    struct Case {
        const char* what;
        bool script;
        std::optional<bool> answer;  // to the question, when one is expected
        OpenOutcome outcome;
        bool offerShown;
        std::wstring offerError;
        bool opened;
        bool offered;
        std::vector<std::wstring> errorBoxes;
    };
    const OpenOutcome opened{Result::Opened, {}};
    const OpenOutcome unassociated{Result::NoAssociation, kNoAssociation};
    const std::wstring failure = L"Failed to execute child process";
    const OpenOutcome failed{Result::Failed, failure};
    const std::wstring noChoice = L"The choice can't be shown.";
    const auto none = std::nullopt;
    const Case cases[] = {
        {"script, No", true, false, opened, true, L"", false, false, {}},
        {"script, Yes", true, true, opened, true, L"", true, false, {}},
        {"document", false, none, opened, true, L"", true, false, {}},
        {"no association", false, none, unassociated, true, L"", true, true, {}},
        {"no association, no choice", false, none, unassociated, false, L"", true, true, {kNoAssociation}},
        {"no association, choice failed", false, none, unassociated, false, noChoice, true, true, {noChoice}},
        {"failed", false, none, failed, true, L"", true, false, {failure}},
    };
    testsupport::TempFolder folder;
    const std::wstring script = folder.WriteFile(L"install.sh", Bytes("#!/bin/sh\necho installed\n"));
    const std::wstring document = folder.WriteFile(L"report.txt", Bytes("a report\n"));
    auto* parent = new wxFrame(nullptr, wxID_ANY, L"parent");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswers boxes;
        if (c.answer) boxes.QueueAnswers({*c.answer});
        RecordingLauncher launcher;
        launcher.m_outcome = c.outcome;
        launcher.m_offerShown = c.offerShown;
        launcher.m_offerError = c.offerError;
        const LauncherInUse inUse(launcher);
        const std::wstring path = c.script ? script : document;

        ShellOpenFile(path, parent);

        std::vector<std::wstring> errors;
        std::size_t questions = 0;
        for (const ShownBox& box : boxes.Shown()) {
            if (box.kind == BoxKind::Error) errors.push_back(box.text);
            if (box.kind != BoxKind::YesNo) continue;
            ++questions;
            EXPECT_EQ(box.text, kQuestion);
            EXPECT_EQ(box.caption, L"Confirmation");
        }
        EXPECT_EQ(questions, c.answer ? 1u : 0u);
        EXPECT_EQ(errors, c.errorBoxes);
        EXPECT_EQ(launcher.m_opened,
                  c.opened ? std::vector<std::wstring>{path} : std::vector<std::wstring>{});
        EXPECT_EQ(launcher.m_offered,
                  c.offered ? std::vector<std::wstring>{path} : std::vector<std::wstring>{});
        if (c.offered) {
            EXPECT_EQ(launcher.m_offerParent, parent);
        }
    }
    parent->Destroy();
}

TEST(DesktopLauncher, OpenWithShowsWhyTheChosenProgramFailedAndStaysOpen) {
    BoxAnswers boxes;
    DialogScript script;
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"survey.qzx", Bytes("\x01\x02\x03"));
    bool stayedOpen = false;
    script.When<CDlgOpenWith>([&](CDlgOpenWith& dialog) {
        EXPECT_EQ(dialog.GetTitle(), L"Open With");
        EXPECT_EQ(dialog.ProgramList()->GetCount(), 2u);
        if (dialog.ProgramList()->GetCount() == 2) {
            dialog.ProgramList()->SetSelection(1);
            ClickButton(&dialog, wxID_OK);
            stayedOpen = dialog.IsModal();
        }
        ClickButton(&dialog, wxID_CANCEL);
    });
    CDlgOpenWith dialog(nullptr, path,
                        {{L"quintaro-first.desktop", L"First"}, {L"quintaro-gone.desktop", L"Gone"}});
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"The program \"quintaro-gone.desktop\" is not installed.");
    EXPECT_EQ(boxes.Shown()[0].kind, BoxKind::Error);
}

// The real Open With choice over the main window, for a file whose type no program opens.
class ScreensOpenWith : public BrowseTest {};

TEST_F(ScreensOpenWith, OpenWithDialog) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    // No default program is asked for, so that nothing is started; the choice is the real one.
    class UnassociatedLauncher : public CDesktopLauncher {
    public:
        OpenOutcome Open(const std::wstring&) override { return {Result::NoAssociation, kNoAssociation}; }
    } launcher;
    const LauncherInUse inUse(launcher);
    StartProgram();
    Frame().SetSize(1200, 820);
    const std::wstring path =
        m_temp.WriteFile(L"Quarterly survey results (final).qzx", Bytes("\x01\x02\x03\x04"));
    bool shown = false;
    m_script.When<CDlgOpenWith>([&](CDlgOpenWith& dialog) {
        shown = true;
        EXPECT_GT(dialog.ProgramList()->GetCount(), 0u);
        Capture("open-with-dialog");
        ClickButton(&dialog, wxID_CANCEL);
    });
    ShellOpenFile(path, &Frame());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

// The Help command opens the guide that lies beside the program; without it, it says so.
class HelpCommand : public BrowseTest {
protected:
    void SetUp() override { SetDesktopLauncher(&m_launcher); }
    void TearDown() override {
        SetDesktopLauncher(nullptr);
        BrowseTest::TearDown();
    }
    RecordingLauncher m_launcher;
};

TEST_F(HelpCommand, HandsTheGuideBesideTheProgramToTheDesktop) {
    StartProgram();
    m_boxes.Clear();
    Frame().RunCommand(command::ID_HELP_CONTENTS);
    EXPECT_EQ(m_launcher.m_opened, std::vector<std::wstring>{ProgramFolder() + L"/" + kUserGuideFileName});
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(HelpCommand, SaysSoWhenTheGuideIsMissing) {
    testsupport::TempFolder folder;
    StartProgram(
        FolderWith(folder, {"libQuintaroTarnwickDll.so", "libQuintaroMailDll.so", "QuintaroOskelData"}));
    m_boxes.Clear();
    Frame().RunCommand(command::ID_HELP_CONTENTS);
    EXPECT_TRUE(m_launcher.m_opened.empty());
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"Help file not found please reinstall the software.");
    EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error);
}

}  // namespace
}  // namespace guitest
