// Work folders: a store only ever uses, empties and removes a private folder of its own process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "HarrowmereDll/HarrowmereExports.h"
#include "platform/Files.h"
#include "platform/OwnedFolder.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempFolder;

// The owner mark of a process: its id and start time (field 22 of /proc/<pid>/stat).
std::string MarkOf(long pid) {
    // The parenthesised command name may itself hold spaces or brackets, so fields are counted
    // only after the last ')'. The 2 skips that bracket and the space behind it, leaving the text
    // at field 3.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::string rest = line.substr(line.rfind(')') + 2);
    // Each turn drops one field, so 19 turns lead from field 3 to field 22, the start time. An id
    // alone could be given out again; together with the start time it names one process.
    for (int field = 3; field < 22; ++field) rest = rest.substr(rest.find(' ') + 1);
    return std::to_string(pid) + " " + rest.substr(0, rest.find(' ')) + "\n";
}

// The id of a process that has ended.
long EndedProcessId() {
    // The child ends at once and is reaped here. Without the wait it would stay a zombie and still
    // have its entry under /proc.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

// Plants a folder holding one file whose survival the tests check. An ASSERT in here leaves only
// this helper, not the test that calls it.
void MakeFolder(const std::string& path, mode_t mode, const std::string& mark) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0);
    // The umask can take bits away from the mode given to mkdir, so chmod sets it exactly. Under a
    // umask of 077 the 0755 case would otherwise become 0700 and test nothing.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (!mark.empty()) std::ofstream(path + "/.quintaro-owner") << mark;
    std::ofstream(path + "/precious.txt") << "keep me";
}

bool Precious(const std::string& folder) {
    return platform::PathExists(platform::WideFromUtf8(folder + "/precious.txt"));
}

// Opens a copy of a store with the base and closes it again; gives the work folder it used.
std::wstring OpenAndClose(const TempFolder& base) {
    const std::wstring store = testsupport::CopyFixture("hiraoka-simple.pst", base);
    EXPECT_TRUE(OpenPSTFile(store, base.Path(), 0));
    // Taken while the store is open, because closing it must remove this very folder.
    const std::wstring work = GetPSTTempFolderPath();
    base.WriteFile(L"spill.Bin", {1});  // beside, not inside: left alone
    EXPECT_TRUE(ClosePSTFile(store));
    EXPECT_FALSE(platform::PathExists(work));
    return work;
}

TEST(WorkFolder, AFolderThatIsNotOursIsNeitherUsedNorEmptied) {
    struct Case {
        const char* what;
        mode_t mode;
        std::string mark;  // empty: no mark
    };
    // Each case has one fault only. The first is private and marked, but for process 1; the last
    // carries this process's own mark and fails by its mode alone.
    const Case cases[] = {
        {"another running process's folder", 0700, MarkOf(1)},
        {"a folder without a mark", 0700, ""},
        {"a folder others can reach", 0755, MarkOf(static_cast<long>(::getpid()))},
    };
    for (const auto& c : cases) {
        TempFolder base;
        const std::string planted = base.NativePath() + "/PSTTempPath";
        MakeFolder(planted, c.mode, c.mark);
        const std::wstring used = OpenAndClose(base);
        // The opening still succeeds, so a refused folder leads to another one and not to an
        // error.
        EXPECT_NE(used, base.Path() + L"/PSTTempPath") << c.what;
        EXPECT_TRUE(Precious(planted)) << c.what;
    }
}

TEST(WorkFolder, ALinkNamedLikeTheWorkFolderIsNeverFollowed) {
    TempFolder base;
    TempFolder victim;
    std::ofstream(victim.NativePath() + "/precious.txt") << "keep me";
    // Mode 0700 makes the target as private as a work folder, so its mode gives no ground for
    // refusing it.
    ASSERT_EQ(::chmod(victim.NativePath().c_str(), 0700), 0);
    ASSERT_EQ(::symlink(victim.NativePath().c_str(), (base.NativePath() + "/PSTTempPath").c_str()), 0);
    // The second link covers the folder beside the work folder in which the recovery index keeps
    // its files.
    ASSERT_EQ(::symlink(victim.NativePath().c_str(), (base.NativePath() + "/HarrowmereDataPath").c_str()), 0);
    const std::wstring used = OpenAndClose(base);
    EXPECT_NE(used, base.Path() + L"/PSTTempPath");
    EXPECT_TRUE(Precious(victim.NativePath()));
    // One entry means that precious.txt is still alone: nothing was written through either link.
    EXPECT_EQ(platform::ListDirectory(victim.Path()).size(), 1u);
}

TEST(WorkFolder, AFolderLeftByAnEndedProcessIsTakenOverAndRemoved) {
    TempFolder base;
    const std::string left = base.NativePath() + "/PSTTempPath";
    // The mark is well formed, but its process is gone, so the folder may be claimed. OpenAndClose
    // then checks that closing removes it, planted file included.
    MakeFolder(left, 0700, std::to_string(EndedProcessId()) + " 12345\n");
    EXPECT_EQ(OpenAndClose(base), base.Path() + L"/PSTTempPath");
    EXPECT_FALSE(platform::PathExists(platform::WideFromUtf8(left)));
}

TEST(WorkFolder, LeftoversOfEndedProcessesGoAndNothingElse) {
    TempFolder tmp;
    // This is a name prefix, not a folder. Of the four folders made below, only "ended" has both
    // the prefix and the mark of an ended process.
    const std::string root = tmp.NativePath() + "/quintaro-";
    MakeFolder(root + "ended", 0700, std::to_string(EndedProcessId()) + " 1\n");
    MakeFolder(root + "running", 0700, MarkOf(1));
    MakeFolder(root + "unmarked", 0700, "");
    MakeFolder(tmp.NativePath() + "/other-ended", 0700, std::to_string(EndedProcessId()) + " 1\n");
    EXPECT_EQ(platform::RemoveLeftoverFolders(tmp.Path(), L"quintaro-"), 1);
    EXPECT_FALSE(platform::PathExists(platform::WideFromUtf8(root + "ended")));
    EXPECT_TRUE(Precious(root + "running"));
    EXPECT_TRUE(Precious(root + "unmarked"));
    EXPECT_TRUE(Precious(tmp.NativePath() + "/other-ended"));
}

}  // namespace
