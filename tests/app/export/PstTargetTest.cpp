// The PST target over a stub session (which log-on it asks for) and over the mail objects' own
// session writing real PST files (the root folder mapping, the switch to a second file, paths
// where no file can be made).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MailDll/objects/MailObjects.h"
#include "app/export/PstTarget.h"
#include "bench/pstcheck/PstChecker.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

namespace id = maildispatch;
using platform::InvokeKind;
using platform::Variant;

const std::wstring kToken = kFolderPathSeparator;

// What the stub sessions were asked.
struct StubRecord {
    std::wstring version;  // the version text the sessions report
    int sessionsMade = 0;
    int logoffs = 0;
    struct Logon {
        std::int32_t format;
        std::wstring displayName, password;
        std::int32_t encoding;
        int logoffsBefore;
    };
    std::vector<Logon> logons;
};
StubRecord g_stub;

// A session of the mail objects that reports the stub's version and answers a PST log-on with a
// store in memory, recording its arguments.
class StubSession final : public platform::Dispatch {
public:
    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (operation == id::kSessionOutlookVersion && kind == InvokeKind::PropertyGet) return g_stub.version;
        if (operation == id::kSessionLogonPstStore && kind == InvokeKind::Method) {
            g_stub.logons.push_back({arguments[1].AsInt(), arguments[2].AsText(), arguments[3].AsText(),
                                     arguments[4].AsInt(), g_stub.logoffs});
            m_state->loggedOn = true;
            return mailobj::NewStoreObject(m_state, mailobj::AddMemoryStore(m_state, L"Stub store"));
        }
        if (operation == id::kSessionLogoff && kind == InvokeKind::Method) ++g_stub.logoffs;
        return m_real->Invoke(operation, kind, arguments);
    }

private:
    mailobj::Session m_state = std::make_shared<mailobj::SessionState>();
    platform::DispatchPtr m_real = mailobj::NewSessionObject(m_state);
};

platform::DispatchPtr NewStubSession(const wchar_t*) {
    ++g_stub.sessionsMade;
    return std::make_shared<StubSession>();
}
platform::DispatchPtr NewRealSession(const wchar_t*) {
    return mailobj::NewSessionObject(std::make_shared<mailobj::SessionState>());
}
platform::DispatchPtr NoSession(const wchar_t*) { return nullptr; }

void UseSessions(platform::DispatchFactory factory, const wchar_t* version = L"16.0.0.0") {
    platform::RegisterDispatchClass(L"Redemption.RDOSession", factory);
    g_stub = StubRecord{};
    g_stub.version = version;
}

CRdoMailDriver NewMessage(const std::wstring& subject) {
    auto message = std::make_shared<mail::MailMessage>();
    message->properties.SetUnicode(mail::pid::kSubject, subject);
    return CRdoMailDriver(mailobj::NewMessageObject(std::make_shared<mailobj::SessionState>(), nullptr,
                                                    std::move(message), false));
}

std::wstring FolderName(CRdoFolderDriver& folder) { return folder.GetDefaultName(); }
std::int32_t SubfolderCount(CRdoFolderDriver& folder) {
    return CRdoCollectionDriver(folder.GetFolders()).GetCount();
}

// The nodes of the store at the path; each finding of the checker fails the test.
std::uint64_t CheckedNodes(const std::wstring& path) {
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.opened) << platform::Utf8FromWide(path);
    for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;
    return report.nodes;
}

// A new file is Unicode (format 2) only with the flag on and a reported major version of 11 or
// more; it gets the display name and the password. An existing file is opened with format 1 and
// neither.
TEST(PstTargetLogon, FormatNameAndPasswordFollowTheVersionAndWhetherTheFileExists) {
    const struct {
        const wchar_t* version;
        bool unicode;
        bool fileExists;
        std::int32_t format;
        const wchar_t* displayName;
        const wchar_t* password;
    } cases[] = {
        {L"16.0.0.0", true, false, 2, L"Mine", L"secret"}, {L"11.0", true, false, 2, L"Mine", L"secret"},
        {L"10.0", true, false, 3, L"Mine", L"secret"},     {L"", true, false, 3, L"Mine", L"secret"},
        {L"16.0", false, false, 3, L"Mine", L"secret"},    {L"16.0", true, true, 1, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(c.version) + (c.fileExists ? " existing" : " new"));
        UseSessions(&NewStubSession, c.version);
        testsupport::TempFolder folder;
        const std::wstring path = folder.Path() + L"/target.pst";
        if (c.fileExists) folder.WriteFile(L"target.pst", {1, 2, 3});
        CPstTarget target;
        std::wstring error;
        ASSERT_TRUE(
            target.OpenOrCreatePst(path, L"Mine", error, platform::WindowHandle::Null, c.unicode, L"secret"))
            << platform::Utf8FromWide(error);
        ASSERT_EQ(g_stub.logons.size(), 1u);
        EXPECT_EQ(g_stub.logons[0].format, c.format);
        EXPECT_EQ(g_stub.logons[0].displayName, c.displayName);
        EXPECT_EQ(g_stub.logons[0].password, c.password);
        EXPECT_EQ(g_stub.logons[0].encoding, 0);
        // The display name is the store's own name from then on.
        EXPECT_TRUE(target.OpenFolderPath(L"Stub store" + kToken, L"IPF.Note" + kToken, error));
        EXPECT_EQ(FolderName(target.TargetFolder()), L"Root");
    }
}

TEST(PstTargetLogon, VersionMajorIsTheNumberBeforeTheFirstDot) {
    const std::pair<const wchar_t*, int> versions[] = {{L"16.0.0.0", 16}, {L"9.5", 9}, {L"16", 0},
                                                       {L".16", 0},       {L"", 0},    {L"x.1", 0}};
    for (const auto& [version, major] : versions) {
        UseSessions(&NewStubSession, version);
        CPstTarget target;
        testsupport::TempFolder folder;
        std::wstring error;
        target.OpenOrCreatePst(folder.Path() + L"/v.pst", L"", error, platform::WindowHandle::Null, true,
                               L"");
        EXPECT_EQ(target.GetVersionMajor(), major) << platform::Utf8FromWide(version);
    }
}

// No session is made for an empty path; a session that can't be made gives the text the wizard
// shows.
TEST(PstTargetLogon, EmptyPathAndMissingSession) {
    UseSessions(&NewStubSession);
    CPstTarget target;
    std::wstring error;
    EXPECT_FALSE(target.OpenOrCreatePst(L"", L"Mine", error, platform::WindowHandle::Null, true, L""));
    EXPECT_EQ(g_stub.sessionsMade, 0);

    UseSessions(&NoSession);
    testsupport::TempFolder folder;
    EXPECT_FALSE(target.OpenOrCreatePst(folder.Path() + L"/x.pst", L"Mine", error,
                                        platform::WindowHandle::Null, true, L""));
    EXPECT_TRUE(error.ends_with(L". Please Verify outlook installed or not"))
        << platform::Utf8FromWide(error);
}

// The display name plus one token is the root folder itself, not a sub-folder of that name; other
// paths are made below the root. What was imported is in the file once the target logs off.
TEST(PstTargetFile, DisplayNamePathIsTheRootAndImportsReachTheFile) {
    UseSessions(&NewRealSession);
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/root.pst";
    CPstTarget target;
    std::wstring error;
    ASSERT_TRUE(target.OpenOrCreatePst(path, L"Mine", error, platform::WindowHandle::Null, true, L""))
        << platform::Utf8FromWide(error);
    const std::uint64_t emptySize = std::filesystem::file_size(platform::Utf8FromWide(path));
    const std::uint64_t emptyNodes = CheckedNodes(path);
    EXPECT_EQ(target.CurrentFileSize(), emptySize);

    ASSERT_TRUE(target.OpenFolderPath(L"Mine" + kToken, L"IPF.Note" + kToken, error));
    EXPECT_EQ(FolderName(target.TargetFolder()), L"Mine");
    EXPECT_EQ(SubfolderCount(target.TargetFolder()), 1);  // "Deleted Items" only
    CRdoMailDriver atRoot = NewMessage(L"at the root");
    EXPECT_TRUE(target.ImportItem(atRoot, error, 0)) << platform::Utf8FromWide(error);

    ASSERT_TRUE(target.OpenFolderPath(L"Inbox" + kToken, L"IPF.Note" + kToken, error));
    EXPECT_EQ(FolderName(target.TargetFolder()), L"Inbox");
    CRdoMailDriver below = NewMessage(L"below");
    EXPECT_TRUE(target.ImportItem(below, error, 0)) << platform::Utf8FromWide(error);
    CRdoMailDriver empty;
    EXPECT_FALSE(target.ImportItem(empty, error, 0));
    EXPECT_EQ(target.CurrentFileSize(), std::filesystem::file_size(platform::Utf8FromWide(path)));

    target.Logoff(error);
    EXPECT_TRUE(error.empty()) << platform::Utf8FromWide(error);
    EXPECT_EQ(target.CurrentFileSize(), std::filesystem::file_size(platform::Utf8FromWide(path)));
    // A folder (with its property context and three tables) and two messages were added.
    EXPECT_EQ(CheckedNodes(path), emptyNodes + 4 + 2);
    // Without a session there is no root folder: the target folder stays as it was.
    EXPECT_FALSE(target.OpenFolderPath(L"Inbox" + kToken, L"IPF.Note" + kToken, error));
}

// A second file logs the first session off before it is opened: the first file is complete.
TEST(PstTargetFile, SecondFileLogsTheFirstOff) {
    UseSessions(&NewStubSession);
    testsupport::TempFolder folder;
    CPstTarget stubbed;
    std::wstring error;
    ASSERT_TRUE(stubbed.OpenOrCreatePst(folder.Path() + L"/1.pst", L"", error, platform::WindowHandle::Null,
                                        true, L""));
    ASSERT_TRUE(stubbed.OpenOrCreatePst(folder.Path() + L"/2.pst", L"", error, platform::WindowHandle::Null,
                                        true, L""));
    ASSERT_EQ(g_stub.logons.size(), 2u);
    EXPECT_EQ(g_stub.logons[1].logoffsBefore, 1);

    UseSessions(&NewRealSession);
    const std::wstring first = folder.Path() + L"/first.pst", second = folder.Path() + L"/second.pst";
    CPstTarget target;
    ASSERT_TRUE(target.OpenOrCreatePst(first, L"First", error, platform::WindowHandle::Null, false, L""));
    const std::uint64_t emptyNodes = CheckedNodes(first);
    ASSERT_TRUE(target.OpenFolderPath(L"Inbox" + kToken, L"IPF.Note" + kToken, error));
    CRdoMailDriver message = NewMessage(L"into the first file");
    ASSERT_TRUE(target.ImportItem(message, error, 0)) << platform::Utf8FromWide(error);
    ASSERT_TRUE(target.OpenOrCreatePst(second, L"Second", error, platform::WindowHandle::Null, false, L""));
    EXPECT_EQ(CheckedNodes(first), emptyNodes + 4 + 1);
}

// Where no file can be made (a folder that does not exist, one that takes no files), the target
// says why and no file is there.
TEST(PstTargetFile, NoFileInAMissingOrReadOnlyFolder) {
    UseSessions(&NewRealSession);
    testsupport::TempFolder folder;
    for (const std::wstring& path : {folder.Path() + L"/missing/x.pst", std::wstring(L"/proc/x.pst")}) {
        SCOPED_TRACE(platform::Utf8FromWide(path));
        CPstTarget target;
        std::wstring error;
        EXPECT_FALSE(target.OpenOrCreatePst(path, L"Mine", error, platform::WindowHandle::Null, true, L""));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(platform::Utf8FromWide(path)));
        EXPECT_EQ(target.CurrentFileSize(), 0u);
    }
}

// A file that can't be completed when the target logs off: the log-off gives the reason (the
// caller must not count its messages as exported).
TEST(PstTargetFile, LogoffGivesTheReasonAFileCouldNotBeCompleted) {
    UseSessions(&NewRealSession);
    testsupport::TempFolder folder;
    const std::wstring below = folder.Path() + L"/gone";
    std::filesystem::create_directory(platform::Utf8FromWide(below));
    CPstTarget target;
    std::wstring error;
    ASSERT_TRUE(
        target.OpenOrCreatePst(below + L"/x.pst", L"", error, platform::WindowHandle::Null, true, L""));
    std::filesystem::remove_all(platform::Utf8FromWide(below));
    target.Logoff(error);
    EXPECT_NE(error.find(L"x.pst"), std::wstring::npos) << platform::Utf8FromWide(error);
}

// A new file with a password is made; opened again as an existing file, which is handed no
// password and whose prompt nobody answers, it is refused with the reason and keeps its bytes.
TEST(PstTargetFile, NewFileWithAPasswordIsProtectedByIt) {
    UseSessions(&NewRealSession);
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/secret.pst";
    CPstTarget target;
    std::wstring error;
    ASSERT_TRUE(target.OpenOrCreatePst(path, L"Mine", error, platform::WindowHandle::Null, true, L"pw"))
        << platform::Utf8FromWide(error);
    target.Logoff(error);
    ASSERT_EQ(error, L"");
    const auto bytes = testsupport::ReadFileBytes(path);
    EXPECT_FALSE(target.OpenOrCreatePst(path, L"Mine", error, platform::WindowHandle::Null, true, L"pw"));
    EXPECT_NE(error.find(L"protected by a password"), std::wstring::npos) << platform::Utf8FromWide(error);
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == bytes);
}

}  // namespace
