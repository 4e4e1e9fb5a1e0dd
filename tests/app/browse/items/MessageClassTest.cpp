// The "Message Class" dialog run modally as a caller runs it: which rows it opens with (from the
// caller's list and the user's class file), the class edit with Add, Remove, Select All, and what
// OK and Cancel leave in the user's class file, a failed write included. The user's configuration
// folder is a temporary folder for each test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/browse/items/DlgMessageClass.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tests/app/browse/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace guitest {
namespace {

// Drives the real dialog through its buttons and grid, and checks the state it shows, the class
// list it returns and the bytes it leaves on disk. The fixture points the configuration folder at
// a temporary one, so a test first writes the class file if it needs one, then calls Run with the
// caller's list and an action. Run registers the action before it shows the dialog, because
// ShowModal blocks until the action has closed it. The row helpers turn the grid into plain
// strings, so one comparison covers check, name and kind of row. Message boxes are recorded in the
// fixture and compared by text.
constexpr int kBuiltInRows = 11;
// Compared for exact equality with the grid's text colour. The opening test expects it on rows 0
// to 10 and on none of the user rows after them.
const wxColour kBuiltInColour(28, 16, 248);

// A row as "[x] name" or "[ ] name", with " (user)" for a user-defined one.
std::wstring RowText(const CDlgMessageClass& dialog, int row) {
    std::wstring text = dialog.IsChecked(row) ? L"[x] " : L"[ ] ";
    text += dialog.Grid()->GetCellValue(row, CDlgMessageClass::kNameColumn).ToStdWstring();
    if (dialog.IsUserDefined(row)) text += L" (user)";
    return text;
}

// The rows after the built-in ones.
std::vector<std::wstring> AddedRows(const CDlgMessageClass& dialog) {
    // Counting starts at row 11, so the result depends on the built-in rows coming first. A
    // twelfth built-in row would turn up here without its " (user)" mark and fail the comparisons.
    std::vector<std::wstring> rows;
    for (int row = kBuiltInRows; row < dialog.Grid()->GetNumberRows(); ++row)
        rows.push_back(RowText(dialog, row));
    return rows;
}

// Gives names without the "[x]" mark, in grid order, so the expected lists must follow the order
// of the built-in rows and not that of the caller's list.
std::vector<std::wstring> CheckedBuiltIns(const CDlgMessageClass& dialog) {
    std::vector<std::wstring> names;
    for (int row = 0; row < kBuiltInRows; ++row) {
        if (dialog.IsChecked(row))
            names.push_back(dialog.Grid()->GetCellValue(row, CDlgMessageClass::kNameColumn).ToStdWstring());
    }
    return names;
}

// A click on a row's check, as the grid reports it.
void ClickCheck(CDlgMessageClass& dialog, int row) {
    // Built by hand with no mouse position: the row and the check column are what the handler has
    // to go by. ProcessEvent returns after the handler has run, so a caller can read the check and
    // the button caption straight away.
    wxGridEvent click(dialog.Grid()->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, dialog.Grid(), row,
                      CDlgMessageClass::kCheckColumn);
    dialog.Grid()->GetEventHandler()->ProcessEvent(click);
}

// Pumps events for 20 ms after selecting, so that the Remove button's state has caught up before
// the caller reads it.
void SelectRow(CDlgMessageClass& dialog, int row) {
    dialog.Grid()->SelectRow(row);
    PumpFor(std::chrono::milliseconds(20));
}

class MessageClassTest : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the setenv that follows may invalidate the pointer
        // getenv returned. An unset variable stays nullopt, which TearDown tells apart from one
        // set to an empty text.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", m_temp.NativePath().c_str(), 1);
    }
    void TearDown() override {
        if (m_oldConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // Runs the dialog over the caller's list; the action runs once it is shown (a dialog the
    // action leaves open is cancelled). The result is ShowModal's; chosen gets the class list.
    int Run(const std::wstring& callerList, const std::function<void(CDlgMessageClass&)>& action,
            std::wstring* chosen = nullptr) {
        // Lives on the stack past ShowModal, so the class list can still be read after the dialog
        // has closed.
        CDlgMessageClass dialog(nullptr);
        dialog.SetClassList(callerList);
        // Must be registered before ShowModal, which does not return while the dialog is open.
        m_script.When<CDlgMessageClass>([action](CDlgMessageClass& shown) {
            action(shown);
            // A failed ASSERT inside an action returns from the action alone. Without this line
            // the dialog would then stay open and the test would hang. After a click that closed
            // the dialog, IsModal is false and the result is left as it was.
            if (shown.IsModal()) shown.EndModal(wxID_CANCEL);
        });
        const int result = dialog.ShowModal();
        // Nothing pending means that the action really ran. Without this check a dialog that never
        // opened could pass with none of its expectations tried.
        EXPECT_EQ(m_script.Pending(), 0u);
        if (chosen != nullptr) *chosen = dialog.ClassList();
        return result;
    }

    // Asked for anew at each use, since the path depends on the XDG_CONFIG_HOME that SetUp has
    // set. The folder exists after the call, which WriteClassFile relies on.
    static std::wstring ClassFile() { return CDlgMessageClass::GetSettingsFilePath(); }
    static void WriteClassFile(const std::string& content) {
        // Binary mode and truncation leave exactly the given bytes in the file, with nothing of an
        // earlier case behind them.
        std::ofstream out(platform::Utf8FromWide(ClassFile()), std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.flush());
    }
    // The class file's bytes; nullopt when there is no such file.
    static std::optional<std::string> ReadClassFile() {
        // An empty file gives an empty string and not nullopt, so a test can tell "written with
        // nothing" from "not written".
        std::vector<std::uint8_t> bytes;
        if (!platform::ReadWholeFile(ClassFile(), bytes)) return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }

    testsupport::TempFolder m_temp;
    std::optional<std::string> m_oldConfigHome;
    BoxAnswers m_boxes;
    DialogScript m_script;
};

// Two steps up from the file must be the temporary folder, so the file lies exactly one folder
// deep in the configuration folder. The name check takes the last 17 characters: the slash, 12 for
// "MessageClass" and 4 for ".dat".
TEST_F(MessageClassTest, SettingsFileLiesInTheUsersConfigurationFolder) {
    const std::wstring path = ClassFile();
    EXPECT_EQ(platform::ParentFolder(platform::ParentFolder(path)), m_temp.Path());
    EXPECT_EQ(path.substr(path.size() - 17), L"/MessageClass.dat");
    struct stat info {};
    ASSERT_EQ(::stat(platform::Utf8FromWide(platform::ParentFolder(path)).c_str(), &info), 0);
    // The mask drops the file-type bits, leaving the permissions. 0700 gives access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

struct OpeningCase {
    const char* name;
    // nullopt means no file at all, and an empty string means a file of no bytes. The text is raw
    // UTF-8. In the last case the literal is split after \x9C, because a hex escape goes on as
    // long as hex digits follow and would swallow the "be" of "ber".
    std::optional<std::string> fileContent;
    std::wstring callerList;
    std::vector<std::wstring> checkedBuiltIns;
    std::vector<std::wstring> addedRows;
    std::wstring chosenAtOk;
    std::string fileAtOk;
};

TEST_F(MessageClassTest, OpensWithFileAndCallerClassesAndOkKeepsTheUserClasses) {
    // In the second case ";A.One;;B.Two; ;C.Three;" loses its empty and blank pieces and leaves
    // three unticked user rows, while " ipm.task " is trimmed and matched without regard to case.
    // OK then writes "A.One;B.Two;C.Three", ticked or not. A file that names IPM.Task gets a user
    // row beside the built-in one, but the caller's tick goes to the built-in row, so the name is
    // returned once. In the last case reading ends at the line break and Not.Read is dropped, also
    // from the file written.
    const std::vector<OpeningCase> cases = {
        {"caller names a class the dialog does not know",
         "",
         L"IPM.Note;Custom.Thing",
         {L"IPM.Note"},
         {L"[x] Custom.Thing (user)"},
         L"IPM.Note;Custom.Thing",
         "Custom.Thing"},
        {"doubled and outer separators, a blank piece",
         ";A.One;;B.Two; ;C.Three;",
         L" ipm.task ",
         {L"IPM.Task"},
         {L"[ ] A.One (user)", L"[ ] B.Two (user)", L"[ ] C.Three (user)"},
         L"IPM.Task",
         "A.One;B.Two;C.Three"},
        {"file names a built-in class",
         "IPM.Task",
         L"IPM.Task",
         {L"IPM.Task"},
         {L"[ ] IPM.Task (user)"},
         L"IPM.Task",
         "IPM.Task"},
        {"no file, caller list with blanks and empty parts",
         std::nullopt,
         L" ;;IPM.Note; ;Other.Class;; ",
         {L"IPM.Note"},
         {L"[x] Other.Class (user)"},
         L"IPM.Note;Other.Class",
         "Other.Class"},
        {"caller names a user class in other case",
         "My.Class",
         L"MY.CLASS",
         {},
         {L"[x] My.Class (user)"},
         L"My.Class",
         "My.Class"},
        {"UTF-8 class name, line terminator in the file",
         "\xC3\x9C"
         "ber.Klasse\nNot.Read",
         L"IPM.Post",
         {L"IPM.Post"},
         {L"[ ] \u00DCber.Klasse (user)"},
         L"IPM.Post",
         "\xC3\x9C"
         "ber.Klasse"},
    };
    for (const OpeningCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one configuration folder, and each one before left its file there at OK.
        // Without the delete, the case with no file would open with the classes of its
        // predecessor.
        platform::DeleteFileAt(ClassFile());
        if (test.fileContent) WriteClassFile(*test.fileContent);
        std::wstring chosen;
        const int result = Run(
            test.callerList,
            [&](CDlgMessageClass& dialog) {
                EXPECT_EQ(CheckedBuiltIns(dialog), test.checkedBuiltIns);
                EXPECT_EQ(AddedRows(dialog), test.addedRows);
                for (int row = 0; row < dialog.Grid()->GetNumberRows(); ++row) {
                    const wxColour colour =
                        dialog.Grid()->GetCellTextColour(row, CDlgMessageClass::kNameColumn);
                    // Compares two truths, so it fails both for a built-in row in another colour
                    // and for a user row in the built-in one.
                    EXPECT_EQ(colour == kBuiltInColour, row < kBuiltInRows) << row;
                }
                ClickButton(&dialog, wxID_OK);
            },
            &chosen);
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(chosen, test.chosenAtOk);
        // An optional without a value is unequal to any string, so a missing file fails here too.
        EXPECT_EQ(ReadClassFile(), test.fileAtOk);
    }
    EXPECT_TRUE(m_boxes.Shown().empty());
}

// What is typed, what the edit then holds, whether Add is on, and what a click on Add leads to.
// Both lists are empty when the click must do nothing.
struct EditCase {
    std::wstring typed;
    std::wstring shown;
    bool addEnabled;
    std::vector<std::wstring> boxesAtAdd;
    std::vector<std::wstring> addedRows;
};

TEST_F(MessageClassTest, ClassEditDropsLeadingBlanksAndAddRefusesKnownNames) {
    // "  My.Class  " loses its leading blanks in the edit at once but keeps the trailing ones; Add
    // trims those, so the row reads "My.Class". "ipm.task" is refused because names are compared
    // without regard to case. "IPM.Task.Custom" is taken, since beginning with a known name is not
    // enough to match it.
    const std::vector<EditCase> cases = {
        {L"   ipm.task", L"ipm.task", true, {L"Message class already exist."}, {}},
        {L" \t ", L"", false, {}, {}},
        {L"  My.Class  ", L"My.Class  ", true, {}, {L"[x] My.Class (user)"}},
        {L"IPM.Task.Custom", L"IPM.Task.Custom", true, {}, {L"[x] IPM.Task.Custom (user)"}},
    };
    for (const EditCase& test : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(test.typed));
        m_boxes.Clear();
        // A new dialog for each case, closed with Cancel, so a class added in one case is not
        // known in the next.
        Run(L"IPM.Note", [&](CDlgMessageClass& dialog) {
            EXPECT_FALSE(dialog.AddButton()->IsEnabled());
            // SetValue sends the text event that a user's typing would, which ChangeValue does
            // not. The trimming and the state of Add hang on that event.
            dialog.ClassEdit()->SetValue(test.typed);
            EXPECT_EQ(dialog.ClassEdit()->GetValue().ToStdWstring(), test.shown);
            EXPECT_EQ(dialog.AddButton()->IsEnabled(), test.addEnabled);
            // Clicked even where Add is expected to be off: the blank text must then bring neither
            // a box nor a row.
            ClickButton(&dialog, CDlgMessageClass::kAddId);
            EXPECT_EQ(m_boxes.Texts(), test.boxesAtAdd);
            EXPECT_EQ(AddedRows(dialog), test.addedRows);
            if (!test.addedRows.empty()) {
                EXPECT_TRUE(dialog.ClassEdit()->IsEmpty());
                EXPECT_FALSE(dialog.AddButton()->IsEnabled());
            }
            ClickButton(&dialog, wxID_CANCEL);
        });
    }
}

TEST_F(MessageClassTest, SelectAllCaptionFollowsTheChecks) {
    // With an empty caller's list and no class file, the grid holds the 11 built-in rows, none of
    // them ticked.
    Run(L"", [&](CDlgMessageClass& dialog) {
        const int rows = dialog.Grid()->GetNumberRows();
        ASSERT_EQ(rows, kBuiltInRows);
        EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Select All");
        // The caption is read before each click, with 0 to 10 rows ticked, and must not change
        // until the eleventh click has ticked the last row.
        for (int row = 0; row < rows; ++row) {
            EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Select All") << row;
            ClickCheck(dialog, row);
        }
        EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Deselect All");
        ClickCheck(dialog, 3);
        EXPECT_FALSE(dialog.IsChecked(3));
        EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Select All");

        // Here 10 of 11 rows are ticked. The button ticks the missing one and does not invert the
        // rows, and the next click clears them all.
        ClickButton(&dialog, CDlgMessageClass::kSelectAllId);
        EXPECT_TRUE(dialog.IsChecked(3));
        EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Deselect All");
        ClickButton(&dialog, CDlgMessageClass::kSelectAllId);
        for (int row = 0; row < rows; ++row) EXPECT_FALSE(dialog.IsChecked(row)) << row;
        EXPECT_EQ(dialog.SelectAllButton()->GetLabel(), L"Select All");

        // OK without a ticked row shows the box and keeps the dialog open, so the test has to
        // cancel it. The class file is then still absent, as nothing was accepted.
        ClickButton(&dialog, wxID_OK);
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Please select at least one message class."});
        ClickButton(&dialog, wxID_CANCEL);
    });
    EXPECT_EQ(ReadClassFile(), std::nullopt);
}

TEST_F(MessageClassTest, RemoveTakesOnlyUserRowsAndCancelKeepsTheFile) {
    // The two classes become rows 11 and 12, after the built-in ones.
    WriteClassFile("My.One;My.Two");
    const int result = Run(L"IPM.Note", [&](CDlgMessageClass& dialog) {
        EXPECT_FALSE(dialog.RemoveButton()->IsEnabled());
        SelectRow(dialog, 4);
        EXPECT_FALSE(dialog.RemoveButton()->IsEnabled());
        // The click comes with a built-in row selected and Remove off. All 13 rows must remain.
        ClickButton(&dialog, CDlgMessageClass::kRemoveId);
        EXPECT_EQ(dialog.Grid()->GetNumberRows(), kBuiltInRows + 2);

        // The selection goes from a user row to a built-in one and back, so the button is seen
        // turning on and off again before it is used.
        SelectRow(dialog, kBuiltInRows);
        EXPECT_TRUE(dialog.RemoveButton()->IsEnabled());
        SelectRow(dialog, 0);
        EXPECT_FALSE(dialog.RemoveButton()->IsEnabled());
        SelectRow(dialog, kBuiltInRows);
        ClickButton(&dialog, CDlgMessageClass::kRemoveId);
        // My.Two has moved up from row 12 to row 11. Remove is off again afterwards, although a
        // user row now stands where the removed one was.
        EXPECT_EQ(AddedRows(dialog), std::vector<std::wstring>{L"[ ] My.Two (user)"});
        EXPECT_FALSE(dialog.RemoveButton()->IsEnabled());
        ClickButton(&dialog, wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // The removal changed the grid alone: the file is rewritten at OK, and this dialog was
    // cancelled.
    EXPECT_EQ(ReadClassFile(), "My.One;My.Two");
}

TEST_F(MessageClassTest, UserClassesSurviveTheNextRun) {
    std::wstring chosen;
    Run(
        L"",
        [&](CDlgMessageClass& dialog) {
            // Classes added by hand start out ticked, so both are in the returned list, in the
            // order they were added.
            for (const wchar_t* name : {L"My.One", L"My.Two"}) {
                dialog.ClassEdit()->SetValue(name);
                ClickButton(&dialog, CDlgMessageClass::kAddId);
            }
            ClickButton(&dialog, wxID_OK);
        },
        &chosen);
    EXPECT_EQ(chosen, L"My.One;My.Two");
    EXPECT_EQ(ReadClassFile(), "My.One;My.Two");

    Run(
        L"My.Two",
        [&](CDlgMessageClass& dialog) {
            // The file brings both rows back without ticks. The tick on My.Two comes from the
            // caller's list.
            EXPECT_EQ(AddedRows(dialog),
                      (std::vector<std::wstring>{L"[ ] My.One (user)", L"[x] My.Two (user)"}));
            SelectRow(dialog, kBuiltInRows);
            ClickButton(&dialog, CDlgMessageClass::kRemoveId);
            ClickButton(&dialog, wxID_OK);
        },
        &chosen);
    EXPECT_EQ(chosen, L"My.Two");
    EXPECT_EQ(ReadClassFile(), "My.Two");
    EXPECT_TRUE(m_boxes.Shown().empty());
}

struct FailedWriteCase {
    const char* name;
    // Read-only folders don't stop the super-user: such a case is left out when running as one.
    bool needsPermissions;
    // Makes the write fail; the result is the errno that the box should explain.
    std::function<int(const std::wstring& classFile)> spoil;
    // Undoes the spoiling, so that the next case starts from an ordinary folder and the temporary
    // folder can be removed at the end.
    std::function<void(const std::wstring& classFile)> mend;
};

TEST_F(MessageClassTest, FailedWriteIsReportedAndLeavesTheOldFile) {
    const auto settingsFolder = [](const std::wstring& file) {
        return platform::Utf8FromWide(platform::ParentFolder(file));
    };
    const std::vector<FailedWriteCase> cases = {
        {"class file is a folder", false,
         [](const std::wstring& file) {
             // A plain file can't take the place of a folder, so the write must end with EISDIR
             // whatever the permissions are.
             platform::CreateDirectoryLevel(file);
             return EISDIR;
         },
         [](const std::wstring& file) { platform::RemoveDirectoryLevel(file); }},
        {"configuration folder is read-only", true,
         [&](const std::wstring& file) {
             // Written while the folder still allows it. With mode 0500 the old file itself could
             // still be opened for writing, but no entry can be added or renamed. EACCES is
             // therefore right only while the dialog writes by way of a new file in the same
             // folder.
             WriteClassFile("Old.Class");
             ::chmod(settingsFolder(file).c_str(), 0500);
             return EACCES;
         },
         [&](const std::wstring& file) {
             ::chmod(settingsFolder(file).c_str(), 0700);
             // Deleting an entry needs write permission on its folder, which is why the mode is
             // put back first.
             platform::DeleteFileAt(file);
         }},
    };
    for (const FailedWriteCase& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsPermissions && ::geteuid() == 0) continue;
        const std::wstring file = ClassFile();
        const int expectedError = test.spoil(file);
        // Counted after the spoiling, so the folder or old file put there is in both counts and
        // one more entry afterwards can only come from the dialog.
        const std::size_t entriesBefore = platform::ListDirectory(platform::ParentFolder(file)).size();
        const std::optional<std::string> before = ReadClassFile();
        m_boxes.Clear();
        std::wstring chosen;
        const int result = Run(
            L"",
            [&](CDlgMessageClass& dialog) {
                dialog.ClassEdit()->SetValue(L"New.Class");
                ClickButton(&dialog, CDlgMessageClass::kAddId);
                ClickButton(&dialog, wxID_OK);
            },
            &chosen);
        // A failed write does not undo the choice: the dialog still closes with OK and the caller
        // gets the new class.
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(chosen, L"New.Class");
        // Must stop the test when it fails, because front() below needs a box to exist.
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        const ShownBox& box = m_boxes.Shown().front();
        EXPECT_EQ(box.kind, BoxKind::Error);
        EXPECT_NE(box.text.find(file), std::wstring::npos) << platform::Utf8FromWide(box.text);
        EXPECT_NE(box.text.find(platform::SystemErrorText(expectedError)), std::wstring::npos)
            << platform::Utf8FromWide(box.text);
        EXPECT_EQ(ReadClassFile(), before);
        // In the first case the folder must still stand at the file's path. In the second the path
        // must not have become one.
        EXPECT_TRUE(platform::IsRealDirectory(file) == (expectedError == EISDIR));
        EXPECT_EQ(platform::ListDirectory(platform::ParentFolder(file)).size(), entriesBefore)
            << "a work file was left behind";
        test.mend(file);
    }
}

// An empty class of its own gives the screenshots a suite name, so they can be picked or left out
// with a test filter.
class ScreensMessageClass : public MessageClassTest {};

TEST_F(ScreensMessageClass, Picker) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    // One built-in class and one unknown to the dialog, so the picture shows a ticked row of each
    // kind.
    Run(L"IPM.Note;IPM.Custom.Thing", [&](CDlgMessageClass& dialog) {
        Capture("message-class-picker");
        ClickButton(&dialog, wxID_CANCEL);
    });
}

}  // namespace
}  // namespace guitest
