// Attached messages carried whole through the store walker, checked by readers that are not ours:
// the message file and the Internet message it saves hold each attached message inside the one
// holding it (olefile and Python's email package), and the PST file it exports holds them as
// pffexport reads them from the source store. (rubymsg-msgInMsg.pst, whose message is the inner
// one of the first store here, is read in the parser library's own test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"
#include "platform/Text.h"
#include "tests/bench/PeerExport.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/SelfHoldingStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    const char* store;
    // Per message, the file's own first and each attached message after the one holding it:
    // depth, subject, recipients and attached files ("name:size"), as attached_messages.py prints.
    const char* messages;
};

const Fixture kFixtures[] = {
    {"hiraoka-msgInMsgInMsg.pst",
     "0\tI have sub attachments!\t0\tblue.png:134\n"
     "1\tI have attachments!\t0\tgreen.png:134\n"
     "2\tMicrosoft Outlook \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 "
     "\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xBB\xE3\x83\xBC"
     "\xE3\x82\xB8\t1\t\n"},
    {"pstsdk-submessage.pst",
     "0\tThis is a message which has an embedded message attached\t1\t\n"
     "1\tThis is an embedded message\t1\t\n"},
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What attached_messages.py prints for the file; a failure when it does not end well.
std::string MessagesInFile(const fs::path& file) {
    const std::string command =
        "/usr/bin/python3 " + Quote(QUINTARO_ATTACHED_MESSAGES_SCRIPT) + " " + Quote(file.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << command << " (status 256: olefile is not installed)";
    return text;
}

// The one file below the folder.
fs::path OnlyFileBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
}

TEST(AttachedMessages, SavedMessageFilesHoldThemInsideEachOther) {
    struct Format {
        const char* code;
        const char* name;
    };
    for (const Fixture& fixture : kFixtures) {
        for (const Format format : {Format{"0", "message file"}, Format{"2", "Internet message"}}) {
            SCOPED_TRACE(std::string(fixture.store) + " as " + format.name);
            testsupport::TempFolder work;
            const std::string store = platform::Utf8FromWide(testsupport::CopyFixture(fixture.store, work));
            const walkrun::Result walk =
                walkrun::RunWalker({"--save-as", format.code, work.NativePath() + "/saved", store});
            ASSERT_EQ(walk.exitStatus, 0) << walk.output;
            EXPECT_EQ(MessagesInFile(OnlyFileBelow(work.NativePath() + "/saved")), fixture.messages);
        }
    }
}

// A store whose attached message holds itself is saved to the mail library's depth of attached
// messages: the walk ends, and the file holds that many levels inside the message.
TEST(AttachedMessages, AMessageThatHoldsItselfIsSavedToABoundedDepth) {
    testsupport::TempFolder work;
    const std::string store = platform::Utf8FromWide(testsupport::SelfHoldingStore(work));
    const walkrun::Result walk = walkrun::RunWalker({"--save-as", "0", work.NativePath() + "/saved", store});
    ASSERT_EQ(walk.exitStatus, 0) << walk.output;
    const std::string messages = MessagesInFile(OnlyFileBelow(work.NativePath() + "/saved"));
    std::string expected = "0\tI have sub attachments!\t0\tblue.png:134\n";
    for (int depth = 1; depth < mail::kMaxEmbeddingDepth; ++depth)
        expected += std::to_string(depth) + "\tI have attachments!\t0\tgreen.png:134\n";
    // The deepest level read: the message it holds in its turn is left as a file of no data.
    EXPECT_TRUE(messages.starts_with(expected)) << messages;
    EXPECT_NE(messages.find(std::to_string(mail::kMaxEmbeddingDepth) + "\tI have attachments!\t0\t"),
              std::string::npos)
        << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), mail::kMaxEmbeddingDepth + 1);
}

// One message as pffexport writes it out: its subject and recipients, and the files attached.
struct PeerLevel {
    std::string subject;
    std::string recipients;
    std::map<std::string, std::vector<std::uint8_t>> files;
    bool operator==(const PeerLevel&) const = default;
};

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The attached messages below an item pffexport wrote, by their path below it, at every level.
void AttachedLevels(const fs::path& item, const fs::path& below, std::map<std::string, PeerLevel>& levels) {
    std::error_code ec;
    for (const auto& attachment : fs::directory_iterator(item / "Attachments", ec)) {
        if (!attachment.is_directory()) continue;
        for (const auto& message : fs::directory_iterator(attachment.path(), ec)) {
            const fs::path path = below / attachment.path().filename() / message.path().filename();
            PeerLevel& level = levels[path.string()];
            const std::string headers = ReadText(message.path() / "OutlookHeaders.txt");
            const std::size_t at = headers.find("\nSubject:");
            if (at != std::string::npos) level.subject = headers.substr(at, headers.find('\n', at + 1) - at);
            level.recipients = ReadText(message.path() / "Recipients.txt");
            for (const auto& file : fs::directory_iterator(message.path() / "Attachments", ec))
                if (file.is_regular_file())
                    level.files[file.path().filename().string()] =
                        testsupport::ReadFileBytes(platform::WideFromUtf8(file.path().string()));
            AttachedLevels(message.path(), path, levels);
        }
    }
}

// The attached messages of every message pffexport read from the store, by message number.
std::map<std::string, PeerLevel> PeerAttachedMessages(const std::string& store, const fs::path& out) {
    std::map<std::string, PeerLevel> levels;
    fs::create_directories(out);
    const peer::Export exported = peer::RunPffexport(store, out);
    EXPECT_TRUE(exported.ran) << store;
    for (const auto& [path, folder] : exported.folders)
        for (const auto& item : folder.items)
            AttachedLevels(item.directory, item.directory.filename(), levels);
    return levels;
}

TEST(AttachedMessages, ExportedPstHoldsThemAsTheSourceDoes) {
    if (!peer::PffexportAvailable()) GTEST_SKIP() << "pffexport is not installed";
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.store);
        testsupport::TempFolder work;
        const std::string source = platform::Utf8FromWide(testsupport::CopyFixture(fixture.store, work));
        const std::string target = work.NativePath() + "/written.pst";
        const walkrun::Result exported = walkrun::RunWalker({"--export-pst", target, source});
        ASSERT_EQ(exported.exitStatus, 0) << exported.output;
        const auto expected = PeerAttachedMessages(source, work.NativePath() + "/source");
        const auto written = PeerAttachedMessages(target, work.NativePath() + "/written");
        std::size_t levels = 0;
        for (const char* line = fixture.messages; (line = std::strchr(line, '\n')) != nullptr; ++line)
            ++levels;
        EXPECT_EQ(expected.size(), levels - 1);
        EXPECT_EQ(written.size(), expected.size());
        for (const auto& [path, level] : expected) {
            SCOPED_TRACE(path);
            const auto found = written.find(path);
            ASSERT_NE(found, written.end());
            EXPECT_FALSE(level.subject.empty());
            EXPECT_EQ(found->second.subject, level.subject);
            EXPECT_EQ(found->second.recipients, level.recipients);
            EXPECT_EQ(found->second.files, level.files);
        }
    }
}

}  // namespace
