// The live export's target over a scripted session: which store and root each log-on and export
// mode reaches (the public folders and the archive by store kind only, never the mailbox in
// their place), what it tells the mail objects in which order, folder paths below the root, the
// profile list, and messages imported into a folder of the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "MailDll/objects/MailObjects.h"
#include "app/export/ExchangeTarget.h"
#include "app/model/FolderPath.h"
#include "platform/Text.h"
#include "tests/support/FakeLiveSession.h"

namespace {

using testsupport::FakeFolder;
using testsupport::FakeLiveScript;
using testsupport::FakeLiveSession;
using testsupport::FakeStore;

// A path handed to the target ends every level with this separator, the last one too, so the
// two-level path is "Inbox", separator, "Meetings", separator. Class paths are built the same way,
// one class for each level.
const std::wstring kToken(FolderPathSeparator);
// Compared whole with the error of the log-on, so a change of wording in the target has to be made
// here as well.
const wchar_t kNoArchive[] = L"This mailbox has no archive.";
const wchar_t kNoPublicFolders[] = L"No public folders were found for this mailbox.";

// Which log-on method a case calls. It is separate from the export mode: the Exchange route, for
// example, is run with the mailbox, archive and public folder modes.
enum class Route { Profile, Exchange, Hosted, Office365 };

std::string Narrow(const std::wstring& text) { return platform::Utf8FromWide(text); }

// In these scripts kind 1 is a mailbox, 5 the public folders and 6 an archive. The closing true is
// the listed flag, which Unlisted turns off. The root folder has its own name, so a test can tell
// which store's root was reached.
FakeStore Store(const std::wstring& name, std::int32_t kind, const std::wstring& rootName,
                std::vector<FakeFolder> folders = {}) {
    return FakeStore{name, kind, FakeFolder{rootName, L"IPF.Note", std::move(folders)}, true};
}
// An unlisted store keeps its place in the script's vector, so a look-up can still answer with it
// by index. That lets a case show that the store came from the look-up and not from the list of
// stores.
FakeStore Unlisted(FakeStore store) {
    store.listed = false;
    return store;
}
FakeFolder Folder(const std::wstring& name) { return FakeFolder{name, L"IPF.Note", {}}; }

// The name is repeated in the expected call records and folder paths. Take care when changing it:
// the check that no root of "Store[Mailbox - Ann]" was opened expects an empty result, so with
// another name it would pass without testing anything.
FakeStore Mailbox() { return Store(L"Mailbox - Ann", 1, L"Top of mailbox", {Folder(L"Inbox")}); }

FakeLiveScript WithStores(std::vector<FakeStore> stores) {
    FakeLiveScript script;
    script.stores = std::move(stores);
    return script;
}

// Runs the log-on of one route with fixed arguments, which the expected call records repeat. The
// null window is what shows up there as "Session.ParentWindow(0)".
bool Logon(CExchangeTarget& target, Route route, std::wstring& error) {
    const auto window = platform::WindowHandle::Null;
    switch (route) {
        case Route::Profile:
            return target.LogonProfile(L"Profile A", error, window);
        case Route::Exchange:
            return target.LogonExchangeMailbox(L"server", L"ann", error, window);
        case Route::Hosted:
            return target.LogonHostedMailbox(L"hosted.example", L"ann@example.org", L"pw", error, window);
        case Route::Office365:
            // The settings must be in place before the log-on, which passes the first of them on:
            // the record then holds "Session.CloudClientId(app-id)". The other four stay empty.
            target.SetCloudSettings({L"app-id", L"", L"", L"", L""});
            return target.LogonOffice365(L"ann@example.org", L"pw", error, window);
    }
    // Not reached for the four routes, as each case returns. It gives the function a result for a
    // value outside the enum.
    return false;
}

// The name of the target root, read by opening the mailbox name's path (the root itself).
std::wstring RootName(CExchangeTarget& target) {
    // A target without a root gives the empty name, which is what the table expects for each
    // log-on that fails.
    if (!target.HasTargetRoot()) return L"";
    std::wstring error;
    // The question mark keeps a root that is set but can't be opened apart from no root at all, so
    // such a target fails the comparison whatever the case expects. The class path has one level,
    // to match the one level of the folder path.
    if (!target.OpenTargetFolderPath(target.MailboxName() + kToken, L"IPF.Note" + kToken, error)) return L"?";
    return target.TargetHelper().TargetFolder().GetDefaultName();
}

// The expected calls appear in the record in this order (others may stand between them).
void ExpectInOrder(const std::vector<std::wstring>& calls, const std::vector<std::wstring>& expected) {
    // The position only moves forward, so each search starts behind the previous match. An empty
    // expected list passes without looking at the record.
    auto at = calls.begin();
    for (const std::wstring& call : expected) {
        at = std::find(at, calls.end(), call);
        // The whole record is printed because a call that is present but too early looks the same
        // here as one that was never made. It stops at the first miss, since the position is then
        // at the end and the remaining calls would all fail too.
        if (at == calls.end()) {
            std::string all;
            for (const std::wstring& made : calls) all += "\n  " + Narrow(made);
            ADD_FAILURE() << "missing, or out of order: " << Narrow(call) << "\ncalls:" << all;
            return;
        }
        // Steps past the match so that a call expected twice must have been made twice, as with
        // "Stores.Item(2, 272)" in the public folders case.
        ++at;
    }
}

// Inputs any of which is empty make no session and leave no text. An Office 365 sign-in needs
// only the user name.
TEST(ExchangeTargetLogon, EmptyInputsMakeNoSession) {
    // One flag serves as both the expected answer of the log-on and whether a session was made.
    // The last case is the contrast: its password is empty like that of "no password", yet the
    // Office 365 log-on goes through.
    const struct {
        const char* name;
        std::function<bool(CExchangeTarget&, std::wstring&)> logon;
        bool sessionMade;
    } cases[] = {
        {"no server", [](auto& t, auto& e) { return t.LogonExchangeMailbox(L"", L"ann", e, {}); }, false},
        {"no mailbox", [](auto& t, auto& e) { return t.LogonExchangeMailbox(L"server", L"", e, {}); }, false},
        {"no exchange", [](auto& t, auto& e) { return t.LogonHostedMailbox(L"", L"a@b", L"pw", e, {}); },
         false},
        {"no address", [](auto& t, auto& e) { return t.LogonHostedMailbox(L"x", L"", L"pw", e, {}); }, false},
        {"no password", [](auto& t, auto& e) { return t.LogonHostedMailbox(L"x", L"a@b", L"", e, {}); },
         false},
        {"no user", [](auto& t, auto& e) { return t.LogonOffice365(L"", L"pw", e, {}); }, false},
        {"cloud sign-in", [](auto& t, auto& e) { return t.LogonOffice365(L"a@b", L"", e, {}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps the session count to that case alone. It is declared
        // before the target and so outlives it.
        FakeLiveSession fake(WithStores({Mailbox()}));
        CExchangeTarget target;
        std::wstring error;
        EXPECT_EQ(c.logon(target, error), c.sessionMade);
        EXPECT_EQ(fake.SessionsMade() > 0, c.sessionMade);
        EXPECT_EQ(error, L"");
    }
}

TEST(ExchangeTargetLogon, SessionThatCantBeMadeGivesTheCreationText) {
    FakeLiveScript script = WithStores({Mailbox()});
    script.creationFails = true;
    FakeLiveSession fake(script);
    // Only the end of the text is compared, so what stands before it is left open.
    const std::wstring ending = L". Please Verify outlook installed or not";
    for (const Route route : {Route::Profile, Route::Exchange, Route::Hosted, Route::Office365}) {
        CExchangeTarget target;
        std::wstring error;
        EXPECT_FALSE(Logon(target, route, error));
        EXPECT_TRUE(error.ends_with(ending)) << Narrow(error);
    }
    // Listing the profiles needs a session as well, so it fails with the same text. This differs
    // from a session that is made but can't list its profiles, where GetProfileNames answers true.
    CExchangeTarget target;
    std::list<std::wstring> names;
    std::wstring defaultName, error;
    EXPECT_FALSE(target.GetProfileNames(names, defaultName, error));
    EXPECT_TRUE(error.ends_with(ending)) << Narrow(error);
}

// One log-on: the route, mode and script going in, then the answer, root name, error text and
// calls expected. Where found is false the root name is empty; an empty call list means that the
// order of calls isn't checked for that case.
struct LogonCase {
    const char* name;
    Route route;
    int mode;
    FakeLiveScript script;
    bool found;
    std::wstring rootName;
    std::wstring error;
    std::vector<std::wstring> callsInOrder;
};

// The folders passed in are the children of the store's root. With none, the root itself, "Top of
// public folders", is the expected target root.
FakeStore PublicFolders(std::vector<FakeFolder> folders) {
    return Store(L"Public Folders - Ann", 5, L"Top of public folders", std::move(folders));
}
FakeStore OnlineArchive() { return Store(L"Online Archive - Ann", 6, L"Top of archive"); }

// folderFor and folder11 are indexes into stores, naming the store with which the two look-ups
// answer: with {Mailbox(), Unlisted(OnlineArchive())}, 1 is the archive and 0 would be the
// mailbox. The cases pass -1 where a look-up is to give no store. The failures are keyed by the
// bare call name, such as "LogonExchangeMailbox", without "Session." in front.
FakeLiveScript Scripted(std::vector<FakeStore> stores, int folderFor, int folder11,
                        std::map<std::wstring, std::wstring> failures = {}) {
    FakeLiveScript script = WithStores(std::move(stores));
    script.folderForStore = folderFor;
    script.folder11Store = folder11;
    script.failures = std::move(failures);
    return script;
}

std::vector<LogonCase> LogonCases() {
    // The expected root is "All Public Folders", the second and longer name, so taking the first
    // folder would fail. The last case of the table settles a tie: of Alpha, Gamma and Beta, the
    // first two have five letters and Beta four, and Alpha is expected because it comes first.
    const std::vector<FakeFolder> publicTop = {Folder(L"Favorites"), Folder(L"All Public Folders")};
    // For the archive and public folders the cases come in pairs, one where the right kind of
    // store is there and one where only a mailbox could be taken. "Archive Mailbox - x" has the
    // fitting name but kind 1, so it must be refused. In the expected calls the password stands as
    // "<secret>", not as the text passed in; the hosted log-on has the exchange name as a fourth
    // argument, while Office 365 has three.
    return {
        {"profile, mailbox",
         Route::Profile,
         EXPORT_LIVE_MAILBOX,
         WithStores({Mailbox()}),
         true,
         L"Top of mailbox",
         L"",
         {L"Session.ParentWindow(0)", L"Session.Option30(-1)", L"Session.Logon(Profile A, , 1, 1, 0, 1)",
          L"Session.Option2D(0)", L"Session.Option29(0)", L"Stores.DefaultStore()",
          L"Store[Mailbox - Ann].Name()", L"Store[Mailbox - Ann].RootFolder68()"}},
        {"exchange, mailbox",
         Route::Exchange,
         EXPORT_LIVE_MAILBOX,
         WithStores({Mailbox()}),
         true,
         L"Top of mailbox",
         L"",
         {L"Session.LogonExchangeMailbox(ann, server)"}},
        {"exchange, refused log-on",
         Route::Exchange,
         EXPORT_LIVE_MAILBOX,
         Scripted({Mailbox()}, -1, -1, {{L"LogonExchangeMailbox", L"The server is not reachable."}}),
         false,
         L"",
         L"The server is not reachable.",
         {}},
        {"hosted: the exchange name is the fourth argument",
         Route::Hosted,
         EXPORT_LIVE_MAILBOX,
         WithStores({Mailbox()}),
         true,
         L"Top of mailbox",
         L"",
         {L"Session.Option44(0)", L"Session.Option30(-1)",
          L"Session.LogonHostedExchangeMailbox(ann@example.org, ann@example.org, <secret>, hosted.example)"}},
        {"office 365, mailbox",
         Route::Office365,
         EXPORT_O365_MAILBOX,
         WithStores({Mailbox()}),
         true,
         L"Top of mailbox",
         L"",
         {L"Session.CloudClientId(app-id)", L"Session.CloudSignIn(-1)",
          L"Session.LogonHostedExchangeMailbox(ann@example.org, ann@example.org, <secret>)",
          L"Session.Option2D(0)", L"Session.Option29(0)", L"Session.ParentWindow(0)",
          L"Store[Mailbox - Ann].RootFolder68()"}},
        {"office 365 public folders open their store",
         Route::Office365,
         EXPORT_O365_PUBLIC_FOLDER,
         WithStores({Mailbox(), PublicFolders(publicTop)}),
         true,
         L"All Public Folders",
         L"",
         {L"Stores.Item(2, 272)", L"Store[Public Folders - Ann].Kind()", L"Stores.Item(2, 272)",
          L"Store[Public Folders - Ann].Name()", L"Store[Public Folders - Ann].RootFolder68()"}},
        {"office 365 public folders missing: not the mailbox",
         Route::Office365,
         EXPORT_O365_PUBLIC_FOLDER,
         WithStores({Mailbox()}),
         false,
         L"",
         kNoPublicFolders,
         {}},
        {"office 365 archive opens its store",
         Route::Office365,
         EXPORT_O365_ARCHIVE,
         WithStores({Mailbox(), OnlineArchive()}),
         true,
         L"Top of archive",
         L"",
         {L"Store[Mailbox - Ann].Folder11(<object>, 12, 177)",
          L"Store[Mailbox - Ann].Folder11(<object>, 12, 433)",
          L"Store[Mailbox - Ann].Folder11(<object>, 12, 177)", L"Store[Online Archive - Ann].Kind()",
          L"Store[Online Archive - Ann].RootFolder68()"}},
        {"office 365 archive missing: not the mailbox",
         Route::Office365,
         EXPORT_O365_ARCHIVE,
         WithStores({Mailbox()}),
         false,
         L"",
         kNoArchive,
         {}},
        {"a mailbox named like an archive is refused",
         Route::Exchange,
         EXPORT_LIVE_ARCHIVE,
         WithStores({Mailbox(), Store(L"Archive Mailbox - x", 1, L"Top of x")}),
         false,
         L"",
         kNoArchive,
         {}},
        {"the archive look-up's answer is taken by its kind",
         Route::Exchange,
         EXPORT_LIVE_ARCHIVE,
         Scripted({Mailbox(), Unlisted(OnlineArchive())}, -1, 1),
         true,
         L"Top of archive",
         L"",
         {L"Store[Mailbox - Ann].Folder11(<object>, 12, 177)", L"Store[Online Archive - Ann].Kind()",
          L"Store[Online Archive - Ann].RootFolder68()"}},
        {"an archive look-up's mailbox is refused",
         Route::Exchange,
         EXPORT_LIVE_ARCHIVE,
         Scripted({Mailbox()}, -1, 0),
         false,
         L"",
         kNoArchive,
         {}},
        {"a folder look-up's mailbox is refused",
         Route::Exchange,
         EXPORT_LIVE_PUBLIC_FOLDER,
         Scripted({Mailbox()}, 0, -1),
         false,
         L"",
         kNoPublicFolders,
         {L"Session.FolderFor(<object>, 14, 177)", L"Store[Mailbox - Ann].Kind()"}},
        {"a folder look-up's public folders are taken",
         Route::Exchange,
         EXPORT_LIVE_PUBLIC_FOLDER,
         Scripted({Mailbox(), Unlisted(PublicFolders({}))}, 1, -1),
         true,
         L"Top of public folders",
         L"",
         {L"Session.FolderFor(<object>, 14, 177)", L"Store[Public Folders - Ann].Kind()"}},
        {"public folders: the first of equally long names",
         Route::Profile,
         EXPORT_LIVE_PUBLIC_FOLDER,
         WithStores({Mailbox(), PublicFolders({Folder(L"Alpha"), Folder(L"Gamma"), Folder(L"Beta")})}),
         true,
         L"Alpha",
         L"",
         {}},
    };
}

TEST(ExchangeTargetLogon, RouteAndModeReachTheirStoreAndRoot) {
    for (const LogonCase& c : LogonCases()) {
        SCOPED_TRACE(c.name);
        FakeLiveSession fake(c.script);
        CExchangeTarget target;
        // The mode has to be set before the log-on, because the log-on itself looks for the store:
        // a missing archive or missing public folders make it return false with their text.
        target.SetExportMode(c.mode);
        std::wstring error;
        EXPECT_EQ(Logon(target, c.route, error), c.found);
        EXPECT_EQ(error, c.error);
        // Opens the root, so the calls this makes are in the record too when the checks below read
        // it.
        EXPECT_EQ(RootName(target), c.rootName);
        ExpectInOrder(fake.Calls(), c.callsInOrder);
        // Whatever the mode, a root of the mailbox is never taken in place of another store.
        if (c.mode != EXPORT_LIVE_MAILBOX && c.mode != EXPORT_O365_MAILBOX) {
            // The prefix covers each call on the mailbox whose name starts with "Root". Other
            // calls on it stay allowed, since the archive look-up itself goes through the mailbox
            // with Folder11.
            EXPECT_TRUE(fake.CallsStartingWith(L"Store[Mailbox - Ann].Root").empty());
        }
    }
}

// The CA file goes to the session before the log-on; without one the session is not told.
TEST(ExchangeTargetLogon, CaFileGoesToTheSessionFirst) {
    for (const std::wstring caFile : {L"/etc/quintaro/ca.pem", L""}) {
        FakeLiveSession fake(WithStores({Mailbox()}));
        CExchangeTarget target;
        target.SetCaFile(caFile);
        std::wstring error;
        // No mode is set in this test, so the log-on runs with the target's initial one.
        ASSERT_TRUE(Logon(target, Route::Exchange, error));
        if (caFile.empty())
            EXPECT_TRUE(fake.CallsStartingWith(L"Session.CaFile").empty());
        else
            ExpectInOrder(fake.Calls(),
                          {L"Session.CaFile(" + caFile + L")", L"Session.LogonExchangeMailbox(ann, server)"});
    }
}

// Folder paths below the mailbox's root: the mailbox name alone is the root; missing levels are
// made with the classes of the class path; a level that can't be made leaves no target folder.
TEST(ExchangeTargetFolderPath, OpensOrMakesThePathOrFailsWithoutTarget) {
    // folderFailures is keyed by the name of the folder that can't be made, failures by the name
    // of the call that fails. The error text names the path down to the failing level, joined with
    // slashes: Inbox exists and Sent fails, which gives "Inbox/Sent". The paths in classes start
    // with the store's name and use backslashes.
    const struct {
        const char* name;
        std::wstring folderPath, classPath;
        std::map<std::wstring, std::wstring> folderFailures, failures;
        bool opened;
        std::wstring folderName, error;
        std::vector<std::pair<std::wstring, std::wstring>> classes;  // folder path in the store, class
    } cases[] = {
        {"the mailbox name is the root",
         L"Mailbox - Ann" + kToken,
         L"IPF.Note" + kToken,
         {},
         {},
         true,
         L"Top of mailbox",
         L"",
         {}},
        {"two levels, the second made with its class",
         L"Inbox" + kToken + L"Meetings" + kToken,
         L"IPF.Note" + kToken + L"IPF.Appointment" + kToken,
         {},
         {},
         true,
         L"Meetings",
         L"",
         {{L"Mailbox - Ann\\Inbox", L"IPF.Note"}, {L"Mailbox - Ann\\Inbox\\Meetings", L"IPF.Appointment"}}},
        {"a level that can't be made",
         L"Inbox" + kToken + L"Sent" + kToken,
         L"IPF.Note" + kToken + L"IPF.Note" + kToken,
         {{L"Sent", L"The quota is used up."}},
         {},
         false,
         L"",
         L"Error found in getting \"Inbox/Sent\" Folder from target Error: The quota is used up.",
         {}},
        {"the root's folders can't be listed",
         L"Inbox" + kToken,
         L"IPF.Note" + kToken,
         {},
         {{L"Folders", L"Access denied."}},
         false,
         L"",
         L"Error found in getting \"Inbox\" Folder from target Error: Access denied.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveScript script = WithStores({Mailbox()});
        script.folderFailures = c.folderFailures;
        script.failures = c.failures;
        FakeLiveSession fake(script);
        CExchangeTarget target;
        std::wstring error;
        // Ends the whole test when it fails, since the folder checks mean nothing without a root
        // to start from.
        ASSERT_TRUE(Logon(target, Route::Exchange, error)) << Narrow(error);
        EXPECT_EQ(target.OpenTargetFolderPath(c.folderPath, c.classPath, error), c.opened);
        // The same string went through the log-on, so for the paths that open, this also shows
        // that the log-on left no text behind.
        EXPECT_EQ(error, c.error);
        CRdoFolderDriver& folder = target.TargetHelper().TargetFolder();
        // The name is asked for only when there is a folder. An empty folder object counts as the
        // empty name, which the failing cases expect.
        EXPECT_EQ(folder.IsEmpty() ? L"" : folder.GetDefaultName(), c.folderName);
        // The class is read from the scripted store and not from the target, so it shows what was
        // really made there. A folder that doesn't exist reads as "(none)" and fails the
        // comparison with a clear message.
        for (const auto& [path, containerClass] : c.classes)
            EXPECT_EQ(fake.FolderClass(path).value_or(L"(none)"), containerClass) << Narrow(path);
    }
}

// The profiles are appended to the list (empty names skipped) with the default; a failed listing
// still answers true, with nothing added.
TEST(ExchangeTargetProfiles, AppendsNamesAndTakesTheDefault) {
    // Each expected list starts with "Kept", which the caller's list already holds, so a listing
    // that cleared the list first would fail. When the listing fails, the default name stays empty
    // as well, although the script has one.
    const struct {
        bool listFails;
        std::list<std::wstring> names;
        std::wstring defaultName;
    } cases[] = {
        {false, {L"Kept", L"Work", L"Home"}, L"Home"},
        {true, {L"Kept"}, L""},
    };
    for (const auto& c : cases) {
        FakeLiveScript script;
        // The empty name stands between two real ones, so the test also shows that skipping it
        // doesn't end the listing.
        script.profiles = {L"Work", L"", L"Home"};
        script.defaultProfile = L"Home";
        if (c.listFails) script.failures[L"ProfileNames"] = L"No profiles here.";
        FakeLiveSession fake(script);
        CExchangeTarget target;
        std::list<std::wstring> names = {L"Kept"};
        std::wstring defaultName, error;
        EXPECT_TRUE(target.GetProfileNames(names, defaultName, error));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(defaultName, c.defaultName);
        // The scripted text "No profiles here." must not reach the caller, who therefore can't
        // tell a failed listing from an empty one by the answer or the text.
        EXPECT_EQ(error, L"");
        // Listing must not log on. The prefix also matches the Exchange and hosted log-ons, whose
        // recorded names begin the same way.
        EXPECT_TRUE(fake.CallsStartingWith(L"Session.Logon").empty());
    }
}

// Wraps a real mail object built in memory, with the subject as the only property set here. The
// subject matters because the script finds its failure or delay for a message by it. Each message
// gets a session state of its own.
CRdoMailDriver NewMessage(const std::wstring& subject) {
    auto message = std::make_shared<mail::MailMessage>();
    message->properties.SetUnicode(mail::pid::kSubject, subject);
    return CRdoMailDriver(mailobj::NewMessageObject(std::make_shared<mailobj::SessionState>(), nullptr,
                                                    std::move(message), false));
}

// Messages of the real mail objects reach the scripted session's folder; a scripted failure is
// the import's text, a scripted delay holds the import.
TEST(ExchangeTargetImport, MessagesReachTheFolderOrFailWithTheScriptedText) {
    FakeLiveScript script = WithStores({Mailbox()});
    // The script's messages are keyed by subject. "Hello" has no entry and so goes through without
    // failure or delay.
    script.messages[L"Broken"].failure = L"The item is too large.";
    script.messages[L"Slow"].delayMs = 30;
    FakeLiveSession fake(script);
    CExchangeTarget target;
    std::wstring error;
    ASSERT_TRUE(Logon(target, Route::Exchange, error));
    ASSERT_TRUE(target.OpenTargetFolderPath(L"Inbox" + kToken, L"IPF.Note" + kToken, error));
    CRdoMailDriver hello = NewMessage(L"Hello");
    EXPECT_TRUE(target.TargetHelper().ImportItem(hello, error, 0)) << Narrow(error);
    CRdoMailDriver broken = NewMessage(L"Broken");
    // A separate string keeps this failure's text out of the one used for the imports before and
    // after it.
    std::wstring brokenError;
    EXPECT_FALSE(target.TargetHelper().ImportItem(broken, brokenError, 0));
    // The scripted text arrives unchanged, unlike a folder failure, where the target puts the
    // folder path in front.
    EXPECT_EQ(brokenError, L"The item is too large.");
    CRdoMailDriver slow = NewMessage(L"Slow");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(target.TargetHelper().ImportItem(slow, error, 0));
    // Only the lower bound is checked, so a slow machine can't make the test fail. The steady
    // clock is used because it never runs backwards when the system time is changed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // "Broken" must be absent, so a failed import leaves nothing in the folder, and "Slow" must
    // still arrive after it. The comparison also fixes the order, which is that of the imports.
    const std::vector<testsupport::FakeStoredMessage> stored = {{L"Mailbox - Ann\\Inbox", L"Hello"},
                                                                {L"Mailbox - Ann\\Inbox", L"Slow"}};
    EXPECT_EQ(fake.StoredMessages(), stored);
}

}  // namespace
