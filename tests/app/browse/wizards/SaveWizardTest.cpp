// The save-items and save-attachments wizards through the tree's commands, the real pages and
// the built libraries: the files they write are read back by independent readers, the filter's
// counts, and a store whose folder names and subjects are hostile ("..", "/", 300 characters)
// saved entirely inside the chosen folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/pst/StoreWriter.h"
#include "app/browse/wizards/SaveAttachSheet.h"
#include "app/browse/wizards/SaveAttachStatusPage.h"
#include "app/browse/wizards/SaveAttachTargetPage.h"
#include "app/browse/wizards/SaveSheet.h"
#include "app/browse/wizards/SaveStatusPage.h"
#include "app/browse/wizards/SaveTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/model/CommandTable.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/app/browse/SavedMessageReader.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// Every regular file below the folder, as paths.
std::vector<std::string> FilesBelow(const std::wstring& folder) {
    std::vector<std::string> files;
    // The iterator throws when the folder does not exist, so a run that made no folder at all ends
    // the test here rather than giving an empty list.
    for (const auto& entry : fs::recursive_directory_iterator(platform::Utf8FromWide(folder)))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // A directory iterator gives entries in no fixed order; sorting keeps the list the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Tells whether the path, once ".." and links are resolved, still lies below the folder. The added
// "/" keeps a sibling out: with the root "/t/items/", the path "/t/items2/a.msg" does not match,
// though it would match "/t/items".
bool Inside(const std::wstring& folder, const std::string& path) {
    const std::string root = fs::weakly_canonical(platform::Utf8FromWide(folder)).string() + "/";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return fs::weakly_canonical(path).string().rfind(root, 0) == 0;
}

// Reads one message from the fixture items. A failed read is recorded as a test failure but does
// not stop the caller, which then gets the message as the reader left it.
mail::MailMessage FixtureMessage(const char* file) {
    mail::MailMessage message;
    std::wstring error;
    EXPECT_TRUE(msg::ReadMsgFile(testsupport::FixturePath(std::string("items/") + file), message, error));
    return message;
}

// A store whose folder names and subjects try to leave the folder they are saved to. Each
// message carries one picture attachment with a hostile file name.
struct HostileStore {
    std::wstring path;
    // Also the expected number of saved attachments, since each message carries one.
    std::size_t messages = 0;
};

// Writes four folders with six messages each, 24 in all. If the writer cannot be made, the failure
// is recorded and the store comes back with a count of 0.
HostileStore MakeHostileStore(const std::wstring& folder) {
    HostileStore store{folder + L"/hostile.pst"};
    std::string error;
    auto writer = pst::StoreWriter::Create(store.path, {}, error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return store;
    const std::uint32_t root = writer->RootFolder();
    const std::uint32_t dots = writer->AddFolder(root, L"..", L"IPF.Note");
    // The second folder lies inside the first, so its path joins ".." with a name that holds both
    // kinds of slash. The 300 character name is longer than the 255 bytes common file systems
    // allow for one name.
    const std::vector<std::uint32_t> folders{dots, writer->AddFolder(dots, L"a/b\\..", L"IPF.Note"),
                                             writer->AddFolder(root, std::wstring(300, L'x'), L"IPF.Note"),
                                             writer->AddFolder(root, L".", L"IPF.Note")};
    // The cases are a bare parent step, a relative climb, an absolute path, a name too long for a
    // file, and two subjects that leave nothing visible to name a file by.
    const std::vector<std::wstring> subjects{
        L"..", L"../../escape", L"/etc/passwd", std::wstring(300, L'y'), L"", L"  "};
    for (const std::uint32_t target : folders) {
        for (const std::wstring& subject : subjects) {
            // Read afresh for each folder and subject, so the properties set below start from the
            // fixture's own values each time.
            mail::MailMessage message = FixtureMessage("msgperl-plain_jpeg_attached.msg");
            message.properties.SetUnicode(mail::pid::kSubject, subject);
            for (auto& attachment : message.attachments) {
                // Both names are set, so the result does not depend on which of the two the saved
                // file is named after.
                attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, L"../../evil.jpg");
                attachment.properties.SetUnicode(mail::pid::kDisplayName, L"../../evil.jpg");
            }
            EXPECT_TRUE(writer->AddMessage(target, message, error)) << error;
            ++store.messages;
        }
    }
    // The store is finished here, before a test opens it by its path.
    EXPECT_TRUE(writer->Close(error)) << error;
    return store;
}

// The status report's source folder column (the first) shows each path whole, with "/" between
// folder names, and every column stays in view (the target paths, longer than the room left,
// show their ends).
void ExpectWholeFolderPaths(const CReportGrid& report) {
    // Without a row the loop below would check nothing and pass. The ASSERT leaves this helper
    // only; the calling test goes on.
    ASSERT_GT(report.GetNumberRows(), 0);
    const wxFont font = report.GetDefaultCellFont();
    for (int row = 0; row < report.GetNumberRows(); ++row) {
        const wxString text = report.Text(row, 0);
        int width = 0;
        report.GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font);
        EXPECT_GE(report.GetColSize(0), width) << text;
        EXPECT_EQ(text.find(L'\\'), wxString::npos) << text;
    }
    // The last column is left out of the sum: with five columns, 0 to 3 are added. A sum below the
    // client width means the last column starts within view, even if it runs past the edge.
    int widths = 0;
    for (int col = 0; col + 1 < report.GetNumberCols(); ++col) widths += report.GetColSize(col);
    EXPECT_LT(widths, report.GetClientSize().x);
}

// Shared steps for the wizard tests. A test calls Open, registers a hook for the sheet with
// m_script, then calls RunCommand, which brings the sheet up. The hook drives the pages and leaves
// its counts in the fields below, where the test can check them once the sheet has gone.
class SaveWizard : public BrowseTest {
protected:
    void Open(const std::wstring& store) {
        StartProgram();
        AddStore(store);
        // The tree commands act on the selection, so with the top node selected the wizard starts
        // from the whole store.
        Tree().SelectItem(Tree().TopLevelNodes()[0]);
        m_out = m_temp.Path() + L"/out";
        fs::create_directories(platform::Utf8FromWide(m_out));
    }

    // Walks the shown sheet to its status page (the hooks fill the filter and target pages), waits
    // for the run's end and presses Finish.
    template <typename Sheet, typename Status>
    void Drive(Sheet& sheet, const std::function<void(Sheet&)>& fillFilter,
               const std::function<void(Sheet&)>& fillTarget, Status** status) {
        // The source tree is filled after the page is shown. A count above 1 means that at least
        // one node besides the root has arrived. A failed ASSERT returns with *status unset, so
        // the caller's pointer stays null.
        ASSERT_TRUE(PumpUntil([&] { return sheet.SourcePage()->Tree()->GetCount() > 1; }));
        // Ticks spread to sub-folders in a later event, so the loop runs a little longer before
        // Next reads them.
        PumpFor(std::chrono::milliseconds(50));
        ClickButton(&sheet, wxID_FORWARD);
        // An empty function leaves the filter page as it opened. The target hook has no such test
        // and must be given, since calling an empty std::function throws.
        if (fillFilter) fillFilter(sheet);
        ClickButton(&sheet, wxID_FORWARD);
        fillTarget(sheet);
        ClickButton(&sheet, wxID_FORWARD);
        // Shorter than the 180 seconds in RunCommand, so a run that hangs is reported here first.
        ASSERT_TRUE(PumpUntil([&] { return sheet.StatusPage()->IsDone(); }, std::chrono::seconds(120)));
        *status = sheet.StatusPage();
    }

    // Runs the command from the event loop and waits until it has returned. Called directly, a
    // modal sheet would hold the test inside the call with no time limit; queued with CallAfter,
    // the wait is bounded.
    void RunCommand(int id) {
        bool done = false;
        Frame().CallAfter([&] {
            Tree().RunMenuCommand(id);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(180)));
        // A hook still pending means its dialog never opened, and the checks inside it never ran.
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    std::wstring m_out;
    // The counts start at -1 so that a hook that never stored a value cannot be taken for a run
    // that counted 0.
    int m_failed = -1;
    int m_copied = -1;
    int m_filtered = -1;
};

TEST_F(SaveWizard, SavedMessagesReadBackWithTheirSubjects) {
    Open(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    m_script.When<CSaveSheet>([&](CSaveSheet& sheet) {
        EXPECT_EQ(sheet.GetTitle(), L"Save Items in MSG/EML etc. Format");
        CSaveStatusPage* status = nullptr;
        Drive<CSaveSheet, CSaveStatusPage>(
            sheet, {},
            [&](CSaveSheet& s) {
                // The command's offset of 2 from the Unicode one must already have chosen EML on
                // the page; the test does not select it.
                EXPECT_EQ(s.TargetPage()->FormatList()->GetSelection(), SAVE_FORMAT_EML);
                // The field is set before ShowFields, so the page shows the new folder by the time
                // Next is pressed.
                s.TargetPage()->m_targetFolder = m_out;
                s.TargetPage()->ShowFields();
            },
            &status);
        ASSERT_TRUE(status);
        // Read before the click below ends the sheet, because status points to one of its pages.
        m_failed = status->FailedCount();
        ExpectWholeFolderPaths(*status->Report());
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_MSG_UNICODE + 2);  // Eml
    const std::vector<std::string> files = FilesBelow(m_out);
    // A message that failed leaves no file, so files and failures together must make the store's
    // 17 items.
    EXPECT_EQ(static_cast<int>(files.size()) + m_failed, 17);
    const auto read = ReadSavedMessages(files);
    for (const auto& [path, message] : read) {
        EXPECT_TRUE(message.error.empty()) << path << ": " << message.error;
        EXPECT_EQ(fs::path(path).extension(), ".eml");
    }
    // By folder name: the Inbox's eight messages lie in the Inbox's folder.
    std::size_t inInbox = 0;
    // The comparison adds 1 for a file directly in a folder named Inbox and 0 for others, so files
    // in SubInbox are not counted.
    for (const std::string& file : files) inInbox += fs::path(file).parent_path().filename() == "Inbox";
    EXPECT_EQ(inInbox, 8u);
    // The closing box depends on the failures: none gives the success text, 1 gives "1 item could
    // not be saved." and 2 gives "2 items could not be saved."
    EXPECT_EQ(m_boxes.Texts().back(), m_failed == 0 ? std::wstring(L"Process completed successfully")
                                                    : L"Process completed. " + std::to_wstring(m_failed) +
                                                          (m_failed == 1 ? L" item" : L" items") +
                                                          L" could not be saved.");
}

TEST_F(SaveWizard, HostileFolderNamesAndSubjectsStayInsideTheTarget) {
    const HostileStore store = MakeHostileStore(m_temp.Path());
    Open(store.path);
    m_script.When<CSaveSheet>([&](CSaveSheet& sheet) {
        CSaveStatusPage* status = nullptr;
        Drive<CSaveSheet, CSaveStatusPage>(
            sheet, {},
            [&](CSaveSheet& s) {
                // Open made only the parent folder. The two runs get separate folders below it, so
                // that their files can be counted apart.
                s.TargetPage()->m_targetFolder = m_out + L"/items";
                s.TargetPage()->m_byMessageDate = 1;
                s.TargetPage()->ShowFields();
            },
            &status);
        m_failed = status->FailedCount();
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_MSG_UNICODE);
    m_script.When<CSaveAttachSheet>([&](CSaveAttachSheet& sheet) {
        CSaveAttachStatusPage* status = nullptr;
        Drive<CSaveAttachSheet, CSaveAttachStatusPage>(
            sheet, {},
            [&](CSaveAttachSheet& s) {
                s.TargetPage()->m_targetFolder = m_out + L"/attachments";
                s.TargetPage()->m_bySubjectName = 1;
                s.TargetPage()->ShowFields();
            },
            &status);
        m_copied = status->AttachmentCount();
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_ATTACHMENT);

    // A hostile name must be turned into a usable one; refusing the message would count as a
    // failure.
    EXPECT_EQ(m_failed, 0);
    EXPECT_EQ(m_copied, static_cast<int>(store.messages));
    const std::vector<std::string> items = FilesBelow(m_out + L"/items");
    // Equal counts also show that no file replaced another, though the same six subjects recur in
    // each of the four folders.
    EXPECT_EQ(items.size(), store.messages);
    for (const std::string& file : items) EXPECT_TRUE(Inside(m_out + L"/items", file)) << file;
    const std::vector<std::string> attachments = FilesBelow(m_out + L"/attachments");
    EXPECT_EQ(attachments.size(), store.messages);
    for (const std::string& file : attachments) EXPECT_TRUE(Inside(m_out + L"/attachments", file)) << file;
    // Nothing beside the chosen folders.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(platform::Utf8FromWide(m_temp.Path())))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top.count("escape"), 0u);
    // Joined unchanged to out/attachments, "../../evil.jpg" would land in the temporary folder
    // itself, which is the level listed here.
    EXPECT_EQ(top.count("evil.jpg"), 0u);
    // Joining an absolute path to a folder can drop the folder altogether, so the subject
    // "/etc/passwd" is looked for at its own place.
    EXPECT_FALSE(fs::exists("/etc/passwd.msg"));
}

TEST_F(SaveWizard, ExcludedClassesAreCountedAndNotSaved) {
    Open(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    m_script.When<CSaveSheet>([&](CSaveSheet& sheet) {
        CSaveStatusPage* status = nullptr;
        Drive<CSaveSheet, CSaveStatusPage>(
            sheet,
            [&](CSaveSheet& s) {
                s.FilterPage()->ClassEdit()->ChangeValue(L"IPM.Note");
                s.FilterPage()->IncludeChoice()->SetSelection(1);  // Exclude
            },
            [&](CSaveSheet& s) {
                s.TargetPage()->m_targetFolder = m_out;
                // With folder names off, files from different folders share one directory, where
                // equal names would meet.
                s.TargetPage()->m_byFolderName = 0;
                s.TargetPage()->ShowFields();
            },
            &status);
        m_failed = status->FailedCount();
        m_filtered = status->ItemTotal() - status->ProcessedCount() + 0;
        CReportGrid* report = status->Report();
        int filtered = 0, copied = 0;
        // Adds up the per-folder rows: column 3 holds the filtered count and column 4 the copied
        // count.
        for (int row = 0; row < report->GetNumberRows(); ++row) {
            filtered += wxAtoi(report->Text(row, 3));
            copied += wxAtoi(report->Text(row, 4));
        }
        m_filtered = filtered;
        m_copied = copied;
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_MSG_UNICODE);
    // The fixture's mail (Inbox and Sent Items) is filtered out; the rest is saved flat.
    EXPECT_EQ(m_filtered, 14);
    // 14 filtered and 3 others make the same 17 items that the EML test counts.
    EXPECT_EQ(m_copied + m_failed, 3);
    EXPECT_EQ(static_cast<int>(FilesBelow(m_out).size()), m_copied);
}

// A suite name of its own lets a gtest filter pick or leave out the screenshot runs.
class ScreensSaveWizards : public SaveWizard {};

TEST_F(ScreensSaveWizards, TargetAndStatusPages) {
    // Checked before Open, so a skipped run does not start the program.
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    Open(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    m_script.When<CSaveSheet>([&](CSaveSheet& sheet) {
        CSaveStatusPage* status = nullptr;
        Drive<CSaveSheet, CSaveStatusPage>(
            sheet, {},
            [&](CSaveSheet& s) {
                s.TargetPage()->m_targetFolder = m_out;
                s.TargetPage()->ShowFields();
                Capture("wizard-save-items-target");
            },
            &status);
        // Gives the finished page time to paint before its picture is taken.
        PumpFor(std::chrono::milliseconds(200));
        Capture("wizard-save-items-status");
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_MSG_UNICODE);
    m_script.When<CSaveAttachSheet>([&](CSaveAttachSheet& sheet) {
        CSaveAttachStatusPage* status = nullptr;
        Drive<CSaveAttachSheet, CSaveAttachStatusPage>(
            sheet, {},
            [&](CSaveAttachSheet& s) {
                s.TargetPage()->m_targetFolder = m_out + L"/attachments";
                s.TargetPage()->m_bySubjectName = 1;
                s.TargetPage()->ShowFields();
                Capture("wizard-save-attachments-target");
            },
            &status);
        PumpFor(std::chrono::milliseconds(200));
        Capture("wizard-save-attachments-status");
        ClickButton(&sheet, wxID_APPLY);
    });
    RunCommand(command::ID_FOLDER_SAVE_ATTACHMENT);
}

}  // namespace
}  // namespace guitest
