// The live export wizard over a scripted session of the mail objects: the commands that open it
// by export mode, the target page's checks and log-ons (passwords never shown), its profile list
// and hosted box, and runs through the real pages and the built libraries over a fixture store:
// a folder whose path can't be made, import failures and filtered items counted per row, rows
// completed only after their writers, and a stop while writers still run.
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "app/browse/controls/AppSettings.h"
#include "app/browse/controls/ProductNames.h"
#include "app/browse/live/DlgCloudSignIn.h"
#include "app/browse/live/LiveExportSheet.h"
#include "app/browse/live/LiveStatusPage.h"
#include "app/browse/live/LiveTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/export/ExchangeTarget.h"
#include "app/model/CommandTable.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/support/FakeLiveSession.h"

#ifdef QUINTARO_TEST_IMAP_SERVER
#include <nlohmann/json.hpp>

#include "shared/ConfigPaths.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/DovecotServer.h"
#endif

namespace guitest {
namespace {

using testsupport::FakeLiveScript;
using testsupport::FakeLiveSession;

// Runs the wizard in the real program window, with a fake session in place of the mail server, and
// compares the pages, the message boxes and the calls the fake recorded. RunCommand queues the
// menu command and pumps events until the modal sheet has closed, while a step registered
// beforehand acts on the shown sheet. The pages follow in a fixed order: source, filter, target
// and status, at index 0 to 3. A test prepares its script first, then creates the fake from it,
// then opens the sheet. Counts at the end of a run are taken in a hook on the end message, so they
// show what was true when the user was told.
const std::string kStore = "asposenet-Outlook-3MB.pst";
// Name of the script's first store, and also the first part of the path under which the fake files
// an exported message, as in "Mailbox - Tester\Inbox".
const std::wstring kMailbox = L"Mailbox - Tester";
// Unlike any other text in these tests, so finding it in a box or a recorded call means that the
// password has leaked.
const std::wstring kPassword = L"Secr3t-Pa55";

// The report's columns.
enum Column { kTargetFolder = 1, kItemCount, kProcessed, kFiltered, kFailed, kStatus };

// Returns a fresh script that a test may alter before it builds the fake. Work is the default
// profile and the second of the two, so a page that simply took the first one would be noticed.
FakeLiveScript MailboxScript() {
    FakeLiveScript script;
    script.stores = {
        {kMailbox, 1, {L"Root", L"IPF.Note", {}}},
        {L"Public Folders - Tester", 5, {L"Root", L"IPF.Note", {{L"All Public Folders", L"IPF.Note", {}}}}},
        {L"Archive Mailbox - Tester", 6, {L"Root", L"IPF.Note", {}}}};
    script.profiles = {L"Home", L"Work"};
    script.defaultProfile = L"Work";
    return script;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

class LiveExport : public BrowseTest {
protected:
    // The variable has to be set before the program starts, or the user's own settings would be
    // read.
    void SetUp() override {
        // The settings file (and its CA file setting) lies in the test's own folder.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", m_temp.NativePath().c_str(), 1);
        StartProgram();
        AddStore(testsupport::FixturePath(kStore));
        // The export commands work from the tree's selection, so the store's node is selected
        // before a test runs one.
        Tree().SelectItem(Tree().TopLevelNodes()[0]);
    }
    // The program is shut down while the variable still names the test's folder, so nothing it
    // does on closing touches the user's real settings.
    void TearDown() override {
        BrowseTest::TearDown();
        if (m_oldConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // Runs the command (which opens the sheet modally); the step runs on the shown sheet.
    void RunCommand(int id, std::function<void(CExportInLiveExchangeSheet&)> step) {
        // Registered before the command is queued, because the command does not return while the
        // sheet is open.
        m_script.When<CExportInLiveExchangeSheet>(std::move(step));
        bool done = false;
        // Queued, not called, so that it runs inside the pumping below. The flag is set once the
        // inner call has returned, which is after the sheet has closed.
        Frame().CallAfter([&] {
            Frame().RunCommand(id);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(120)));
        // Shows that the step was used. A command that opened no sheet would otherwise pass
        // without a single check.
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    // From the source page (its tree filled) to the target page.
    static void WalkToTargetPage(CExportInLiveExchangeSheet& sheet) {
        // The tree is filled while events are handled. A count above 1 means that there is at
        // least one folder besides the root.
        ASSERT_TRUE(PumpUntil([&] { return sheet.SourcePage()->Tree()->GetCount() > 1; }));
        PumpFor(std::chrono::milliseconds(50));
        // The first click leaves the source page for the filter page, the second leads on to the
        // target page.
        ClickButton(&sheet, wxID_FORWARD);
        ClickButton(&sheet, wxID_FORWARD);
        ASSERT_EQ(sheet.GetActivePage(), sheet.GetPage(2));
    }

    // From the source page, with only the folders named ticked, to the target page.
    static void TickAndWalkToTargetPage(CExportInLiveExchangeSheet& sheet,
                                        const std::vector<std::wstring>& names) {
        ASSERT_TRUE(PumpUntil([&] { return sheet.SourcePage()->Tree()->GetCount() > 1; }));
        PumpFor(std::chrono::milliseconds(50));
        // Done while the source page is still showing, before Forward takes the selection over.
        TickOnly(*sheet.SourcePage()->Tree(), names);
        ClickButton(&sheet, wxID_FORWARD);
        ClickButton(&sheet, wxID_FORWARD);
    }

    // Ticks exactly the folders named (children of the store root, sub-folders left alone).
    static void TickOnly(CSourceFolderTree& tree, const std::vector<std::wstring>& names) {
        // Switched off first. Otherwise ticking a folder could carry its state to the folders
        // below it and undo what this walk has set.
        tree.SetSelectSubFolders(false);
        // A stack in place of recursion, starting at the root. The order of the visits doesn't
        // matter, since each folder's state depends on its own name alone.
        std::vector<wxTreeItemId> pending{tree.GetRootItem()};
        while (!pending.empty()) {
            const wxTreeItemId item = pending.back();
            pending.pop_back();
            const std::wstring text = tree.GetItemText(item).ToStdWstring();
            // Sets the state both ways, so ticks from before are cleared too. Names are compared
            // at any depth: a deeper folder with a wanted name would also be ticked.
            if (item != tree.GetRootItem())
                tree.SetChecked(item, std::find(names.begin(), names.end(), text) != names.end());
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
                 child = tree.GetNextChild(item, cookie))
                pending.push_back(child);
        }
    }

    // Logs on to the mailbox through the page and goes on to the status page.
    static void StartRun(CExportInLiveExchangeSheet& sheet) {
        // The plain mailbox route: a server name and a user are enough, and no password is asked
        // for while the hosted box is off.
        CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
        page.ExchangeNameEdit()->ChangeValue(L"mail.example.test");
        page.MailboxUserEdit()->ChangeValue(L"tester");
        ClickButton(&sheet, wxID_FORWARD);
        // The log-on happens within the click. If it is refused, the target page stays and this
        // check stops the test before it waits for a run.
        ASSERT_EQ(sheet.GetActivePage(), sheet.GetPage(3));
    }

    // Finds the row by its target folder, since rows appear as the run goes on and their order is
    // not relied on. The text for a missing row lets a waiting loop ask before the row exists.
    static std::wstring Cell(CExportInLiveExchangeStatusPage& page, const std::wstring& folder, int column) {
        CReportGrid* report = page.Report();
        for (int row = 0; row < report->GetNumberRows(); ++row)
            if (report->Text(row, kTargetFolder) == folder) return report->Text(row, column).ToStdWstring();
        return L"<no row>";
    }

    // Finish carries the id wxID_APPLY. Being shown is not enough, as it could still be disabled.
    static bool FinishOffered(CWizardSheet& sheet) {
        wxWindow* finish = sheet.FindWindow(wxID_APPLY);
        return finish->IsShown() && finish->IsEnabled();
    }

    std::optional<std::string> m_oldConfigHome;
};

TEST_F(LiveExport, CommandsOpenTheSheetWithTheirModeAndTitle) {
    FakeLiveSession fake(MailboxScript());
    // The expected title and mode of a command, and the entry that must be selected in the target
    // list when the page opens.
    struct Case {
        int id;
        const wchar_t* title;
        int mode;
        const wchar_t* exportIn;
    };
    using namespace command;
    // Modes 1 to 3 are the live mailbox, public folder and archive, and 4 to 6 the same three for
    // Office 365.
    const Case cases[] = {
        {ID_LIVE_EXCHANGE_MAILBOX, L"Export Item in Live Exchange Mailbox", 1, L"Live Exchange Mailbox"},
        {ID_LIVE_EXCHANGE_PUBLIC_FOLDER, L"Export Item in Live Exchange Public Folder", 2,
         L"Live Exchange Public Folder"},
        {ID_LIVE_EXCHANGE_ARCHIVE, L"Export Item in Live Exchange Archive Mailbox", 3,
         L"Live Exchange Archive Mailbox"},
        {ID_OFFICE365_MAILBOX, L"Export Item in Office365 Mailbox", 4, L"Office 365 Mailbox"},
        {ID_OFFICE365_PUBLIC_FOLDER, L"Export Item in Office365 Public Folder", 5,
         L"Office 365 Public Folder"},
        {ID_OFFICE365_ARCHIVE, L"Export Item in Office365 Archive Mailbox", 6, L"Office 365 Archive Mailbox"},
    };
    for (const Case& item : cases) {
        EXPECT_TRUE(Frame().IsEnabled(item.id)) << item.id;
        RunCommand(item.id, [&](CExportInLiveExchangeSheet& sheet) {
            EXPECT_EQ(sheet.GetTitle(), item.title);
            EXPECT_EQ(sheet.GetExportMode(), item.mode);
            WalkToTargetPage(sheet);
            CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
            EXPECT_EQ(page.ExportInList()->GetStringSelection(), item.exportIn);
            // The mailbox route, with the fields of the mode's exchange type; the profile list off.
            EXPECT_TRUE(page.MailboxRadio()->GetValue());
            EXPECT_FALSE(page.ProfileList()->IsEnabled());
            // The border lies between 3 and 4: up to 3 the mailbox user is shown, above it the
            // Office 365 user name, and never both.
            EXPECT_EQ(page.MailboxUserEdit()->IsShown(), item.mode <= 3);
            EXPECT_EQ(page.UserNameEdit()->IsShown(), item.mode > 3);
            ClickButton(&sheet, wxID_CANCEL);
        });
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(LiveExport, NextChecksTheInputThenLogsOnWithTheModeOfTheRouteAndTarget) {
    // Holds what is put on the page, then what must come of it. With a box the page has to stay;
    // without one it has to go on.
    struct Case {
        int route;  // 0 saved account, 1 mailbox
        int type;   // exchange type: 0 live, 1 Office 365
        // Index of the entry in the target list; -1 leaves nothing selected.
        int exportIn;
        bool hosted;
        const wchar_t* exchange;
        const wchar_t* user;  // the mailbox user, or the Office 365 user name
        std::wstring password;
        const wchar_t* box;    // the refusal or failure, or null when the log-on goes through
        const wchar_t* logon;  // the start of the log-on call, or null when none is made
        int mode;
        // Names the log-on call that the fake refuses. It is left null in the rows where the
        // log-on succeeds or is never reached.
        const wchar_t* failingOperation = nullptr;
    };
    // On the mailbox route the mode is the target's index plus 1 for live and plus 4 for Office
    // 365, so index 1 gives 2 or 5. With nothing selected (-1) it is 1, and the log-on still goes
    // out. The saved-account route uses plus 1 even when the type is Office 365, so the row
    // starting 0, 1, 1 expects 2. Refused rows expect their mode too, since it is set before the
    // input is checked.
    const Case cases[] = {
        {1, 0, 0, false, L"", L"tester", L"", L"Please Enter Exchange Name", nullptr, 1},
        {1, 0, 0, false, L"srv", L"", L"", L"Please Enter the User Logon Name (user@example.com)", nullptr,
         1},
        {1, 0, 0, false, L"srv", L"tester", L"", nullptr, L"Session.LogonExchangeMailbox(tester, srv)", 1},
        {1, 0, 1, true, L"srv", L"", kPassword, L"Please Enter User Email Id", nullptr, 2},
        {1, 0, 1, true, L"srv", L"tester", kPassword,
         L"Please Enter the User Email Id like \"user@example.com\"", nullptr, 2},
        {1, 0, 1, true, L"srv", L"tester@example.test", L"", L"Please Enter Hosted Password", nullptr, 2},
        {1, 0, 2, true, L"srv", L"tester@example.test", kPassword, nullptr,
         L"Session.LogonHostedExchangeMailbox(tester@example.test, tester@example.test, <secret>", 3},
        {1, 1, 0, false, L"", L"", kPassword, L"Please Enter the office365 User Name", nullptr, 4},
        {1, 1, 0, false, L"", L"tester", kPassword,
         L"Please Enter the office365 User Name like \"user@yourcompany.onmicrosoft.com\"", nullptr, 4},
        // "@" in the first place passes the check; Office 365 asks for no password.
        {1, 1, 0, false, L"", L"@tester", L"", nullptr,
         L"Session.LogonHostedExchangeMailbox(@tester, @tester, ", 4},
        // A password typed before is not sent: the sign-in is by device code.
        {1, 1, 1, false, L"", L"tester@example.test", kPassword, nullptr,
         L"Session.LogonHostedExchangeMailbox(tester@example.test, tester@example.test, )", 5},
        {1, 1, -1, false, L"", L"tester@example.test", kPassword, nullptr, L"Session.Logon", 1},
        // The saved-account route takes the live modes whatever the exchange type.
        {0, 1, 1, false, L"", L"", L"", nullptr, L"Session.Logon(Work", 2},
        {0, 0, 0, false, L"", L"", L"", L"Please Select a profile name from combobox", nullptr, 1},
        // A failed log-on shows the target's text and stays.
        {1, 0, 0, false, L"srv", L"tester", L"", L"Access denied by the test server",
         L"Session.LogonExchangeMailbox", 1, L"LogonExchangeMailbox"},
        {1, 0, 0, true, L"srv", L"tester@example.test", kPassword, L"Access denied by the test server",
         L"Session.LogonHostedExchangeMailbox", 1, L"LogonHostedExchangeMailbox"},
    };
    // A CA file named in the settings reaches every log-on.
    {
        // The stream lives in a block of its own, so the file is closed and complete before the
        // command opens the wizard.
        std::ofstream settings(platform::Utf8FromWide(SettingsFilePath()));
        settings << "[HarrowmereSettings 17.05]\nLiveCaFile=/srv/test-ca.pem\n";
    }
    // Held by pointer because each case replaces the fake while the same sheet stays open.
    auto fake = std::make_unique<FakeLiveSession>(MailboxScript());
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        WalkToTargetPage(sheet);
        CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
        for (const Case& item : cases) {
            // The position in the table, taken from the address, names the failing row in the
            // messages.
            const std::wstring name = std::to_wstring(&item - cases);
            FakeLiveScript script = MailboxScript();
            if (item.failingOperation)
                script.failures[item.failingOperation] = L"Access denied by the test server";
            // The old fake is destroyed first. A plain assignment would build the new one while
            // the old still lived and run the old destructor last.
            fake.reset();
            fake = std::make_unique<FakeLiveSession>(script);
            // On this route a refusal comes from an empty list, so the profiles are taken away for
            // it and put back for a row that should succeed.
            if (item.route == 0 && item.box) page.FillProfiles({}, L"");
            if (item.route == 0 && !item.box) page.FillProfiles({L"Home", L"Work"}, L"Work");
            // The type is chosen before the targets are filled in, because each type has a target
            // list of its own.
            page.ExchangeTypeList()->SetSelection(item.type);
            if (item.type == 0)
                page.FillLiveTargets(item.exportIn);
            else
                page.FillOffice365Targets(item.exportIn);
            page.m_logonRoute = item.route;
            page.m_hosted = item.hosted ? 1 : 0;
            page.m_exchangeName = item.exchange;
            // The fields of the type not in use are emptied, so a value left by the row before
            // can't make a check pass.
            page.m_mailboxUser = item.type == 0 ? item.user : L"";
            page.m_mailboxPassword = item.type == 0 ? item.password : L"";
            page.m_userName = item.type == 0 ? L"" : item.user;
            page.m_password = item.type == 0 ? L"" : item.password;
            // Called after all members are set, to bring them into the controls. The route is then
            // applied, which decides what is enabled.
            page.ShowFields();
            page.SelectLogonRoute(item.route == 0, item.route == 1);
            // Cleared as the last step before the call, so that just the boxes of this row are
            // compared.
            m_boxes.Clear();

            // Called directly and not through the Forward button: 0 would let the wizard go on and
            // -1 keeps it here. As the page itself never changes, one open sheet serves the whole
            // table.
            const int result = page.OnWizardNext();
            EXPECT_EQ(result, item.box ? -1 : 0) << name;
            ASSERT_NE(page.Target(), nullptr);
            EXPECT_EQ(page.Target()->GetExportMode(), item.mode) << name;
            const auto logons = fake->CallsStartingWith(L"Session.Logon");
            if (item.logon) {
                // Exactly one log-on, so a silent second attempt would fail as well. The count is
                // checked before element 0 is read.
                ASSERT_EQ(logons.size(), 1u) << name;
                // The start is enough, because some rows leave out arguments that they are not
                // about.
                EXPECT_TRUE(logons[0].starts_with(item.logon))
                    << name << ": " << platform::Utf8FromWide(logons[0]);
                // One call on each new fake shows that the CA file is handed over for this log-on,
                // not just for the first one made by the page.
                EXPECT_EQ(fake->CallsStartingWith(L"Session.CaFile(/srv/test-ca.pem)").size(), 1u) << name;
            } else {
                EXPECT_TRUE(logons.empty()) << name;
            }
            if (item.box) {
                ASSERT_FALSE(m_boxes.Texts().empty()) << name;
                EXPECT_TRUE(Contains(m_boxes.Texts().front(), item.box))
                    << name << ": " << platform::Utf8FromWide(m_boxes.Texts().front());
            } else {
                EXPECT_TRUE(m_boxes.Texts().empty())
                    << name << ": "
                    << platform::Utf8FromWide(m_boxes.Texts().empty() ? L"" : m_boxes.Texts()[0]);
            }
            // Looked for in every row, refused ones included. The fake writes "<secret>" where a
            // password was passed, so finding the real text means that it went in as some other
            // argument.
            for (const std::wstring& text : m_boxes.Texts()) EXPECT_FALSE(Contains(text, kPassword)) << name;
            for (const std::wstring& call : fake->Calls()) EXPECT_FALSE(Contains(call, kPassword)) << name;
        }
        // The log-ons were made on the page itself: the wizard is still there.
        EXPECT_EQ(sheet.GetActivePage(), sheet.GetPage(2));
        ClickButton(&sheet, wxID_CANCEL);
    });
}

TEST_F(LiveExport, ProfileListAndHostedBoxAndTheOffice365FieldsInPlaceOfTheMailboxFields) {
    FakeLiveSession fake(MailboxScript());
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        WalkToTargetPage(sheet);
        CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
        // The saved accounts, the default one (second) selected.
        EXPECT_EQ(page.ProfileList()->GetCount(), 2u);
        // Index 1 is Work, the script's default profile.
        EXPECT_EQ(page.ProfileList()->GetSelection(), 1);
        struct Case {
            std::list<std::wstring> names;
            std::wstring select;
            unsigned int count;
            int selected;
        };
        // An empty name to select falls back to the first entry. An empty list selects nothing,
        // even when a name is given. Blank names are skipped and not counted: Work stands fourth
        // in the last list but gets index 1 of 2.
        for (const Case& item : {Case{{L"Home", L"Work"}, L"", 2, 0}, Case{{}, L"Work", 0, wxNOT_FOUND},
                                 Case{{L"", L"Home", L"", L"Work"}, L"Work", 2, 1}}) {
            page.FillProfiles(item.names, item.select);
            EXPECT_EQ(page.ProfileList()->GetCount(), item.count);
            EXPECT_EQ(page.ProfileList()->GetSelection(), item.selected);
        }

        // Gives the edit some text, so that its being emptied below can be seen.
        page.MailboxUserEdit()->ChangeValue(L"someone");
        EXPECT_FALSE(page.MailboxPasswordEdit()->IsEnabled());
        // Setting a check box from code sends no event, so the handler has to be called by hand
        // here and further down.
        page.HostedBox()->SetValue(true);
        page.OnHostedClicked();
        EXPECT_EQ(page.MailboxUserLabel()->GetLabel(), L"Email");
        // The field now asks for an e-mail address, so the mailbox name typed before is not
        // carried over.
        EXPECT_TRUE(page.MailboxUserEdit()->IsEmpty());
        EXPECT_TRUE(page.MailboxPasswordEdit()->IsEnabled());
        // The flag hides what is typed into the password field.
        EXPECT_TRUE(page.MailboxPasswordEdit()->HasFlag(wxTE_PASSWORD));
        page.HostedBox()->SetValue(false);
        page.OnHostedClicked();
        EXPECT_EQ(page.MailboxUserLabel()->GetLabel(), L"Mailbox Name");
        EXPECT_FALSE(page.MailboxPasswordEdit()->IsEnabled());

        // Office 365: its user name stands where the mailbox user stood; it signs in by device
        // code, so no password is asked.
        const wxPoint user = page.MailboxUserEdit()->GetPosition();
        // A selection made from code sends no event either. The call after it brings the fields
        // into line with the new type.
        page.ExchangeTypeList()->SetSelection(1);
        page.SelectLogonRoute(false, true);
        EXPECT_FALSE(page.MailboxUserEdit()->IsShown());
        // Compared with the place noted before the switch, so the form shows no gap where the
        // mailbox user was.
        EXPECT_EQ(page.UserNameEdit()->GetPosition(), user);
        EXPECT_FALSE(page.PasswordEdit()->IsShown());
        // The saved-account route: the profile controls on, the log-on fields off.
        page.SelectLogonRoute(true, false);
        EXPECT_TRUE(page.ProfileList()->IsEnabled());
        EXPECT_FALSE(page.UserNameEdit()->IsEnabled());
        ClickButton(&sheet, wxID_CANCEL);
    });
}

// The rows add up to 1 + 1 + 8 + 6 = 16 items: 13 stored, 2 failed (one in Calendar, one in Inbox)
// and 1 contact filtered out.
TEST_F(LiveExport, RunCountsEveryOutcomeInItsRowAndCompletesRowsAfterTheirWriters) {
    FakeLiveScript script = MailboxScript();
    // The folder itself can't be made, so its one item counts as failed without a writer having
    // stored it.
    script.folderFailures[L"Calendar"] = L"Quota exceeded";
    script.messages[L"Microsoft Outlook Test Message"].failure = L"The item is too large";
    // Slow writers are still busy when the listing has moved on. A row marked complete at the end
    // of its listing would then show too small a count.
    script.messages[L"Multiple attachments"].delayMs = 300;  // Inbox only
    script.messages[L"message 1"].delayMs = 300;             // Inbox and Sent Items
    FakeLiveSession fake(script);
    // What the Inbox row held when it turned "Completed", and the counts when the end was shown.
    std::wstring inboxCountAtCompletion;
    // -1 is no possible count, so it also shows if the end message never came.
    int processedAtEnd = -1;
    std::size_t storedAtEnd = 0;
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        TickAndWalkToTargetPage(sheet, {L"Calendar", L"Contacts", L"Inbox", L"Sent Items"});
        // Only messages: the contact is filtered out.
        CFilterSettings& filter = *sheet.FilterPage()->FilterSettings();
        // Set on the settings object directly, since the filter page has already been passed. It
        // must happen before StartRun, which begins the export.
        filter.m_classesOn = 1;
        filter.m_classesInclude = 1;
        filter.m_messageClasses = {L"IPM.Note"};
        CExportInLiveExchangeStatusPage& page = *sheet.StatusPage();
        // Runs while the end message is being answered, which fixes the counts at that moment.
        // Read later, they could hide a run that had announced its end too soon. Boxes that don't
        // start with "Process" are passed over.
        m_boxes.SetHook([&](const ShownBox& box) {
            if (!box.text.starts_with(L"Process")) return;
            processedAtEnd = page.ProcessedCount();
            storedAtEnd = fake.StoredMessages().size();
        });
        StartRun(sheet);
        ASSERT_TRUE(PumpUntil(
            [&] {
                // Looked at on each round of the wait and kept the first time the row reads
                // "Completed". Later rounds leave the value alone.
                if (inboxCountAtCompletion.empty() && Cell(page, L"Inbox", kStatus) == L"Completed")
                    inboxCountAtCompletion = Cell(page, L"Inbox", kItemCount);
                return page.IsDone();
            },
            std::chrono::seconds(120)));
        // Finish may come a little after the run is done, so it is waited for and not checked
        // once.
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));

        struct Row {
            const wchar_t* folder;
            const wchar_t* counts[4];  // item count, processed, filtered, failed
        };
        // In each row the item count is the sum of the other three, as in Inbox: 8 = 7 + 0 + 1.
        for (const Row& row :
             {Row{L"Calendar", {L"1", L"0", L"0", L"1"}}, Row{L"Contacts", {L"1", L"0", L"1", L"0"}},
              Row{L"Inbox", {L"8", L"7", L"0", L"1"}}, Row{L"Sent Items", {L"6", L"6", L"0", L"0"}}}) {
            // Relies on the four count columns following one another in the enum, from the item
            // count to the failed ones.
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(Cell(page, row.folder, kItemCount + column), row.counts[column])
                    << platform::Utf8FromWide(row.folder) << " column " << column;
        }
        // The status gives the reason for the folder's failure, where the other rows, even Inbox
        // with its failed item, read "Completed".
        const std::wstring calendarStatus = Cell(page, L"Calendar", kStatus);
        EXPECT_TRUE(calendarStatus.starts_with(L"Failed: ") && Contains(calendarStatus, L"Quota exceeded"))
            << platform::Utf8FromWide(calendarStatus);
        for (const wchar_t* folder : {L"Contacts", L"Inbox", L"Sent Items"})
            EXPECT_EQ(Cell(page, folder, kStatus), L"Completed");
        // Filtered and failed items count as dealt with, so the progress reaches the full total.
        EXPECT_EQ(page.StatusText()->GetLabel(), L"Process 16 of 16 Item");
        EXPECT_EQ(page.FailedCount(), 2);
        ClickButton(&sheet, wxID_APPLY);
    });
    // The Inbox row completed only once its delayed writer had been counted, and the run ended only
    // once the last one (of Sent Items) had.
    EXPECT_EQ(inboxCountAtCompletion, L"8");
    // All 16 were counted and 13 stored by the time of the message. A run that ended before its
    // last delayed writer would fall short in both.
    EXPECT_EQ(processedAtEnd, 16);
    EXPECT_EQ(storedAtEnd, 13u);
    // Several failures must still lead to a single box, which names the folders and the reasons
    // together.
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    const std::wstring end = m_boxes.Texts()[0];
    EXPECT_TRUE(
        end.starts_with(L"Process completed. 2 items could not be exported. The folder \"Calendar\" could "
                        L"not be made: "))
        << platform::Utf8FromWide(end);
    EXPECT_TRUE(Contains(end, L"Quota exceeded")) << platform::Utf8FromWide(end);
    EXPECT_TRUE(Contains(end, L"\"Inbox\"") && Contains(end, L"The item is too large"))
        << platform::Utf8FromWide(end);
    std::size_t inInbox = 0;
    // Adds 1 for a match and 0 otherwise. Inbox gets 7, its 8 items less the one that failed.
    for (const auto& stored : fake.StoredMessages()) inInbox += stored.folderPath == kMailbox + L"\\Inbox";
    EXPECT_EQ(inInbox, 7u);
}

TEST_F(LiveExport, StopWhileWritersRunEndsTheListingAndCountsTheStartedWriters) {
    FakeLiveScript script = MailboxScript();
    // The delay of 400 ms keeps writers at work long enough for the stop to come in between.
    for (const wchar_t* subject :
         {L"Multiple attachments", L"HTML body", L"this message contains embedded MSG",
          L"check sent date of this message", L"message 2", L"message 1",
          L"Microsoft Office Outlook Test Message", L"Microsoft Outlook Test Message"})
        script.messages[subject].delayMs = 400;
    FakeLiveSession fake(script);
    int processedAtEnd = -1;
    int totalAtEnd = -1;
    std::size_t storedAtEnd = 0;
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        TickAndWalkToTargetPage(sheet, {L"Inbox", L"Sent Items"});
        CExportInLiveExchangeStatusPage& page = *sheet.StatusPage();
        // The question about stopping does not begin with "Process", so the counts are taken at
        // the last message, not at the question.
        m_boxes.SetHook([&](const ShownBox& box) {
            if (!box.text.starts_with(L"Process")) return;
            processedAtEnd = page.ProcessedCount();
            totalAtEnd = page.ItemTotal();
            storedAtEnd = fake.StoredMessages().size();
        });
        StartRun(sheet);
        // Stop once writers have started on Inbox items, while they still import.
        ASSERT_TRUE(PumpUntil([&] { return !fake.CallsStartingWith(L"Message[").empty(); }));
        // The answer has to be waiting before the click, because the question is put and answered
        // within it. True agrees to the stop.
        m_boxes.QueueAnswers({true});
        ClickButton(&sheet, wxID_CANCEL);
        ASSERT_TRUE(PumpUntil([&] { return page.IsDone(); }, std::chrono::seconds(60)));
        // The folder after the stop is not listed.
        const std::wstring sentItems = Cell(page, L"Sent Items", kItemCount);
        EXPECT_TRUE(sentItems == L"<no row>" || sentItems == L"0") << platform::Utf8FromWide(sentItems);
        sheet.Close();
    });
    ASSERT_GT(processedAtEnd, 0);
    // The total equals what was dealt with, so no item was left counted but undone, and the
    // writers already started were waited for.
    EXPECT_EQ(processedAtEnd, totalAtEnd);
    // Nothing is filtered or made to fail here, so each processed item must have been stored.
    EXPECT_EQ(storedAtEnd, static_cast<std::size_t>(processedAtEnd));
    // The order matters as well: first the question, then the end message.
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Do you want to stop process?", L"Process stop by user"}));
}

TEST(CloudSignIn, PromptsAreReadOnlyWhole) {
    // Three parts parted by line breaks: the code, the address and the lifetime in seconds.
    const auto read = CDlgCloudSignIn::ReadPrompt(L"ABCD-EFGH\nhttps://login.example/device\n900");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->code, L"ABCD-EFGH");
    EXPECT_EQ(read->address, L"https://login.example/device");
    EXPECT_EQ(read->lifetime, std::chrono::seconds(900));
    // One for each way to be incomplete: no text, no lifetime, no code, a negative lifetime, and
    // one far beyond a 32-bit number. Half a prompt is refused as a whole.
    for (const wchar_t* broken : {L"", L"ABCD\nhttps://x", L"\nhttps://x\n900", L"ABCD\nhttps://x\n-5",
                                  L"ABCD\nhttps://x\n99999999999"})
        EXPECT_FALSE(CDlgCloudSignIn::ReadPrompt(broken).has_value()) << platform::Utf8FromWide(broken);
}

// The window shows the code and the address while the log-on waits; Cancel stops the sign-in and
// the window stays until the log-on has ended with its text.
TEST(CloudSignIn, ShowsTheCodeAndCancelStopsTheWaitingLogon) {
    // Atomic, because the log-on step is blocked waiting for this value while the window still has
    // to answer clicks, so the two run on different threads.
    std::atomic<bool> cancelled{false};
    std::atomic<int> cancels{0};
    // The log-on step looks for the cancel every 10 ms and gives up after 3000 rounds, about 30
    // seconds, so a lost cancel fails the test and doesn't hang it.
    CDlgCloudSignIn::Steps steps{[&](std::wstring& text) {
                                     for (int wait = 0; !cancelled && wait < 3000; ++wait)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     // The log-on goes on for another 300 ms after the cancel.
                                     // That gap is what lets the test see the window still open.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                     text = L"The sign-in was cancelled.";
                                     return false;
                                 },
                                 [] { return std::wstring(L"ABCD-EFGH\nhttps://login.example/device\n900"); },
                                 [&] {
                                     // Counted as well as noted, so that a second cancel from the
                                     // second click would show.
                                     ++cancels;
                                     cancelled = true;
                                 }};
    DialogScript script;
    bool stayedWhileCancelling = false;
    script.When<CDlgCloudSignIn>([&](CDlgCloudSignIn& dialog) {
        // The code is fetched while the window is already open, so its label appears some time
        // after the window does.
        ASSERT_TRUE(PumpUntil([&] { return dialog.CodeText()->IsShown(); }));
        EXPECT_EQ(dialog.CodeText()->GetLabel(), L"ABCD-EFGH");
        EXPECT_EQ(dialog.AddressLink()->GetURL(), L"https://login.example/device");
        // The text may have been wrapped, and a line break inside "15 minutes" would make the
        // search miss it.
        wxString intro = dialog.IntroText()->GetLabel();
        intro.Replace(L"\n", L" ");
        EXPECT_TRUE(intro.Contains(L"tester@example.test")) << intro;
        // The prompt's lifetime of 900 seconds, shown as 900 / 60 = 15 minutes.
        EXPECT_TRUE(intro.Contains(L"15 minutes")) << intro;
        if (!ScreenshotFolder().empty()) Capture("live-export-cloud-sign-in");
        // Clicked twice on purpose: the first click disables the button and the second must change
        // nothing, which the count of 1 below confirms.
        ClickButton(&dialog, wxID_CANCEL);
        ClickButton(&dialog, wxID_CANCEL);
        EXPECT_FALSE(dialog.CancelButton()->IsEnabled());
        // Noted here and checked after Run, once the dialog has ended.
        stayedWhileCancelling = dialog.IsModal();
    });
    CDlgCloudSignIn dialog(nullptr, L"tester@example.test", steps);
    std::wstring error;
    // The result and the text come from the log-on step, not from the click, so Run has to wait
    // for that step to end.
    EXPECT_FALSE(dialog.Run(error));
    EXPECT_EQ(error, L"The sign-in was cancelled.");
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(stayedWhileCancelling);
}

// ---- Screenshots (with QUINTARO_SCREENSHOT_DIR only).

#ifdef QUINTARO_TEST_IMAP_SERVER
// The whole route against a real IMAP server: a saved account of the real mail objects, chosen on
// the profile route; every mail item of the ticked folders arrives in its folder with its subject,
// internal date and attachments, read back with Python's imaplib.
TEST_F(LiveExport, SavedImapAccountTakesEveryTickedMailItem) {
    testsupport::DovecotServer server;
    // A machine without the server skips the test, but a server that is there and fails to start
    // is an error.
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    ASSERT_TRUE(server.Running()) << server.Reason();
    const std::string settings = platform::Utf8FromWide(configpaths::MakeSettingsFolder());
    // A temporary stream, closed at the end of the statement, so the file is complete before the
    // wizard reads it.
    std::ofstream(settings + "/accounts.json") << nlohmann::json{
        {"accounts",
         {{{"name", "Test server"},
           {"kind", "imap"},
           {"server", server.host},
           {"port", server.port},
           {"security", "none"},
           {"user", server.user},
           {"default", true}}}}}.dump();
    // The password is kept apart from the account and found by the account's name, so both files
    // must use the same one.
    std::ofstream(settings + "/secrets.json")
        << nlohmann::json{{"secrets", {{"Test server", server.password}}}}.dump();

    std::wstring endText;
    // Keeps the text of the latest box, so a failed log-on can explain the check of the status
    // page below.
    m_boxes.SetHook([&](const ShownBox& box) { endText = box.text; });
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        TickAndWalkToTargetPage(sheet, {L"Inbox", L"Sent Items"});
        CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
        // Setting the button sends no event, so the route has to be switched by the call that
        // follows.
        page.ProfileRadio()->SetValue(true);
        page.SelectLogonRoute(true, false);
        // The account marked as default must already be selected; nothing here picks it.
        ASSERT_EQ(page.ProfileList()->GetStringSelection(), L"Test server");
        ClickButton(&sheet, wxID_FORWARD);
        ASSERT_EQ(sheet.GetActivePage(), sheet.GetPage(3)) << platform::Utf8FromWide(endText);
        CExportInLiveExchangeStatusPage& status = *sheet.StatusPage();
        ASSERT_TRUE(PumpUntil([&] { return status.IsDone(); }, std::chrono::seconds(120)));
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        for (const wchar_t* folder : {L"Inbox", L"Sent Items"})
            EXPECT_EQ(Cell(status, folder, kStatus), L"Completed") << platform::Utf8FromWide(folder);
        EXPECT_EQ(status.FailedCount(), 0);
        ClickButton(&sheet, wxID_APPLY);
    });
    EXPECT_EQ(endText, L"Process completed successfully");

    std::string error;
    const std::string text = server.ReadMailboxes(error);
    ASSERT_FALSE(text.empty()) << error;
    // Keyed by name, so the folders can be looked up whatever order the server lists them in.
    std::map<std::string, nlohmann::json> mailboxes;
    const nlohmann::json read = nlohmann::json::parse(text);
    for (const auto& mailbox : read["mailboxes"]) mailboxes[mailbox["name"].get<std::string>()] = mailbox;
    // The program holds the store's lock: the walker reads a copy.
    testsupport::TempFolder copy;
    // Reads the store independently of the export. What it finds is the expectation that the
    // mailboxes are held against.
    const walkrun::Result source =
        walkrun::RunWalker({platform::Utf8FromWide(testsupport::CopyFixture(kStore, copy))});
    ASSERT_EQ(source.exitStatus, 0);
    // IMAP calls the main folder INBOX, so Inbox must arrive there and not in a new folder beside
    // it.
    for (const auto& [sourceFolder, mailbox] :
         {std::pair{"/Inbox", "INBOX"}, std::pair{"/Sent Items", "Sent Items"}}) {
        SCOPED_TRACE(mailbox);
        // The walker gives full paths, of which just the end is known here.
        const auto walked =
            std::find_if(source.folders.begin(), source.folders.end(),
                         [&](const auto& folder) { return folder.first.ends_with(sourceFolder); });
        ASSERT_NE(walked, source.folders.end());
        ASSERT_TRUE(mailboxes.count(mailbox));
        const auto& arrived = mailboxes[mailbox]["messages"];
        // With equal counts, a message too many is found as well as a missing one. Its content is
        // then matched by subject.
        ASSERT_EQ(arrived.size(), walked->second.messages.size());
        for (const walkrun::Message& message : walked->second.messages) {
            const auto found = std::find_if(arrived.begin(), arrived.end(), [&](const auto& m) {
                return m["subject"].template get<std::string>() == message.subject;
            });
            ASSERT_NE(found, arrived.end()) << message.subject;
            // The server's internal date must be the message's own time, not the moment of the
            // export.
            EXPECT_EQ((*found)["internaldate"].template get<std::string>(),
                      testsupport::DovecotServer::InternalDateOf(message.time));
            std::vector<std::string> names;
            for (const auto& attachment : (*found)["attachments"]) names.push_back(attachment["name"]);
            std::vector<std::string> expected = message.attachmentNames;
            // The order of attachments may differ, so both lists are sorted. Comparing lists and
            // not sets still notices a name that is missing once out of two.
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected) << message.subject;
        }
    }
}
#endif

// A suite name of its own, so that a test filter can take the screenshots apart from the checks.
class ScreensLiveExport : public LiveExport {};

// Shows the text as a small dialog over the sheet, for a picture of the end message (the boxes
// themselves are answered without being shown).
void CaptureMessage(wxWindow* parent, const std::wstring& text, const std::string& name) {
    // Lives on the stack and takes its label and buttons with it when the function ends.
    wxDialog dialog(parent, wxID_ANY, kApplicationName);
    auto* layout = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(&dialog, wxID_ANY, text);
    // Wrapped before the dialog is fitted to its content, or a long message would make one very
    // wide line.
    label->Wrap(dialog.FromDIP(420));
    layout->Add(label, 0, wxALL, 16);
    layout->Add(dialog.CreateButtonSizer(wxOK), 0, wxALIGN_RIGHT | wxALL, 10);
    dialog.SetSizerAndFit(layout);
    dialog.CentreOnParent();
    // Shown without a modal loop, so the next line can take the picture at once.
    dialog.Show();
    Capture(name);
}

TEST_F(ScreensLiveExport, TargetRoutesRunAndEnd) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    FakeLiveScript script = MailboxScript();
    // A folder that fails gives the end message a reason to show in its picture.
    script.folderFailures[L"Calendar"] = L"Quota exceeded";
    // The 700 ms delays hold the Inbox row at "Running" well past the 200 ms pause before its
    // picture is taken.
    for (const wchar_t* subject : {L"Multiple attachments", L"HTML body", L"message 1"})
        script.messages[subject].delayMs = 700;
    FakeLiveSession fake(script);
    // The first sheet is there for the pictures of the target page alone and is cancelled before a
    // log-on.
    RunCommand(command::ID_OFFICE365_ARCHIVE, [&](CExportInLiveExchangeSheet& sheet) {
        WalkToTargetPage(sheet);
        sheet.TargetPage()->UserNameEdit()->ChangeValue(L"tester@example.test");
        sheet.TargetPage()->PasswordEdit()->ChangeValue(kPassword);
        Capture("live-export-target-office365");
        sheet.TargetPage()->ProfileRadio()->SetValue(true);
        sheet.TargetPage()->SelectLogonRoute(true, false);
        Capture("live-export-target-profile");
        ClickButton(&sheet, wxID_CANCEL);
    });
    // Declared outside the step, because the hook set in it writes here when the run ends.
    std::wstring endText;
    RunCommand(command::ID_LIVE_EXCHANGE_MAILBOX, [&](CExportInLiveExchangeSheet& sheet) {
        TickAndWalkToTargetPage(sheet, {L"Calendar", L"Inbox", L"Sent Items"});
        CExportInLiveExchangeTargetPage& page = *sheet.TargetPage();
        page.ExchangeNameEdit()->ChangeValue(L"mail.example.test");
        page.MailboxUserEdit()->ChangeValue(L"tester@example.test");
        Capture("live-export-target-mailbox");
        page.HostedBox()->SetValue(true);
        page.OnHostedClicked();
        // Typed again, since turning the hosted box on has just emptied the field.
        page.MailboxUserEdit()->ChangeValue(L"tester@example.test");
        page.MailboxPasswordEdit()->ChangeValue(kPassword);
        Capture("live-export-target-mailbox-hosted");
        // Set before Forward starts the run, and limited to texts beginning with "Process", which
        // the end message does.
        m_boxes.SetHook([&](const ShownBox& box) {
            if (box.text.starts_with(L"Process")) endText = box.text;
        });
        ClickButton(&sheet, wxID_FORWARD);
        CExportInLiveExchangeStatusPage& status = *sheet.StatusPage();
        // Waits for the status text first, then lets 200 ms of events through so that the picture
        // shows a run under way.
        ASSERT_TRUE(PumpUntil([&] { return Cell(status, L"Inbox", kStatus) == L"Running"; }));
        PumpFor(std::chrono::milliseconds(200));
        Capture("live-export-status-running");
        ASSERT_TRUE(PumpUntil([&] { return status.IsDone(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        // The real end box was answered unseen, so its text is drawn again here, after the run is
        // done and the text is known.
        CaptureMessage(&sheet, endText, "live-export-end-message");
        ClickButton(&sheet, wxID_APPLY);
    });
}

}  // namespace
}  // namespace guitest
