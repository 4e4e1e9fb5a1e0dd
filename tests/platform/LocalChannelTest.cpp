#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/CopyData.h"
#include "platform/LocalEndpoint.h"
#include "platform/NamedMutex.h"
#include "platform/ProgramStart.h"
#include "platform/RuntimeFolder.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Transfer = platform::LocalSocket::Transfer;

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::wstring& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        ::setenv(name, platform::Utf8FromWide(value).c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_hadOld) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

platform::LocalSocket AcceptWithin(platform::LocalEndpointServer& server, std::chrono::milliseconds wait,
                                   bool& refused) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        platform::LocalSocket peer = server.Accept(refused);
        if (peer.IsOpen() || refused || std::chrono::steady_clock::now() > deadline) return peer;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(LocalChannel, RequestIsAnsweredAndBadFramesFail) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/endpoint";
    platform::LocalEndpointServer server;
    ASSERT_TRUE(server.Listen(path));

    platform::LocalSocket client = platform::ConnectToEndpoint(path);
    ASSERT_TRUE(client.IsOpen());
    bool refused = false;
    platform::LocalSocket peer = AcceptWithin(server, 2s, refused);
    ASSERT_TRUE(peer.IsOpen());

    std::thread answering([&peer] {
        platform::CopyDataFrame request;
        if (platform::ReadCopyDataFrame(peer, request, 2s) != Transfer::Complete) return;
        request.value += 1;
        request.payload.push_back(0xEE);
        platform::WriteCopyDataFrame(peer, request, 2s);
    });
    platform::CopyDataFrame answer;
    EXPECT_EQ(platform::SendCopyData(client, {0x523, {1, 2, 3}}, answer, 2s), Transfer::Complete);
    answering.join();
    EXPECT_EQ(answer.value, 0x524u);
    EXPECT_EQ(answer.payload, (std::vector<std::uint8_t>{1, 2, 3, 0xEE}));

    // A frame announcing more than the largest payload is refused before anything is allocated.
    const std::uint8_t oversized[8] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(client.SendAll(oversized, sizeof oversized, 1s), Transfer::Complete);
    platform::CopyDataFrame frame;
    EXPECT_EQ(platform::ReadCopyDataFrame(peer, frame, 1s), Transfer::Failed);

    // A frame cut short stalls for no longer than the timeout.
    const std::uint8_t partial[5] = {1, 0, 0, 0, 4};
    ASSERT_EQ(client.SendAll(partial, sizeof partial, 1s), Transfer::Complete);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::ReadCopyDataFrame(peer, frame, 200ms), Transfer::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // The other side going away is told apart from a failure.
    client.Close();
    platform::LocalSocket drained = std::move(peer);
    std::uint8_t rest[3];
    drained.ReceiveAll(rest, sizeof rest, 200ms);
    EXPECT_TRUE(drained.PeerHasClosed());
    EXPECT_EQ(drained.SendAll(rest, 1, 200ms), Transfer::PeerGone);

    server.Close();
    EXPECT_FALSE(platform::ConnectToEndpoint(path).IsOpen());
}

TEST(LocalChannel, ListenReplacesOnlyAStaleSocket) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/endpoint";
    {
        platform::LocalEndpointServer first;
        ASSERT_TRUE(first.Listen(path));
        platform::LocalEndpointServer second;
        EXPECT_TRUE(second.Listen(path));  // a crashed server's socket file is replaced
        EXPECT_TRUE(platform::ConnectToEndpoint(path).IsOpen());
    }
    const std::wstring plain = folder.WriteFile(L"plain", {1});
    platform::LocalEndpointServer server;
    EXPECT_FALSE(server.Listen(plain));
    EXPECT_EQ(testsupport::ReadFileBytes(plain), std::vector<std::uint8_t>{1});
    EXPECT_FALSE(server.Listen(folder.Path() + L"/" + std::wstring(120, L'x')));
}

// Both sides refuse a peer that runs as another user. Needs root to act as a second user.
TEST(LocalChannel, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    testsupport::TempFolder folder;
    ASSERT_EQ(::chmod(folder.NativePath().c_str(), 0777), 0);
    const std::wstring ours = folder.Path() + L"/ours";
    const std::wstring theirs = folder.Path() + L"/theirs";
    platform::LocalEndpointServer server;
    ASSERT_TRUE(server.Listen(ours));
    ASSERT_EQ(::chmod(platform::Utf8FromWide(ours).c_str(), 0666), 0);  // leave only the credential check

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(10);
        platform::LocalSocket connection = platform::ConnectToEndpoint(ours);  // the kernel accepts it
        platform::LocalEndpointServer other;
        if (!other.Listen(theirs)) ::_exit(11);
        ::chmod(platform::Utf8FromWide(theirs).c_str(), 0666);
        bool otherRefused = false;
        AcceptWithin(other, 3s, otherRefused);  // until the parent has tried
        ::_exit(0);
    }
    bool refused = false;
    platform::LocalSocket peer = AcceptWithin(server, 3s, refused);
    EXPECT_FALSE(peer.IsOpen());
    EXPECT_TRUE(refused);

    bool connected = false;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        if (::lstat(platform::Utf8FromWide(theirs).c_str(), &st) == 0 && (st.st_mode & 0666) == 0666) {
            connected = platform::ConnectToEndpoint(theirs).IsOpen();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(connected);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NamedMutex, SecondHolderSeesItHeldUntilClosed) {
    testsupport::TempFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.Path());
    platform::NamedMutex first;
    ASSERT_TRUE(first.Create(L"TEST-MUTEX-1"));
    EXPECT_EQ(first.LastError(), 0u);

    platform::NamedMutex second;
    ASSERT_TRUE(second.Create(L"TEST-MUTEX-1"));
    EXPECT_EQ(second.LastError(), platform::kErrorAlreadyExists);

    platform::NamedMutex other;
    ASSERT_TRUE(other.Create(L"TEST-MUTEX-2"));
    EXPECT_EQ(other.LastError(), 0u);

    first.Close();
    platform::NamedMutex third;
    ASSERT_TRUE(third.Create(L"TEST-MUTEX-1"));
    EXPECT_EQ(third.LastError(), 0u);

    for (const wchar_t* bad : {L"", L"../escape", L".hidden", L"a/b"}) {
        platform::NamedMutex refused;
        EXPECT_FALSE(refused.Create(bad)) << platform::Utf8FromWide(bad);
        EXPECT_NE(refused.LastError(), platform::kErrorAlreadyExists);
    }
}

TEST(RuntimeFolder, IsPrivateAndNeverAFolderOthersCanReach) {
    testsupport::TempFolder runtimeBase;
    testsupport::TempFolder tempBase;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtimeBase.Path());
    ScopedEnvironment temp("TMPDIR", tempBase.Path());

    const std::wstring folder = platform::PrivateRuntimeFolder();
    EXPECT_EQ(folder, runtimeBase.Path() + L"/quintaro");
    struct stat st {};
    ASSERT_EQ(::lstat(platform::Utf8FromWide(folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others can enter is not used; the folder under the temporary folder is.
    ASSERT_EQ(::chmod(platform::Utf8FromWide(folder).c_str(), 0755), 0);
    const std::wstring fallback = platform::PrivateRuntimeFolder();
    EXPECT_EQ(fallback, tempBase.Path() + L"/quintaro-" + std::to_wstring(::geteuid()));

    // A link planted where the folder belongs is not followed.
    ASSERT_EQ(::rmdir(platform::Utf8FromWide(fallback).c_str()), 0);
    ASSERT_EQ(::symlink(runtimeBase.NativePath().c_str(), platform::Utf8FromWide(fallback).c_str()), 0);
    EXPECT_EQ(platform::PrivateRuntimeFolder(), L"");
}

TEST(ProgramStart, ReportsAMissingProgramAtOnceAndCollectsTheExitCode) {
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::StartDetachedProgram(L"/nonexistent/quintaro/program", {}, {}, error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    const int pid = platform::StartDetachedProgram(L"/bin/sh", {L"-c", L"exit 7"}, {}, error);
    ASSERT_GT(pid, 0);
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitForProgramEnd(pid, 5s, exitCode));
    EXPECT_EQ(exitCode, 7);
    EXPECT_FALSE(platform::ProgramHasEnded(pid, exitCode));  // collected once only
}

// The program works from the root folder with only the environment it was given, whatever the
// starter's own folder and environment are.
TEST(ProgramStart, GivesTheRootFolderAndOnlyTheGivenEnvironment) {
    testsupport::TempFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.NativePath());
    ScopedEnvironment temp("TMPDIR", folder.Path());
    int error = 0;
    const int pid = platform::StartDetachedProgram(
        L"/bin/sh", {L"-c", L"[ \"$(pwd -P)\" = / ] && [ \"$ONLY\" = given ] && [ -z \"${TMPDIR+x}\" ]"},
        {L"ONLY=given"}, error);
    std::filesystem::current_path(before);
    ASSERT_GT(pid, 0);
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitForProgramEnd(pid, 5s, exitCode));
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
