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
#include "app/model/RunOutputBudget.h"
#include "bench/WalkFormat.h"
#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"
#include "tests/sweep/StoreMutation.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
    return platform::Utf8FromWide(testsupport::FixturePath(name));
}

// A private copy of the fixture (stores are opened with an exclusive lock, and tests run side by side).
std::string Copy(const std::string& name, const testsupport::TempFolder& folder) {
    return platform::Utf8FromWide(testsupport::CopyFixture(name, folder));
}

// Everything but the summary line, whose counts of bytes and seconds vary between runs, and the
// count of saved attachments before it.
std::string WithoutSummary(const std::string& output) {
    std::size_t summary = output.rfind("\nA\t");
    if (summary == std::string::npos) summary = output.rfind("\nS\t");
    return summary == std::string::npos ? output : output.substr(0, summary + 1);
}

// The output lines of a kind ("E", "A", ...), each split into its fields.
std::vector<std::vector<std::string>> LinesOf(const walkrun::Result& result, const std::string& kind) {
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < result.output.size()) {
        std::size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        auto fields = storewalk::SplitFields(result.output.substr(start, end - start));
        if (!fields.empty() && fields[0] == kind) lines.push_back(std::move(fields));
        start = end + 1;
    }
    return lines;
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
    const auto counts = LinesOf(first, "A");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0][2], "0");

    const auto second = walkrun::RunWalker({store});
    ASSERT_EQ(second.exitStatus, 0);
    EXPECT_EQ(WithoutSummary(second.output), WithoutSummary(first.output));
}

// Files whose writes the system cuts short (a file size limit, as a full disk or a full temporary
// folder would): an attachment that could not be saved whole is said and counted, a message
// re-created without it is not saved, and no cut file is left as if it were whole. The inbox's
// first message holds "Sunset.jpg" (71,189 bytes), its second "image001.png".
TEST(StoreWalk, WritesCutShortAreFailuresWithTheirReasonAndLeaveNoCutFile) {
    testsupport::TempFolder copies;
    testsupport::TempFolder saved;
    const std::string store = Copy("asposenet-Outlook-3MB.pst", copies);
    constexpr std::uint64_t kLimit = 65536;

    const auto attachments = walkrun::RunWalkerWithFileLimit({"--save", saved.NativePath(), store}, kLimit);
    ASSERT_EQ(attachments.exitStatus, 6);  // items were not saved
    const auto notSaved = LinesOf(attachments, "E");
    ASSERT_EQ(notSaved.size(), 4u);
    EXPECT_EQ(storewalk::UnescapeField(notSaved[0][2]),
              "The attachment \"Sunset.jpg\" could not be saved whole: File too large");
    const auto counts = LinesOf(attachments, "A");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0][2], "4");
    for (const auto& entry : fs::recursive_directory_iterator(saved.NativePath())) {
        EXPECT_NE(entry.path().filename(), "Sunset.jpg");
        EXPECT_NE(entry.path().filename(), "image001.png");
    }

    testsupport::TempFolder messages;
    const auto saveAs =
        walkrun::RunWalkerWithFileLimit({"--save-as", "0", messages.NativePath(), store}, kLimit);
    ASSERT_EQ(saveAs.exitStatus, 6);
    bool sunsetSaid = false;
    for (const auto& line : LinesOf(saveAs, "E")) {
        const std::string path = storewalk::UnescapeField(line[1]);
        EXPECT_FALSE(fs::exists(path)) << path;
        if (path.ends_with("/Inbox/00001.msg")) {
            sunsetSaid = true;
            EXPECT_NE(storewalk::UnescapeField(line[2]).find(
                          "\"Sunset.jpg\" could not be saved whole: File too large"),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(sunsetSaid);
}

// A store of `messages` messages that all read the first one's properties and its one attachment
// of `attachmentBytes` bytes: written whole, then every message node pointed at the first's data
// block and subnode tree (as a crafted or damaged file may do).
std::string WriteAliasedStore(const testsupport::TempFolder& folder, int messages,
                              std::size_t attachmentBytes) {
    const std::wstring path = folder.Path() + L"/aliased.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(
        path, {pst::StoreKind::Unicode, pst::BlockEncoding::None, L"Aliased", {}, {}}, error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return {};
    const std::uint32_t target = writer->AddFolder(writer->RootFolder(), L"Shared", L"IPF.Note");
    for (int i = 0; i < messages; ++i) {
        mail::MailMessage message;
        message.properties.SetUnicode(mail::pid::kSubject, L"Shared " + std::to_wstring(i));
        if (i == 0) {
            mail::MailAttachment attachment;
            attachment.properties.SetLong(mail::pid::kAttachMethod, 1);
            attachment.properties.SetUnicode(mail::pid::kAttachLongFileName, L"shared.bin");
            mail::Bytes data(attachmentBytes);
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<std::uint8_t>(b * 131 + b / 251);
            attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, std::move(data));
            message.attachments.push_back(std::move(attachment));
        }
        EXPECT_TRUE(writer->AddMessage(target, message, error)) << error;
    }
    EXPECT_TRUE(writer->Close(error)) << error;
    std::vector<std::uint8_t> image = testsupport::ReadFileBytes(path);
    const auto nodes = sweep::MessageNodes(image);
    EXPECT_EQ(nodes.size(), static_cast<std::size_t>(messages));
    if (nodes.empty()) return {};
    EXPECT_EQ(sweep::AliasMessageNodes(image, *std::min_element(nodes.begin(), nodes.end())),
              static_cast<std::size_t>(messages - 1));
    std::ofstream(platform::Utf8FromWide(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return platform::Utf8FromWide(path);
}

std::uint64_t BytesBelow(const std::string& folder) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    return bytes;
}

// A store whose 260 messages share one message's 512 KiB attachment would give out 260 copies of
// it (quadratic in the store's size); a run reads at most a multiple of what the store can hold,
// and the messages past that are not read, said and counted as failed.
TEST(StoreWalk, ARunReadsNoMoreThanTheStoreCanHoldWhenItsMessagesShareTheirData) {
    testsupport::TempFolder copies;
    constexpr int kMessages = 260;
    constexpr std::size_t kAttachment = 512 * 1024;
    const std::string store = WriteAliasedStore(copies, kMessages, kAttachment);
    ASSERT_FALSE(store.empty());
    const std::uint64_t storeBytes = fs::file_size(store);
    const std::uint64_t allowed = CRunOutputBudget(storeBytes, false).Allowance();
    ASSERT_LT(allowed, kMessages * kAttachment / 2);  // the shared copies would pass it twice

    testsupport::TempFolder saved;
    const auto walk = walkrun::RunWalker({"--save", saved.NativePath(), store});
    ASSERT_EQ(walk.exitStatus, 6);  // messages were not read
    const auto notRead = LinesOf(walk, "B");
    ASSERT_EQ(notRead.size(), 1u);
    const std::size_t skipped = std::stoul(notRead[0][1]);
    EXPECT_GT(skipped, kMessages / 4u);
    const auto lines = LinesOf(walk, "X");
    ASSERT_EQ(lines.size(), skipped);
    EXPECT_NE(lines[0][3].find("repeats itself"), std::string::npos);
    // What was written stays within the allowance and one attachment more.
    EXPECT_LT(BytesBelow(saved.NativePath()), allowed + kAttachment);
}

// A legitimate store may share blocks too: this one's 294 messages are copies that keep one set of
// blocks, and read about 33 times the store's size. Every message is read.
TEST(StoreWalk, AStoreOfCopiesSharingTheirBlocksIsReadWhole) {
    testsupport::TempFolder copies;
    testsupport::TempFolder saved;
    const auto walk =
        walkrun::RunWalker({"--save", saved.NativePath(), Copy("pst2john-97_outlook_pass12345.pst", copies)});
    ASSERT_EQ(walk.exitStatus, 0);
    EXPECT_TRUE(LinesOf(walk, "B").empty());
    EXPECT_TRUE(LinesOf(walk, "X").empty());
    EXPECT_EQ(LinesOf(walk, "M").size(), 294u);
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
        store, {pst::StoreKind::Unicode, pst::BlockEncoding::None, L"Twins", {}, {}}, error);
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

// The work folders whose owner mark is written.
std::size_t MarkedWorkFolders(const testsupport::TempFolder& tmp) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tmp.NativePath(), error)) {
        if (!entry.path().filename().string().starts_with("quintaro-work-")) continue;
        const fs::path mark = entry.path() / ".quintaro-owner";
        count += fs::exists(mark, error) && fs::file_size(mark, error) > 0 && !error ? 1 : 0;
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
        // Killed as soon as its work folder holds the owner mark: the walk of this store takes
        // tens of milliseconds, so a kill that waits longer may come after the walker removed it.
        for (int wait = 0; wait < 2000 && MarkedWorkFolders(tmp) == 0; ++wait) ::usleep(1000);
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
