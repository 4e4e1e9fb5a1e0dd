// Adding to a store made by the mail client, cut off at every kind of point: a child process adds
// a folder and messages with a commit after each and is ended right before one of its file
// writes, resizes or syncs, the points spread over the whole run. Wherever it stops, the store
// passes our checker, our walker lists the store's own folders and messages and every message
// whose commit had finished, and the store can be added to again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/pst/DiskFile.h"
#include "MailDll/pst/StoreWriter.h"
#include "bench/pstcheck/PstChecker.h"
#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kTargets[] = {"hiraoka-threeItems.pst", "pstsdk-sample2.pst"};
constexpr const char* kFiles[] = {"msgperl-plain_unsent.msg", "poi-attachment_test_msg.msg",
                                  "msgperl-plain_jpeg_attached.msg", "poi-lots-of-recipients.msg"};
constexpr char kFolderPath[] = "Personal Folders/Appended";
// Points a target's run is cut at, spread evenly over its file operations (fewer in the
// sanitizer build, where each run takes many times as long).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPointsPerTarget = 15;
#else
constexpr int kPointsPerTarget = 120;
#endif
// Of those, every how many is added to again afterwards.
constexpr int kPointsPerReopen = 10;

int g_operationsLeft = -1;
int g_operations = 0;

void CountOperation() {
    ++g_operations;
    if (g_operationsLeft >= 0 && g_operationsLeft-- == 0) ::_exit(0);
}

mail::MailMessage ReadMessage(const char* file) {
    mail::MailMessage message;
    std::wstring error;
    msg::ReadMsgFile(testsupport::FixturePath(std::string("items/") + file), message, error);
    return message;
}

void Tell(int pipe, const std::string& line) { (void)!::write(pipe, line.data(), line.size()); }

// In the child: the folder, then the messages, each followed by a commit and a line to the parent
// once the commit returned; a run to its end tells how many file operations it made.
[[noreturn]] void AppendInChild(const std::wstring& path, int stopBefore, int pipe) {
    std::vector<mail::MailMessage> messages;
    for (const char* file : kFiles) messages.push_back(ReadMessage(file));
    g_operationsLeft = stopBefore;
    pst::SetDiskFileHookForTests(&CountOperation);
    std::string error;
    auto writer = pst::StoreWriter::Open(path, error);
    if (!writer) ::_exit(2);
    try {
        const std::uint32_t folder = writer->AddFolder(writer->RootFolder(), L"Appended", L"IPF.Note");
        if (!writer->Commit(error)) ::_exit(3);
        Tell(pipe, "folder\n");
        for (const auto& message : messages) {
            if (!writer->AddMessage(folder, message, error) || !writer->Commit(error)) ::_exit(3);
            Tell(pipe, "message\n");
        }
        if (!writer->Close(error)) ::_exit(3);
    } catch (...) {
        ::_exit(4);
    }
    Tell(pipe, "operations " + std::to_string(g_operations) + "\n");
    ::_exit(0);
}

struct ChildRun {
    bool folderCommitted = false;
    std::size_t messagesCommitted = 0;
    int operations = -1;  // known when the child ran to its end
    int exitCode = -1;
};

ChildRun RunChild(const std::wstring& path, int stopBefore) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        AppendInChild(path, stopBefore, fds[1]);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(said);
    for (std::string word; lines >> word;) {
        if (word == "folder") run.folderCommitted = true;
        if (word == "message") ++run.messagesCommitted;
        if (word == "operations") lines >> run.operations;
    }
    return run;
}

std::vector<std::string> Subjects(const walkrun::Folder& folder) {
    std::vector<std::string> subjects;
    for (const auto& message : folder.messages) subjects.push_back(message.subject);
    return subjects;
}

TEST(AppendKill, EveryCutLeavesTheStoreAsLastCommitted) {
    std::vector<std::string> allSubjects;
    for (const char* file : kFiles)
        allSubjects.push_back(
            platform::Utf8FromWide(ReadMessage(file).properties.GetText(mail::pid::kSubject)));
    for (const char* target : kTargets) {
        SCOPED_TRACE(target);
        testsupport::TempFolder folder;
        const auto original = walkrun::RunWalker({platform::Utf8FromWide(testsupport::FixturePath(target))});
        ASSERT_EQ(original.exitStatus, 0);
        const ChildRun whole = RunChild(testsupport::CopyFixture(target, folder), -1);
        ASSERT_EQ(whole.exitCode, 0);
        ASSERT_EQ(whole.messagesCommitted, std::size(kFiles));
        ASSERT_GT(whole.operations, 0);

        const int points = std::min(whole.operations, kPointsPerTarget);
        for (int point = 0; point < points; ++point) {
            const int stopBefore = static_cast<int>(std::int64_t{point} * whole.operations / points);
            SCOPED_TRACE("cut before operation " + std::to_string(stopBefore));
            testsupport::TempFolder cut;
            const std::wstring path = testsupport::CopyFixture(target, cut);
            const ChildRun run = RunChild(path, stopBefore);
            ASSERT_EQ(run.exitCode, 0);

            const pstcheck::Report report = pstcheck::CheckStore(path);
            ASSERT_TRUE(report.opened);
            for (const auto& finding : report.findings)
                ADD_FAILURE() << finding.where << ": " << finding.what;

            const auto walked = walkrun::RunWalker({platform::Utf8FromWide(path)});
            ASSERT_EQ(walked.exitStatus, 0) << walked.output;
            for (const auto& [folderPath, listed] : original.folders) {
                const auto found = walked.folders.find(folderPath);
                ASSERT_NE(found, walked.folders.end()) << folderPath;
                EXPECT_EQ(Subjects(found->second), Subjects(listed)) << folderPath;
            }
            // A cut after a commit was written but before the child said so shows one more.
            const auto appended = walked.folders.find(kFolderPath);
            if (appended == walked.folders.end()) {
                EXPECT_FALSE(run.folderCommitted);
                continue;
            }
            const auto subjects = Subjects(appended->second);
            EXPECT_TRUE(subjects.size() == run.messagesCommitted ||
                        subjects.size() == run.messagesCommitted + 1);
            ASSERT_LE(subjects.size(), allSubjects.size());
            EXPECT_EQ(subjects,
                      std::vector<std::string>(allSubjects.begin(), allSubjects.begin() + subjects.size()));
        }
        // Every so often the cut store takes more: opened again (its maps rebuilt), a message added.
        for (int point = 0; point < points; point += kPointsPerReopen) {
            const int stopBefore = static_cast<int>(std::int64_t{point} * whole.operations / points);
            SCOPED_TRACE("added to after a cut before operation " + std::to_string(stopBefore));
            testsupport::TempFolder cut;
            const std::wstring path = testsupport::CopyFixture(target, cut);
            ASSERT_EQ(RunChild(path, stopBefore).exitCode, 0);
            std::string error;
            auto writer = pst::StoreWriter::Open(path, error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->AddMessage(writer->RootFolder(), ReadMessage(kFiles[0]), error)) << error;
            ASSERT_TRUE(writer->Close(error)) << error;
            const pstcheck::Report report = pstcheck::CheckStore(path);
            for (const auto& finding : report.findings)
                ADD_FAILURE() << finding.where << ": " << finding.what;
            const auto walked = walkrun::RunWalker({platform::Utf8FromWide(path)});
            const auto top = walked.folders.find("Personal Folders");
            ASSERT_NE(top, walked.folders.end()) << walked.output;
            EXPECT_EQ(top->second.messages.size(),
                      original.folders.at("Personal Folders").messages.size() + 1);
        }
    }
}

}  // namespace
