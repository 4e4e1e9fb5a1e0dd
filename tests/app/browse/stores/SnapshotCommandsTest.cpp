// The recovery snapshot commands through the real dialogs and the built library: a saved snapshot
// loads back to the same folder tree, one question per open store, the refusals of the save
// dialog, saves that did not write a whole snapshot named as failures, the close's offer, and
// loads of snapshots whose store moved or is open.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/browse/controls/OpenFileChooser.h"
#include "app/browse/stores/DlgSaveSnapShot.h"
#include "app/model/CommandTable.h"
#include "app/model/ParserLibrary.h"
#include "app/model/SnapshotFileReader.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

// Drives the save and load commands of the recovery snapshots through the frame and checks the
// boxes shown, the files written and the folder tree. A test queues its answers first, in m_script
// for dialogs and in m_boxes for questions, because a command runs its modal dialogs before it
// returns. Saved files are then loaded back through the load command or looked up on disk. The
// failure cases bring about conditions in the file system around the moment of saving and expect
// one error box in place of the success text.
const std::string kStore = "asposenet-Outlook-3MB.pst";
const std::string kSecondStore = "pst2john-2003_no-encryption_quickquick.pst";
const std::wstring kSaved = L"Save recovery snapshot process completed sucsessfully";

// The file calls of the system, such as chmod, symlink and rename, take narrow paths, and so do
// the messages of failed checks.
std::string Native(const std::wstring& path) { return platform::Utf8FromWide(path); }

class SnapshotCommands : public BrowseTest {
protected:
    // An answerer stays set after the LoadThroughCommand call that installed it, so it is taken
    // away here and does not answer a file dialog of a later test.
    void TearDown() override {
        SetOpenFileAnswerer({});
        BrowseTest::TearDown();
    }

    // A new folder below the test's folder.
    std::wstring NewFolder(const std::wstring& name) {
        const std::wstring folder = m_temp.Path() + L"/" + name;
        EXPECT_TRUE(platform::CreateDirectoryLevel(folder));
        return folder;
    }

    // Answers the next save dialog with the folder and name and presses OK.
    void ScriptSave(const std::wstring& folder, const std::wstring& name) {
        m_script.When<CDlgSaveSnapShot>([folder, name](CDlgSaveSnapShot& dialog) {
            dialog.m_targetFolder = folder;
            dialog.m_snapshotName = name;
            dialog.ShowFields();
            ClickButton(&dialog, wxID_OK);
        });
    }

    // Fits a program with one open store: each store brings its own dialog, and only one answer is
    // queued. The check on Pending fails if the dialog never came up.
    void SaveThroughCommand(const std::wstring& folder, const std::wstring& name) {
        ScriptSave(folder, name);
        Frame().RunCommand(command::ID_SAVE_SNAPSHOTS);
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    // Loads the snapshot through the command, its file dialog answered with the path.
    void LoadThroughCommand(const std::wstring& snapshotPath) {
        // Stays empty if the command never asks for a file, so the comparison below also proves
        // that the file dialog was reached.
        std::wstring filter;
        SetOpenFileAnswerer([&filter, snapshotPath](const std::wstring& asked) {
            filter = asked;
            return snapshotPath;
        });
        Frame().RunCommand(command::ID_LOAD_SNAPSHOTS);
        EXPECT_EQ(filter, L"*.qrsnp|*.qrsnp");
    }

    // Counts the boxes recorded since the last m_boxes.Clear(), not those of the whole test.
    int SuccessBoxes() const {
        int count = 0;
        for (const ShownBox& box : m_boxes.Shown()) count += box.text == kSaved ? 1 : 0;
        return count;
    }
};

TEST_F(SnapshotCommands, ASavedDeepSnapshotLoadsBackToTheSameFolderTree) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store, true);
    ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
    const std::wstring before = Outline(Tree(), Tree().TopLevelNodes()[0]);
    // Two empty outlines would compare equal at the end, so an empty tree has to fail here.
    ASSERT_FALSE(before.empty());

    const std::wstring folder = NewFolder(L"snapshots");
    SaveThroughCommand(folder, L"mail");
    EXPECT_EQ(m_boxes.Texts().back(), kSaved);
    const std::wstring snapshot = folder + L"/mail.qrsnp";
    {
        // The block ends the reader's life before the program loads the same file.
        CSnapshotFileReader reader;
        ASSERT_TRUE(reader.Open(snapshot));
        ST_SNAPSHOT_HEADER header;
        ASSERT_TRUE(reader.ReadHeader(header));
        EXPECT_EQ(header.storePath, store);
        // The store was added with true as the second argument of AddStore, and the header has to
        // carry that as 1.
        EXPECT_EQ(header.deep, 1);
    }

    // The store has to be closed first, since loading a snapshot of an open store is refused.
    Frame().CloseStoreByPath(store);
    ASSERT_TRUE(Tree().TopLevelNodes().empty());
    m_boxes.Clear();
    LoadThroughCommand(snapshot);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_boxes.Texts().empty()) << Native(m_boxes.Texts().front());
    const auto nodes = Tree().TopLevelNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(Tree().TextOf(nodes[0]), store);
    EXPECT_EQ(Outline(Tree(), nodes[0]), before);
}

TEST_F(SnapshotCommands, EachStoreIsAskedForInTreeOrderAndOneSaveIsReportedOnce) {
    StartProgram();
    const std::wstring first = testsupport::FixturePath(kStore);
    const std::wstring second = testsupport::FixturePath(kSecondStore);
    AddStore(first);
    AddStore(second);
    const std::wstring folder = NewFolder(L"snapshots");
    std::vector<std::wstring> asked;
    // The two scripts are used up in the order they were queued: this one cancels for the first
    // store, the next one saves the second. Cancelling must not end the round of questions.
    m_script.When<CDlgSaveSnapShot>([&](CDlgSaveSnapShot& dialog) {
        asked.push_back(dialog.StoreText()->GetLabel().ToStdWstring());
        ClickButton(&dialog, wxID_CANCEL);
    });
    m_script.When<CDlgSaveSnapShot>([&](CDlgSaveSnapShot& dialog) {
        asked.push_back(dialog.StoreText()->GetLabel().ToStdWstring());
        dialog.m_targetFolder = folder;
        dialog.m_snapshotName = L"second.qrsnp";
        dialog.ShowFields();
        ClickButton(&dialog, wxID_OK);
    });
    Frame().RunCommand(command::ID_SAVE_SNAPSHOTS);
    EXPECT_EQ(asked, (std::vector<std::wstring>{first, second}));
    // Two dialogs but one box: the cancelled store is not reported at all.
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{kSaved});
    // The name is used as typed: the extension is added once more.
    const auto written = platform::ListDirectory(folder);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, L"second.qrsnp.qrsnp");
}

TEST_F(SnapshotCommands, SaveDialogRefusesAMissingFolderOrNameAndANameThatLeavesTheFolder) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    const std::wstring folder = NewFolder(L"snapshots");
    const std::wstring folderPath = L"Please select the Snapshot Folder Path";
    const std::wstring fileName = L"Please select the Snapshot File Name";
    const std::wstring invalidName = L"Please select a valid Snapshot File Name";
    struct Case {
        std::wstring target;
        std::wstring name;
        std::wstring refusal;
    };
    // The target and name are judged without their outer blanks, so L" \t " counts as no folder
    // and L" .. " as the parent folder. Names with a slash are refused even when they would stay
    // below the folder, as L"sub/mail" would.
    const Case cases[] = {
        {L"", L"mail", folderPath},  {L" \t ", L"mail", folderPath},       {folder, L"", fileName},
        {folder, L"   ", fileName},  {folder, L"../escaped", invalidName}, {folder, L"sub/mail", invalidName},
        {folder, L".", invalidName}, {folder, L" .. ", invalidName},
    };
    // A single dialog goes through all the cases, because a refused OK leaves it open. The valid
    // input has to come last, as it ends the dialog and lets SaveSnapshots return.
    m_script.When<CDlgSaveSnapShot>([&](CDlgSaveSnapShot& dialog) {
        for (const Case& c : cases) {
            // Cleared for each case, so that the comparison below sees this refusal alone.
            m_boxes.Clear();
            dialog.m_targetFolder = c.target;
            dialog.m_snapshotName = c.name;
            dialog.ShowFields();
            ClickButton(&dialog, wxID_OK);
            EXPECT_TRUE(dialog.IsModal()) << Native(c.name);
            EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{c.refusal}) << Native(c.name);
        }
        // Blanks at both ends are taken off.
        dialog.m_targetFolder = L"  " + folder + L" ";
        // The dot in the name is kept and the extension is still added, which gives mail.v2.qrsnp.
        dialog.m_snapshotName = L" mail.v2 ";
        dialog.ShowFields();
        ClickButton(&dialog, wxID_OK);
        EXPECT_EQ(dialog.m_targetFolder, folder);
        EXPECT_EQ(dialog.m_snapshotName, L"mail.v2");
    });
    Frame().SaveSnapshots();
    EXPECT_EQ(m_boxes.Texts().back(), kSaved);
    EXPECT_TRUE(platform::PathExists(folder + L"/mail.v2.qrsnp"));
    // A single file in the folder shows that none of the refused attempts wrote anything there.
    EXPECT_EQ(platform::ListDirectory(folder).size(), 1u);
    // This is where L"../escaped" would have ended up, one level above the snapshots folder.
    EXPECT_FALSE(platform::PathExists(m_temp.Path() + L"/escaped.qrsnp"));
}

// Acts as an unprivileged user for file access while it lives when the test runs as root, to whom
// permission bits mean nothing (this thread only).
struct UnprivilegedFileAccess {
    UnprivilegedFileAccess() {
        if (::geteuid() == 0) ::setfsuid(65534);
    }
    // setfsuid changes the identity for file access and leaves the effective user alone, so
    // geteuid() still gives 0 here and root's access is restored. The object has to be destroyed
    // on the thread that made it, or that thread keeps the reduced access.
    ~UnprivilegedFileAccess() {
        if (::geteuid() == 0) ::setfsuid(0);
    }
};

TEST_F(SnapshotCommands, ASaveThatDidNotWriteAWholeSnapshotIsNamedAndNotReportedAsDone) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    // Reachable for the unprivileged user of the read-only case.
    ASSERT_EQ(::chmod(m_temp.NativePath().c_str(), 0755), 0);
    // The folder to save into and a factory for the condition that must hold during the save. The
    // condition is kept as shared_ptr<void>, which remembers how to destroy the real object, so
    // letting go of it runs the right destructor. The default factory gives a null pointer, for
    // cases that need nothing held.
    struct Prepared {
        std::wstring folder;
        // What holds while the library saves (from OK to the box that reports).
        std::function<std::shared_ptr<void>()> during = [] { return std::shared_ptr<void>(); };
    };
    // The preparation is a function so that its files and links are made when the case's turn
    // comes, not while the table is built.
    struct Case {
        const char* what;
        std::function<Prepared()> prepare;
    };
    const Case cases[] = {
        {"read-only folder",
         [&] {
             const std::wstring folder = NewFolder(L"read-only");
             // Mode 0555 lets the folder be read and entered but not written to. Root would pass
             // over it, hence the reduced access held during the save.
             EXPECT_EQ(::chmod(Native(folder).c_str(), 0555), 0);
             return Prepared{folder, [] { return std::make_shared<UnprivilegedFileAccess>(); }};
         }},
        {"a file in place of the folder",
         [&] {
             // A path below a regular file can not be created, so adding /mail.qrsnp to this one
             // has to fail.
             return Prepared{m_temp.WriteFile(L"not-a-folder", {1, 2})};
         }},
        {"an older snapshot of the store the library can not replace",
         [&] {
             // The library does not write through a link: the older snapshot it leads to stays.
             const std::wstring folder = NewFolder(L"older");
             Frame().Parser()->SavePSTSnapIn(store, folder + L"/old.qrsnp");
             // The link's target is relative and is resolved from the folder that holds the link,
             // so it leads to the old.qrsnp saved just before.
             EXPECT_EQ(::symlink("old.qrsnp", Native(folder + L"/mail.qrsnp").c_str()), 0);
             return Prepared{folder};
         }},
        {"a write cut short, leaving a file whose header names the store",
         [&] {
             // The whole snapshot's size, from a save to the same path.
             const std::wstring folder = NewFolder(L"cut");
             const std::wstring path = folder + L"/mail.qrsnp";
             Frame().Parser()->SavePSTSnapIn(store, path);
             std::vector<std::uint8_t> whole;
             EXPECT_TRUE(platform::ReadWholeFile(path, whole));
             // Removed so that the cut save starts without a file, and a whole snapshot from this
             // first save can not be taken for its result.
             EXPECT_TRUE(platform::DeleteFileAt(path));
             // One byte short of the whole: a snapshot of 5000 bytes gets a limit of 4999, so
             // nearly all of it can be written and only the end is missing.
             const auto limit = static_cast<rlim_t>(whole.size() - 1);
             return Prepared{folder, [limit] { return std::make_shared<testsupport::FileSizeLimit>(limit); }};
         }},
    };
    for (const Case& c : cases) {
        const Prepared prepared = c.prepare();
        const std::wstring snapshot = prepared.folder + L"/mail.qrsnp";
        std::shared_ptr<void> holding;
        m_script.When<CDlgSaveSnapShot>([&](CDlgSaveSnapShot& dialog) {
            dialog.m_targetFolder = prepared.folder;
            dialog.m_snapshotName = L"mail";
            dialog.ShowFields();
            // Taken as late as possible, after the fields are filled, so that the condition covers
            // the save and not the setting up.
            holding = prepared.during();
            ClickButton(&dialog, wxID_OK);
        });
        // The first box means that the save is over, so the condition is lifted there and does not
        // disturb the showing of the box or what follows.
        m_boxes.SetHook([&](const ShownBox&) { holding.reset(); });
        m_boxes.Clear();
        Frame().RunCommand(command::ID_SAVE_SNAPSHOTS);
        // Needed when no box came up: the condition would otherwise last into the checks.
        holding.reset();
        // Exactly one box is asserted before the first is looked at; a success text next to the
        // error would fail here too.
        ASSERT_EQ(m_boxes.Shown().size(), 1u) << c.what;
        EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error) << c.what;
        EXPECT_NE(m_boxes.Shown()[0].text.find(snapshot), std::wstring::npos)
            << c.what << ": " << Native(m_boxes.Shown()[0].text);
    }
    // The hook refers to a variable that lives for one turn of the loop, so it must not stay
    // installed after it.
    m_boxes.SetHook({});
    EXPECT_EQ(SuccessBoxes(), 0);
}

TEST_F(SnapshotCommands, ClosingTheWindowOffersTheSnapshotsAndYesSavesThem) {
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    const std::wstring folder = NewFolder(L"snapshots");
    ScriptSave(folder, L"at-close");
    // The first Yes confirms closing and the second accepts the offer to save. The third box only
    // reports, and the dialog script queued above gives the folder and name in between.
    m_boxes.QueueAnswers({true, true});
    EXPECT_TRUE(Frame().ConfirmClose());
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Are you sure, you want to close the application?",
                                         L"Do you want to save recovery snapshot?", kSaved}));
    EXPECT_TRUE(platform::PathExists(folder + L"/at-close.qrsnp"));
}

TEST_F(SnapshotCommands, LoadingASnapshotWhoseStoreMovedShowsCanNotOpenWithTheOldPath) {
    StartProgram();
    // Works on a copy, because the store is renamed below and the shared fixture has to stay in
    // its place.
    const std::wstring store = testsupport::CopyFixture(kStore, m_temp);
    AddStore(store);
    const std::wstring folder = NewFolder(L"snapshots");
    SaveThroughCommand(folder, L"mail");
    Frame().CloseStoreByPath(store);
    ASSERT_EQ(std::rename(Native(store).c_str(), Native(store + L".moved").c_str()), 0);
    m_boxes.Clear();
    LoadThroughCommand(folder + L"/mail.qrsnp");
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The reason
    // that follows the blank line is left open.
    EXPECT_EQ(m_boxes.Texts()[0].rfind(L"Can not open \"" + store + L"\".\n\n", 0), 0u)
        << Native(m_boxes.Texts()[0]);
    EXPECT_TRUE(Tree().TopLevelNodes().empty());
    // No store of that path is left open in the library.
    Frame().Parser()->SelectedPSTFile(store);
    EXPECT_EQ(Frame().Parser()->GetPSTTempFolderPath(), L"");
}

TEST_F(SnapshotCommands, LoadingASnapshotOfAnOpenStoreIsRefusedAndThatStoreStaysOpen) {
    StartProgram();
    const std::wstring store = testsupport::FixturePath(kStore);
    AddStore(store);
    // Taken before the refused load, to show afterwards that the open store's folders were not
    // touched.
    const std::wstring before = Outline(Tree(), Tree().TopLevelNodes()[0]);
    const std::wstring folder = NewFolder(L"snapshots");
    SaveThroughCommand(folder, L"mail");
    m_boxes.Clear();
    LoadThroughCommand(folder + L"/mail.qrsnp");
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0].rfind(L"Can not open \"" + store + L"\".\n\n", 0), 0u);
    ASSERT_EQ(Tree().TopLevelNodes().size(), 1u);
    EXPECT_EQ(Outline(Tree(), Tree().TopLevelNodes()[0]), before);
    // A temporary folder path that is not empty shows that the library still has the store open;
    // the test of the moved store expects an empty one.
    EXPECT_FALSE(Frame().GetParserForStore(store)->GetPSTTempFolderPath().empty());
}

// A suite with its own name, so that a test filter can pick the pictures or leave them out.
class ScreensSnapshot : public BrowseTest {};

TEST_F(ScreensSnapshot, SaveDialog) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    StartProgram();
    AddStore(testsupport::FixturePath(kStore));
    bool captured = false;
    m_script.When<CDlgSaveSnapShot>([&](CDlgSaveSnapShot& dialog) {
        dialog.m_targetFolder = m_temp.Path();
        dialog.m_snapshotName = L"Outlook before repair";
        dialog.ShowFields();
        Capture("snapshot-save-dialog");
        // Set inside the script, so the test fails if SaveSnapshots returns without having shown
        // the dialog. Cancel then ends it without a snapshot being written.
        captured = true;
        ClickButton(&dialog, wxID_CANCEL);
    });
    Frame().SaveSnapshots();
    EXPECT_TRUE(captured);
}

}  // namespace
}  // namespace guitest
