// The list save dialogs through the real commands, the built libraries and store fixtures: the
// files written for the selected rows (names from subjects, "Unknown", counter suffixes, the
// folder hierarchy), their contents read back by independent readers, the stop question, failures
// named in the end's message, refusals, and store texts that try to leave the target folder.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "app/browse/items/DlgListAttachmentSave.h"
#include "app/browse/items/DlgListItemSave.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/browse/items/ItemView.h"
#include "app/model/CommandTable.h"
#include "app/model/FolderPath.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/app/browse/SavedMessageReader.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

const std::string kStore = "asposenet-Outlook-3MB.pst";
const std::wstring kDone = L"Process completed successfully";
constexpr auto kRunLimit = std::chrono::seconds(180);
// The "Save Item" drop-down's EML entry (MSG Unicode, MSG, EML, ...).
constexpr int kSaveEml = command::ID_ITEM_SAVE_MSG_UNICODE + 2;

std::string Native(const std::wstring& path) { return platform::Utf8FromWide(path); }

// Regular files below the folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::wstring& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Native(folder), error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), Native(folder)).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Sha256Of(const std::string& path) {
    std::string output;
    if (FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        ::pclose(pipe);
    }
    return output.substr(0, output.find(' '));
}

class ListSave : public BrowseTest {
protected:
    void TearDown() override {
        CListSaveDialog::SetThreadStarter({});
        BrowseTest::TearDown();
    }

    CSCItemList& List() { return *Frame().ItemView()->List(); }

    // A copy of the store fixture in the test's folder: other test programs may hold the
    // fixture itself open.
    std::wstring StoreCopy() {
        const std::wstring copy = m_temp.Path() + L"/store.pst";
        if (!fs::exists(Native(copy))) fs::copy_file(Native(testsupport::FixturePath(kStore)), Native(copy));
        return copy;
    }

    // The program with the store's folder listed and every row selected.
    void OpenFolder(const std::wstring& folder, const std::wstring& libraries = {}) {
        StartProgram(libraries.empty() ? ProgramFolder() : libraries);
        AddStore(StoreCopy());
        ASSERT_FALSE(Tree().TopLevelNodes().empty());
        Tree().SelectItem(FindNode(Tree(), Tree().TopLevelNodes()[0], folder));
        PumpFor(std::chrono::milliseconds(50));
        List().SelectAll();
    }

    std::wstring NewTarget(const std::wstring& name) { return m_temp.Path() + L"/" + name; }

    // Sets the target, lets the setup choose, presses "Start", waits for the run's end and closes
    // the dialog.
    template <typename Dialog>
    void ScriptRun(const std::wstring& target, std::function<void(Dialog&)> setup = {}) {
        m_script.When<Dialog>([target, setup](Dialog& dialog) {
            dialog.TargetEdit()->SetValue(target);
            if (setup) setup(dialog);
            ClickButton(&dialog, wxID_OK);
            EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, kRunLimit));
            ClickButton(&dialog, wxID_CANCEL);
        });
    }

    void RunCommand(int id) {
        Frame().RunCommand(id);
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    // A search result list as the search fills it: subject in column 4, the ids in the hidden
    // columns 6 to 9 and the folder path (names joined by the folder mark) in column 11.
    struct SearchRow {
        ItemRowIds ids;
        std::wstring subject;
        std::wstring folderPath;
    };
    std::unique_ptr<wxGrid> SearchGrid(const std::vector<SearchRow>& rows) {
        auto grid = std::make_unique<wxGrid>(&Frame(), wxID_ANY);
        grid->CreateGrid(static_cast<int>(rows.size()), 12);
        grid->SetSelectionMode(wxGrid::wxGridSelectRows);
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            const SearchRow& from = rows[static_cast<std::size_t>(row)];
            grid->SetCellValue(row, 4, from.subject);
            grid->SetCellValue(row, 6, std::to_wstring(from.ids.nodeId));
            grid->SetCellValue(row, 7, std::to_wstring(from.ids.dataBlockId));
            grid->SetCellValue(row, 8, std::to_wstring(from.ids.subnodeBlockId));
            grid->SetCellValue(row, 9, from.ids.recovered ? L"1" : L"0");
            grid->SetCellValue(row, 11, from.folderPath);
        }
        grid->SelectAll();
        return grid;
    }

    std::vector<std::wstring> BoxTexts() const { return m_boxes.Texts(); }
};

// ---- List mode.

TEST_F(ListSave, SavedMessagesHoldTheRowsSubjectsAndAttachmentBytesBelowTheFolderPath) {
    int attachmentTotal = 0;
    for (const LibraryMessage& message :
         LibraryFolder(StoreCopy(), {L"Personal Folders", L"Inbox"}, m_temp.Path() + L"/library"))
        attachmentTotal += static_cast<int>(message.attachmentNames.size());
    OpenFolder(L"Inbox");
    const int rows = List().RowCount();
    ASSERT_EQ(rows, 8);
    std::multiset<std::string> subjects;
    for (int row = 0; row < rows; ++row)
        subjects.insert(Native(List().GetTable()->GetValue(row, CItemListTable::kSubject).ToStdWstring()));

    struct Case {
        int command;
        const char* extension;
    };
    std::map<std::string, std::set<std::string>> messageHashes;  // by extension
    for (const Case& format : {Case{command::ID_ITEM_SAVE_MSG_UNICODE, ".msg"}, Case{kSaveEml, ".eml"}}) {
        SCOPED_TRACE(format.extension);
        const std::wstring target = NewTarget(platform::WideFromUtf8(format.extension + 1));
        ScriptRun<CDlgListItemSave>(target);
        RunCommand(format.command);
        EXPECT_EQ(BoxTexts().back(), kDone);

        // Every file lies in the selected folder's path below the target, named after its subject.
        const std::vector<std::string> files = FilesBelow(target);
        ASSERT_EQ(files.size(), 8u);
        std::vector<std::string> paths;
        for (const std::string& file : files) {
            EXPECT_EQ(fs::path(file).parent_path().string(), "Personal Folders/Inbox");
            EXPECT_EQ(fs::path(file).extension().string(), format.extension);
            paths.push_back(Native(target) + "/" + file);
        }
        const auto read = ReadSavedMessages(paths);
        std::multiset<std::string> readSubjects;
        for (const std::string& path : paths) {
            ASSERT_EQ(read.count(path), 1u) << path;
            const SavedMessage& message = read.at(path);
            EXPECT_EQ(message.error, "") << path;
            readSubjects.insert(message.subject);
            messageHashes[format.extension].insert(message.attachmentHashes.begin(),
                                                   message.attachmentHashes.end());
        }
        EXPECT_EQ(readSubjects, subjects);
    }

    // The attachment dialog writes the same attachment bytes; it counts every file it wrote.
    const std::wstring attachments = NewTarget(L"attachments");
    int counted = -1;
    m_script.When<CDlgListAttachmentSave>([&](CDlgListAttachmentSave& dialog) {
        dialog.TargetEdit()->SetValue(attachments);
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, kRunLimit));
        counted = dialog.SavedCount();
        EXPECT_EQ(dialog.SavedText()->GetLabel(), std::to_wstring(counted) + L" Attachment Saved");
        ClickButton(&dialog, wxID_CANCEL);
    });
    RunCommand(command::ID_SAVE_ATTACHMENT);
    const std::vector<std::string> attachmentFiles = FilesBelow(attachments);
    EXPECT_EQ(counted, static_cast<int>(attachmentFiles.size()));
    // Every attachment is either written or named as a failure in the end's message.
    const int failed = attachmentTotal - counted;
    EXPECT_EQ(BoxTexts().back(), failed == 0 ? kDone
                                             : L"Process completed. " + std::to_wstring(failed) +
                                                   (failed == 1 ? L" attachment" : L" attachments") +
                                                   L" could not be saved.");
    std::set<std::string> fileHashes;
    for (const std::string& file : attachmentFiles) {
        EXPECT_EQ(fs::path(file).parent_path().string(), "Personal Folders/Inbox");
        fileHashes.insert(Sha256Of(Native(attachments) + "/" + file));
    }
    // An attachment whose file could not be made travels empty in the re-created message.
    const std::string noBytes = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    for (const auto& [extension, hashes] : messageHashes) {
        SCOPED_TRACE(extension);
        EXPECT_GT(hashes.size(), 1u);
        for (const std::string& hash : hashes) {
            if (hash != noBytes) {
                EXPECT_EQ(fileHashes.count(hash), 1u) << hash;
            }
        }
    }
}

TEST_F(ListSave, ASecondRunWritesNewNamesAndTheDateFolderHoldsTheFiles) {
    OpenFolder(L"Inbox");
    const std::wstring target = NewTarget(L"dated");
    auto byDate = [](CListSaveDialog& dialog) {
        dialog.ByFolderName()->SetValue(false);
        dialog.ByMessageDate()->SetValue(true);
        dialog.DateFormats()->SetSelection(1);  // "%d-%m-%Y"
    };
    for (int run = 0; run < 2; ++run) {
        ScriptRun<CDlgListItemSave>(target, byDate);
        RunCommand(command::ID_SAVE_ITEM);
    }
    const std::vector<std::string> files = FilesBelow(target);
    ASSERT_EQ(files.size(), 16u);
    std::map<std::string, int> perName;
    for (const std::string& file : files) {
        const std::string folder = fs::path(file).parent_path().string();
        // A "dd-mm-yyyy" folder directly below the target.
        EXPECT_TRUE(folder.size() == 10 && folder[2] == '-' && folder[5] == '-') << file;
        ++perName[fs::path(file).stem().string()];
    }
    // Each row's second file carries the counter suffix instead of replacing the first.
    for (const auto& [name, count] : perName) EXPECT_EQ(count, 1) << name;
}

// A target folder reached through a link the user made is where the files go, below the
// selected folder's path.
TEST_F(ListSave, ATargetReachedThroughALinkHoldsTheFiles) {
    OpenFolder(L"Inbox");
    const std::wstring real = NewTarget(L"real");
    fs::create_directories(Native(real));
    fs::create_directory_symlink(Native(real), Native(NewTarget(L"linked")));
    ScriptRun<CDlgListItemSave>(NewTarget(L"linked") + L"/out");
    RunCommand(command::ID_SAVE_ITEM);
    EXPECT_EQ(BoxTexts().back(), kDone);
    const std::vector<std::string> files = FilesBelow(real + L"/out");
    ASSERT_EQ(files.size(), 8u);
    for (const std::string& file : files)
        EXPECT_EQ(fs::path(file).parent_path().string(), "Personal Folders/Inbox");
}

TEST_F(ListSave, TheStopQuestionPausesTheRunAndAConfirmedStopEndsItEarly) {
    OpenFolder(L"Inbox");
    const std::wstring target = NewTarget(L"stopped");
    std::vector<int> flagsAtQuestion;
    bool modalAfterStop = false;
    std::size_t boxesAfterStop = 0;
    m_script.When<CDlgListItemSave>([&](CDlgListItemSave& dialog) {
        m_boxes.SetHook([&](const ShownBox& box) {
            if (box.kind == BoxKind::YesNo) flagsAtQuestion.push_back(dialog.StopFlag());
        });
        dialog.TargetEdit()->SetValue(target);
        ClickButton(&dialog, wxID_OK);
        m_boxes.QueueAnswers({false, true});
        ClickButton(&dialog, wxID_CANCEL);  // No: the run goes on
        EXPECT_EQ(dialog.StopFlag(), STOP_FLAG_RUN);
        ClickButton(&dialog, wxID_CANCEL);  // Yes: the run stops
        EXPECT_EQ(dialog.StopFlag(), STOP_FLAG_STOP);
        // Cancel after the confirmed stop neither asks nor ends the dialog under its worker.
        boxesAfterStop = m_boxes.Shown().size();
        ClickButton(&dialog, wxID_CANCEL);
        modalAfterStop = dialog.IsModal();
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, kRunLimit));
        ClickButton(&dialog, wxID_CANCEL);
    });
    RunCommand(command::ID_SAVE_ITEM);
    m_boxes.SetHook({});
    EXPECT_EQ(flagsAtQuestion, (std::vector<int>{STOP_FLAG_PAUSE, STOP_FLAG_PAUSE}));
    EXPECT_TRUE(modalAfterStop);
    ASSERT_EQ(m_boxes.Shown().size(), boxesAfterStop + 1);
    EXPECT_EQ(BoxTexts().back(), L"Process stop by user");
    EXPECT_LT(FilesBelow(target).size(), 8u);
}

TEST_F(ListSave, MessagesThatCanNotBeRecreatedAreCountedAsFailures) {
    testsupport::TempFolder libraries;
    // Without the mail-store library no message can be re-created.
    OpenFolder(L"Inbox", FolderWith(libraries, {"libQuintaroTarnwickDll.so", "QuintaroOskelData"}));
    const std::wstring target = NewTarget(L"failed");
    ScriptRun<CDlgListItemSave>(target);
    RunCommand(command::ID_SAVE_ITEM);
    // The end names the first failure's reason.
    const std::wstring end = BoxTexts().back();
    EXPECT_TRUE(end.starts_with(L"Process completed. 8 items could not be saved. The first failure: "))
        << Native(end);
    EXPECT_NE(end.find(L"libQuintaroMailDll.so"), std::wstring::npos);
    EXPECT_TRUE(FilesBelow(target).empty());
}

// Files the system cuts short (a file size limit, as a full disk would): the attachment that could
// not be written whole leaves no file and is a failure whose reason the end names, and a message
// re-created without it is not saved. The inbox's "Multiple attachments" holds "Sunset.jpg"
// (71,189 bytes).
TEST_F(ListSave, WritesCutShortAreFailuresNamedAtTheEndAndLeaveNoFile) {
    OpenFolder(L"Inbox");
    struct Case {
        int command;
        const wchar_t* folder;
    };
    for (const Case& c : {Case{command::ID_SAVE_ATTACHMENT, L"attachments"},
                          Case{command::ID_ITEM_SAVE_MSG_UNICODE, L"messages"}}) {
        const std::wstring target = NewTarget(c.folder);
        {
            const testsupport::FileSizeLimit limit(65536);
            if (c.command == command::ID_SAVE_ATTACHMENT)
                ScriptRun<CDlgListAttachmentSave>(target);
            else
                ScriptRun<CDlgListItemSave>(target);
            RunCommand(c.command);
        }
        const std::wstring end = BoxTexts().back();
        EXPECT_NE(end.find(L"could not be saved whole: File too large"), std::wstring::npos) << Native(end);
        for (const std::string& file : FilesBelow(target)) {
            EXPECT_NE(fs::path(file).filename(), "Sunset.jpg");
            EXPECT_NE(fs::path(file).filename(), "Multiple attachments.msg");
        }
    }
}

TEST_F(ListSave, AWorkerThatCanNotStartIsReportedAndTheDialogStillCloses) {
    OpenFolder(L"Inbox");
    CListSaveDialog::SetThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    bool startEnabled = false;
    m_script.When<CDlgListAttachmentSave>([&](CDlgListAttachmentSave& dialog) {
        dialog.TargetEdit()->SetValue(NewTarget(L"never"));
        ClickButton(&dialog, wxID_OK);
        startEnabled = dialog.FindWindow(wxID_OK)->IsEnabled();
        EXPECT_EQ(dialog.StopFlag(), STOP_FLAG_STOP);
        ClickButton(&dialog, wxID_CANCEL);
    });
    const std::size_t before = m_boxes.Shown().size();
    RunCommand(command::ID_SAVE_ATTACHMENT);
    EXPECT_TRUE(startEnabled);
    ASSERT_EQ(m_boxes.Shown().size(), before + 1);
    EXPECT_EQ(m_boxes.Shown().back().kind, BoxKind::Error);
}

// ---- Search mode and hostile texts.

TEST_F(ListSave, SearchRowsGoBelowTheirOwnFolderPathsAndNoStoreTextLeavesTheTarget) {
    OpenFolder(L"Inbox");
    const ItemRowIds ids = List().IdsOf(0);
    const std::wstring tag(FolderPathSeparator);
    const std::wstring longName(300, L'x');
    const std::vector<SearchRow> rows = {
        {ids, L"Same", L"Inbox"},
        {ids, L"Same", L"Inbox"},
        {ids, L"", L"Inbox"},
        {ids, L"..", L".." + tag + L".."},
        {ids, L"/", tag + L"etc" + tag + L"passwd"},
        {ids, L"../../escape", L"a" + tag + L".." + tag + L".." + tag + L"b"},
        {ids, longName, longName + tag + longName},
    };
    auto grid = SearchGrid(rows);
    const std::wstring outside = NewTarget(L"out");
    const std::wstring target = outside + L"/target";
    ScriptRun<CDlgListItemSave>(target);
    CDlgListItemSave dialog(&Frame(), &m_app->MailStore());
    dialog.SetSearchSource(grid.get());
    dialog.ShowModal();
    EXPECT_EQ(BoxTexts().back(), kDone);

    // Everything written lies below the target; nothing else appeared beside it.
    const std::vector<std::string> files = FilesBelow(outside);
    EXPECT_EQ(files.size(), rows.size());
    std::vector<std::string> names;
    for (const std::string& file : files) {
        EXPECT_EQ(file.rfind("target/", 0), 0u) << file;
        names.push_back(file.substr(7));
    }
    for (const char* expected : {"Inbox/Same.msg", "Inbox/Same1.msg", "Inbox/Unknown.msg"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // Each name is one level: the empty first name of "/etc/passwd" too.
    EXPECT_TRUE(fs::is_directory(Native(target) + "/_/etc"));
}

TEST_F(ListSave, AMessageWithoutADateGoesToTheUnknownDateFolder) {
    OpenFolder(L"Inbox");
    // Ids that name no message: the record stays without properties, so without a date.
    auto grid = SearchGrid({{ItemRowIds{}, L"Undated", L""}});
    const std::wstring target = NewTarget(L"undated");
    ScriptRun<CDlgListItemSave>(target,
                                [](CListSaveDialog& dialog) { dialog.ByMessageDate()->SetValue(true); });
    CDlgListItemSave dialog(&Frame(), &m_app->MailStore());
    dialog.SetSearchSource(grid.get());
    dialog.ShowModal();
    EXPECT_EQ(BoxTexts().back(), kDone);
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"Unknown Date/Undated.msg"});
}

TEST_F(ListSave, AttachmentsFollowTheFolderDateSubjectOrderAndABlockedFolderIsAFailure) {
    const auto messages =
        LibraryFolder(StoreCopy(), {L"Personal Folders", L"Inbox"}, m_temp.Path() + L"/library");
    const auto found = std::find_if(messages.begin(), messages.end(), [](const LibraryMessage& message) {
        return !message.attachmentNames.empty();
    });
    ASSERT_NE(found, messages.end());
    const LibraryMessage& message = *found;
    const int attachmentCount = static_cast<int>(message.attachmentNames.size());
    // The listing's date is "%a %m/%d/%Y %I:%M %p"; the run's folder is "%m-%d-%Y".
    std::string date = "Unknown Date";
    const std::string listed = Native(message.date);
    if (listed.size() > 14 && listed[6] == '/')
        date = listed.substr(4, 2) + "-" + listed.substr(7, 2) + "-" + listed.substr(10, 4);
    OpenFolder(L"Inbox");

    const std::wstring tag(FolderPathSeparator);
    auto grid = SearchGrid({{message.ids, L"  Spaced  ", L"Top" + tag + L"Inbox"},
                            {message.ids, L"   ", L"Top" + tag + L"Inbox"},
                            {message.ids, L"Blocked", L"Top" + tag + L"Inbox"}});
    const std::wstring target = NewTarget(L"attachments");
    // A file where the third row's subject folder must go: its attachments can't be written.
    const fs::path dateFolder = fs::path(Native(target)) / "Top" / "Inbox" / date;
    fs::create_directories(dateFolder);
    std::ofstream(dateFolder / "Blocked") << "in the way";

    m_script.When<CDlgListAttachmentSave>([&](CDlgListAttachmentSave& dialog) {
        dialog.TargetEdit()->SetValue(target);
        dialog.ByMessageDate()->SetValue(true);
        dialog.BySubjectName()->SetValue(true);
        dialog.DateFormats()->SetSelection(3);  // "%m-%d-%Y"
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsRunning(); }, kRunLimit));
        EXPECT_EQ(dialog.SavedCount(), 2 * attachmentCount);
        ClickButton(&dialog, wxID_CANCEL);
    });
    CDlgListAttachmentSave dialog(&Frame());
    dialog.SetSearchSource(grid.get());
    dialog.ShowModal();
    EXPECT_EQ(BoxTexts().back(), L"Process completed. " + std::to_wstring(attachmentCount) +
                                     (attachmentCount == 1 ? L" attachment" : L" attachments") +
                                     L" could not be saved.");

    // target / folder path / date / subject: the subject trimmed, only spaces give "Unknown".
    std::map<std::string, int> perLevel;
    for (const std::string& file : FilesBelow(target)) ++perLevel[fs::path(file).parent_path().string()];
    const std::string base = "Top/Inbox/" + date + "/";
    EXPECT_EQ(perLevel, (std::map<std::string, int>{{base + "Spaced", attachmentCount},
                                                    {base + "Unknown", attachmentCount},
                                                    {"Top/Inbox/" + date, 1}}));
}

TEST_F(ListSave, NoSelectedStoreRefusesToStart) {
    StartProgram();
    auto grid = SearchGrid({{ItemRowIds{}, L"Any", L""}});
    for (const bool items : {true, false}) {
        SCOPED_TRACE(items ? "items" : "attachments");
        auto refuse = [&](CListSaveDialog& dialog) {
            dialog.TargetEdit()->SetValue(NewTarget(L"refused"));
            ClickButton(&dialog, wxID_OK);
            EXPECT_FALSE(dialog.IsRunning());
            ClickButton(&dialog, wxID_CANCEL);
        };
        m_boxes.Clear();
        if (items) {
            m_script.When<CDlgListItemSave>(refuse);
            CDlgListItemSave dialog(&Frame(), &m_app->MailStore());
            dialog.SetSearchSource(grid.get());
            dialog.ShowModal();
        } else {
            m_script.When<CDlgListAttachmentSave>(refuse);
            CDlgListAttachmentSave dialog(&Frame());
            dialog.SetSearchSource(grid.get());
            dialog.ShowModal();
        }
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, L"No PST file is selected: nothing can be saved.");
        EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error);
        EXPECT_FALSE(fs::exists(Native(NewTarget(L"refused"))));
    }
}

}  // namespace
}  // namespace guitest
