#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "MailDll/pst/StoreWriter.h"
#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
    return platform::Utf8FromWide(testsupport::FixturePath(name));
}

// A private copy of the fixture (stores are opened with an exclusive lock, and tests run side by side).
std::string Copy(const std::string& name, const testsupport::TempFolder& folder) {
    return platform::Utf8FromWide(testsupport::CopyFixture(name, folder));
}

// Everything but the summary line, whose counts of bytes and seconds vary between runs.
std::string WithoutSummary(const std::string& output) {
    const std::size_t summary = output.rfind("\nS\t");
    return summary == std::string::npos ? output : output.substr(0, summary + 1);
}

std::size_t FilesBelow(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST(StoreWalk, ExitStatusSaysWhetherTheStoreWasWalked) {
    testsupport::TempFolder copies;
    EXPECT_EQ(walkrun::RunWalker({"--deep", Copy("hiraoka-simple.pst", copies)}).exitStatus, 0);
    EXPECT_EQ(walkrun::RunWalker({}).exitStatus, 1);
    EXPECT_EQ(walkrun::RunWalker({"--unknown", Fixture("hiraoka-simple.pst")}).exitStatus, 1);
    EXPECT_EQ(walkrun::RunWalker({Fixture("hiraoka-simple.pst"), Fixture("hiraoka-simple.pst")}).exitStatus,
              1);
    for (const std::string& store :
         {Copy("asposenet-SMTP-Outlook-headeroverwritten.pst", copies), std::string("/no/such.pst")}) {
        const auto result = walkrun::RunWalker({store});
        EXPECT_EQ(result.exitStatus, 2) << store;
        EXPECT_TRUE(result.output.empty()) << store;
    }
}

// Also the sanitizer build's walk of the largest store, with every attachment saved.
TEST(StoreWalk, WalksTheLargestStoreTheSameWayTwiceAndSavesEveryAttachment) {
    auto stores = testsupport::FixtureStores();
    ASSERT_FALSE(stores.empty());
    const auto size = [](const std::string& name) { return fs::file_size(Fixture(name)); };
    const std::string largest = *std::max_element(
        stores.begin(), stores.end(), [&](const auto& a, const auto& b) { return size(a) < size(b); });

    testsupport::TempFolder copies;
    testsupport::TempFolder saved;
    const std::string store = Copy(largest, copies);
    const auto first = walkrun::RunWalker({"--save", saved.NativePath(), store});
    ASSERT_EQ(first.exitStatus, 0) << largest;
    ASSERT_TRUE(first.summarySeen);
    std::size_t messages = 0;
    for (const auto& [path, folder] : first.folders) {
        EXPECT_EQ(folder.rowsListed, folder.messages.size()) << path;
        messages += folder.messages.size();
    }
    EXPECT_GT(messages, 0u);
    EXPECT_EQ(FilesBelow(saved.NativePath()), first.attachments);

    const auto second = walkrun::RunWalker({store});
    ASSERT_EQ(second.exitStatus, 0);
    EXPECT_EQ(WithoutSummary(second.output), WithoutSummary(first.output));
}

// A store whose blocks need the block decoder, walked when no decoder can be started: the walk
// fails with the library's error text instead of listing the store as if it were empty.
TEST(StoreWalk, AMissingBlockDecoderIsAnErrorNotAnEmptyStore) {
    testsupport::TempFolder copies;
    testsupport::TempFolder noProgram;
    testsupport::TempFolder runtime;
    const std::string store = Copy("pst2john-2003_high-encryption_quickquick.pst", copies);
    const char* oldFolder = std::getenv("QUINTARO_DECODER_FOLDER");
    const std::string savedFolder = oldFolder ? oldFolder : "";
    ::setenv("QUINTARO_DECODER_FOLDER", noProgram.NativePath().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.NativePath().c_str(), 1);
    const auto result = walkrun::RunWalker({store});
    ::unsetenv("XDG_RUNTIME_DIR");
    if (oldFolder)
        ::setenv("QUINTARO_DECODER_FOLDER", savedFolder.c_str(), 1);
    else
        ::unsetenv("QUINTARO_DECODER_FOLDER");
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_FALSE(result.summarySeen);
}

// Folders whose names clean alike ("a/b" and "a_b", two named "Twin", names that clean to
// nothing) share one save folder: every message saved still gets a file of its own there, and a
// file the user had there stays as it was.
TEST(StoreWalk, SavedFilesOfFoldersWhoseNamesCleanAlikeNeverReplaceEachOther) {
    testsupport::TempFolder folder;
    const std::wstring store = folder.Path() + L"/twins.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(
        store, {pst::StoreKind::Unicode, pst::BlockEncoding::None, L"Twins", {}}, error);
    ASSERT_TRUE(writer) << error;
    std::size_t messages = 0;
    for (const wchar_t* name : {L"a/b", L"a_b", L"Twin", L"Twin", L"*?", L"::"}) {
        const std::uint32_t nid = writer->AddFolder(writer->RootFolder(), name, L"IPF.Note");
        for (int i = 0; i < 2; ++i, ++messages) {
            mail::MailMessage message;
            message.properties.SetUnicode(mail::pid::kSubject,
                                          std::wstring(name) + L" " + std::to_wstring(i));
            ASSERT_TRUE(writer->AddMessage(nid, message, error)) << error;
        }
    }
    ASSERT_TRUE(writer->Close(error)) << error;

    const fs::path saved = fs::path(folder.NativePath()) / "saved";
    const fs::path own = saved / "Personal Folders" / "Twin" / "00001.msg";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "mine";
    // The save folder as typed, with a "." level that means the folder it is in.
    const std::string typed = folder.NativePath() + "/./saved";
    const auto walked = walkrun::RunWalker({"--save-as", "0", typed, platform::Utf8FromWide(store)});
    ASSERT_EQ(walked.exitStatus, 0) << walked.output;

    std::set<std::string> written;
    std::istringstream lines(walked.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E\t")) << line;
        if (line.starts_with("W\t")) written.insert(line.substr(2));
    }
    EXPECT_EQ(written.size(), messages);
    EXPECT_EQ(written.count(own.string()), 0u);
    EXPECT_EQ(FilesBelow(saved), messages + 1);
    std::string text;
    ASSERT_TRUE(testsupport::ReadTextFile(own.string(), text));
    EXPECT_TRUE(text == "mine") << "the user's file was replaced";
}

// The work folders of walks in the folder (the block decoder's runtime folder may be there too).
std::size_t WorkFolders(const testsupport::TempFolder& tmp) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(tmp.NativePath())) {
        count += entry.path().filename().string().starts_with("quintaro-work-") ? 1 : 0;
    }
    return count;
}

// A walker killed in the middle of a walk leaves its work folder; the next run removes it, and a
// run that ends by itself leaves nothing.
TEST(StoreWalk, AKilledWalkersWorkFolderGoesWithTheNextRun) {
    testsupport::TempFolder copies;
    testsupport::TempFolder tmp;
    const std::string large = Copy("pstextractor-enron.pst", copies);
    const std::string small = Copy("hiraoka-simple.pst", copies);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.NativePath().c_str(), 1);
    bool leftSomething = false;
    for (int attempt = 0; attempt < 20 && !leftSomething; ++attempt) {
        const pid_t walker = ::fork();
        if (walker == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::execl(walkrun::WalkerPath(), walkrun::WalkerPath(), large.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Killed once it has made its work folder.
        for (int wait = 0; wait < 400 && WorkFolders(tmp) == 0; ++wait) ::usleep(5000);
        ::usleep(static_cast<useconds_t>(20000 + 10000 * attempt));
        ::kill(walker, SIGKILL);
        ::waitpid(walker, nullptr, 0);
        leftSomething = WorkFolders(tmp) > 0;
    }
    EXPECT_TRUE(leftSomething);
    EXPECT_EQ(walkrun::RunWalker({small}).exitStatus, 0);
    EXPECT_EQ(WorkFolders(tmp), 0u);
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

#if defined(QUINTARO_TEST_HOOKS)
// The library's sends go on running library code on the walker's window thread after they were
// answered. Held there on purpose, that thread must still be joined before the library is
// unloaded: a walker that unloads first crashes on every store.
TEST(StoreWalk, UnloadsTheLibraryOnlyAfterItsWindowThreadsEnded) {
    testsupport::TempFolder copies;
    const std::string store = Copy("gopst-32-bit.pst", copies);
    const auto plain = walkrun::RunWalker({store});
    ASSERT_EQ(plain.exitStatus, 0);
    ::setenv("QUINTARO_TEST_DELAY_AFTER_ANSWER_MS", "40", 1);
    const auto held = walkrun::RunWalker({store});
    ::unsetenv("QUINTARO_TEST_DELAY_AFTER_ANSWER_MS");
    EXPECT_EQ(held.exitStatus, 0);
    EXPECT_TRUE(held.summarySeen);
    EXPECT_EQ(WithoutSummary(held.output), WithoutSummary(plain.output));
}
#endif

}  // namespace
