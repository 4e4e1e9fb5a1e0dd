// Adding folders and messages to stores the mail client made, Unicode and ANSI: the store passes
// our checker afterwards, its PMaps claim no free page, and our walker lists every folder and
// message it had, the new folder with its messages, and the message added to a folder that was
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/pst/StoreWriter.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/bench/PeerExport.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

struct Target {
    const char* fixture;
    const char* existingFolder;  // a folder below the top, as the walker prints it
};
constexpr Target kTargets[] = {
    {"hiraoka-threeItems.pst", "Personal Folders/second"},
    {"asposenet-Outlook-3MB.pst", "Personal Folders/Inbox"},
    {"pstsdk-sample2.pst", "Personal Folders/Sample2"},
    // The old client's 32-bit stores that end inside their first range: one with sound maps, one
    // whose maps are marked invalid and are rebuilt when it is opened.
    {"gopst-32-bit.pst", "Personal Folders/Calendar"},
    {"hughbe-Outlook98Backup.pst", "Personal Folders/Deleted Items"},
};
constexpr const char* kNewFolderFiles[] = {"msgperl-plain_unsent.msg", "poi-attachment_test_msg.msg",
                                           "poi-lots-of-recipients.msg"};
constexpr const char* kExistingFolderFile = "msgperl-plain_jpeg_attached.msg";

mail::MailMessage ReadMessage(const char* file) {
    mail::MailMessage message;
    std::wstring error;
    EXPECT_TRUE(msg::ReadMsgFile(testsupport::FixturePath(std::string("items/") + file), message, error));
    return message;
}

std::string Subject(const char* file) {
    return platform::Utf8FromWide(ReadMessage(file).properties.GetText(mail::pid::kSubject));
}

std::vector<std::string> Subjects(const walkrun::Folder& folder) {
    std::vector<std::string> subjects;
    for (const auto& message : folder.messages) subjects.push_back(message.subject);
    return subjects;
}

// Our structure checker opens the store and finds nothing.
void ExpectCheckerFindsNothing(const std::wstring& path) {
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.opened);
    for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;
}

std::uint64_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes.at(at + i)} << (8 * i);
    return value;
}

// Every PMap page of the file (one per eight ranges of 253,952 bytes from 0x4600) has every bit of
// its bitmap set, claiming no free page, and the header's count of free PMap bytes is 0: a client
// that takes pages by the PMaps can't take one the writer used. The checker checks the trailers.
void ExpectPMapsClaimNoFreePage(const std::wstring& path) {
    const auto file = testsupport::ReadFileBytes(path);
    const bool ansi = Le(file, 10, 2) < 23;
    const std::uint64_t fileEnd = Le(file, ansi ? 168 : 184, ansi ? 4 : 8);
    EXPECT_EQ(Le(file, ansi ? 180 : 208, ansi ? 4 : 8), 0u) << "cbPMapFree";
    for (std::uint64_t pmap = 0x4600; pmap < fileEnd; pmap += 8 * 253952) {
        const auto bitmap = file.begin() + static_cast<std::ptrdiff_t>(pmap + (ansi ? 4 : 0));
        EXPECT_TRUE(std::all_of(bitmap, bitmap + 496, [](std::uint8_t byte) { return byte == 0xFF; }))
            << "the PMap at " << pmap << " claims a free page";
    }
}

TEST(StoreAppend, ClientStoresKeepWhatTheyHadAndGainTheNewMessages) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.fixture);
        testsupport::TempFolder folder;
        const std::wstring path = testsupport::CopyFixture(target.fixture, folder);
        const std::string native = platform::Utf8FromWide(path);
        const auto before = walkrun::RunWalker({native});
        ASSERT_EQ(before.exitStatus, 0) << before.output;

        std::string error;
        auto writer = pst::StoreWriter::Open(path, error);
        ASSERT_TRUE(writer) << error;
        const std::string existingName = std::string(target.existingFolder).substr(17);
        std::uint32_t existing = 0;
        for (const auto& child : writer->Subfolders(writer->RootFolder()))
            if (platform::Utf8FromWide(child.name) == existingName) existing = child.nid;
        ASSERT_NE(existing, 0u);
        const std::uint32_t added = writer->AddFolder(writer->RootFolder(), L"Appended", L"IPF.Note");
        for (const char* file : kNewFolderFiles)
            EXPECT_TRUE(writer->AddMessage(added, ReadMessage(file), error)) << error;
        EXPECT_TRUE(writer->AddMessage(existing, ReadMessage(kExistingFolderFile), error)) << error;
        ASSERT_TRUE(writer->Close(error)) << error;

        ExpectCheckerFindsNothing(path);
        ExpectPMapsClaimNoFreePage(path);

        const auto after = walkrun::RunWalker({native});
        ASSERT_EQ(after.exitStatus, 0) << after.output;
        for (const auto& [folderPath, listed] : before.folders) {
            SCOPED_TRACE(folderPath);
            const auto found = after.folders.find(folderPath);
            ASSERT_NE(found, after.folders.end());
            std::vector<std::string> expected = Subjects(listed);
            if (folderPath == target.existingFolder) expected.push_back(Subject(kExistingFolderFile));
            EXPECT_EQ(Subjects(found->second), expected);
            EXPECT_EQ(found->second.contentCount, expected.size());
        }
        const auto appended = after.folders.find("Personal Folders/Appended");
        ASSERT_NE(appended, after.folders.end()) << after.output;
        std::vector<std::string> expected;
        for (const char* file : kNewFolderFiles) expected.push_back(Subject(file));
        EXPECT_EQ(Subjects(appended->second), expected);
        EXPECT_EQ(after.folders.size(), before.folders.size() + 1);
    }
}

// Stores protected by a password: the client's own with password "123456", and the old client's
// 32-bit store with password "pass12345" whose file ends inside its first allocation map range.
struct PasswordStore {
    const char* fixture;
    const wchar_t* password;
    const wchar_t* wrong;
};
constexpr PasswordStore kPasswordStores[] = {
    {"pst2john-Outlook_enc.pst", L"123456", L"12345"},
    {"pst2john-97_outlook_pass12345.pst", L"pass12345", L"pass1234"},
};

// Everything the walker lists of each message of the folder: class, subject, sender, time,
// recipient count, attachment names and body size.
std::vector<std::string> Listings(const walkrun::Folder& folder) {
    std::vector<std::string> listings;
    for (const auto& m : folder.messages) {
        std::string listing = m.messageClass + "|" + m.subject + "|" + m.sender + "|" + m.time + "|" +
                              std::to_string(m.recipients) + "|" + std::to_string(m.bodyBytes);
        for (const auto& name : m.attachmentNames) listing += "|" + name;
        listings.push_back(listing);
    }
    return listings;
}

std::size_t MessageCount(const walkrun::Result& walk) {
    std::size_t count = 0;
    for (const auto& [folderPath, listed] : walk.folders) count += listed.messages.size();
    return count;
}

// Both other readers, run as black boxes, find every message of the store: `messages` in all,
// `appended` of them in the folder "Appended".
void ExpectPeersReadEveryMessage(const std::string& store, const testsupport::TempFolder& folder,
                                 std::size_t messages, std::size_t appended) {
    if (peer::PffexportAvailable()) {
        const peer::Export exported = peer::RunPffexport(store, folder.NativePath());
        ASSERT_TRUE(exported.ran);
        std::size_t items = 0, inAppended = 0;
        for (const auto& [folderPath, listed] : exported.folders) {
            items += listed.items.size();
            if (folderPath.ends_with("/Appended")) inAppended += listed.items.size();
        }
        EXPECT_EQ(items, messages) << "pffexport";
        EXPECT_EQ(inAppended, appended) << "pffexport";
    }
    if (std::system("test -x /usr/bin/readpst") != 0) return;
    // One file per message named by its number, deleted items too; one job (more are slow and
    // were seen to miss messages).
    const std::filesystem::path out = std::filesystem::path(folder.NativePath()) / "readpst";
    std::filesystem::create_directory(out);
    const std::string command =
        "readpst -q -j 0 -D -S -o '" + out.string() + "' '" + store + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::size_t files = 0, inAppended = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ++files;
        if (entry.path().parent_path().filename() == "Appended") ++inAppended;
    }
    EXPECT_EQ(files, messages) << "readpst";
    EXPECT_EQ(inAppended, appended) << "readpst";
}

// A store protected by a password is added to only with its password: without a prompt, with
// none given (Cancel) or with a wrong one it is not opened and keeps its bytes; with the right one
// it keeps every message as it was listed and gains the new ones, passes our checker, and the
// other readers read every message.
TEST(StoreAppend, StoreWithAPasswordIsAddedToOnlyWithItsPassword) {
    const auto answer = [](const wchar_t* password) -> pst::PasswordPrompt {
        return [password] { return password ? std::optional<std::wstring>(password) : std::nullopt; };
    };
    for (const PasswordStore& store : kPasswordStores) {
        SCOPED_TRACE(store.fixture);
        testsupport::TempFolder folder;
        const std::wstring path = testsupport::CopyFixture(store.fixture, folder);
        const std::string native = platform::Utf8FromWide(path);
        const auto bytes = testsupport::ReadFileBytes(path);
        const struct {
            const char* reason;
            pst::PasswordPrompt prompt;
        } refused[] = {{"protected by a password.", {}},
                       {"none was given", answer(nullptr)},
                       {"password of the PST file is wrong", answer(store.wrong)},
                       {"password of the PST file is wrong", answer(L"")}};
        for (const auto& c : refused) {
            SCOPED_TRACE(c.reason);
            std::string error;
            EXPECT_FALSE(pst::StoreWriter::Open(path, error, c.prompt));
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_TRUE(testsupport::ReadFileBytes(path) == bytes);
        }

        const auto before = walkrun::RunWalker({native});
        ASSERT_EQ(before.exitStatus, 0) << before.output;
        std::string error;
        auto writer = pst::StoreWriter::Open(path, error, answer(store.password));
        ASSERT_TRUE(writer) << error;
        const std::uint32_t added = writer->AddFolder(writer->RootFolder(), L"Appended", L"IPF.Note");
        for (const char* file : kNewFolderFiles)
            EXPECT_TRUE(writer->AddMessage(added, ReadMessage(file), error)) << error;
        ASSERT_TRUE(writer->Close(error)) << error;
        ExpectCheckerFindsNothing(path);
        ExpectPMapsClaimNoFreePage(path);

        const auto after = walkrun::RunWalker({native});
        ASSERT_EQ(after.exitStatus, 0) << after.output;
        for (const auto& [folderPath, listed] : before.folders) {
            SCOPED_TRACE(folderPath);
            const auto found = after.folders.find(folderPath);
            ASSERT_NE(found, after.folders.end());
            EXPECT_EQ(Listings(found->second), Listings(listed));
        }
        const auto appended = after.folders.find("Personal Folders/Appended");
        ASSERT_NE(appended, after.folders.end()) << after.output;
        EXPECT_EQ(appended->second.messages.size(), std::size(kNewFolderFiles));
        EXPECT_EQ(after.folders.size(), before.folders.size() + 1);
        EXPECT_EQ(MessageCount(after), MessageCount(before) + std::size(kNewFolderFiles));
        ExpectPeersReadEveryMessage(native, folder, MessageCount(after), std::size(kNewFolderFiles));
    }
}

// A client folder of 47 messages whose contents table has its rows in a subnode, added to over
// several commits (each one appending rows in place): our walker lists the old messages and then
// every new one, with the count the folder gives, and the checker finds nothing it didn't before.
TEST(StoreAppend, MessagesAddedOverSeveralCommitsFollowTheOldOnes) {
    testsupport::TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("pstextractor-enron.pst", folder);
    const std::string native = platform::Utf8FromWide(path);
    const std::string target = "Personal Folders/lokay-m/MLOKAY (Non-Privileged)/Personal";
    const auto findings = [&path] {
        std::set<std::string> found;
        for (const auto& finding : pstcheck::CheckStore(path).findings)
            found.insert(finding.where + ": " + finding.what);
        return found;
    };
    const auto findingsBefore = findings();
    const auto before = walkrun::RunWalker({native});
    ASSERT_EQ(before.exitStatus, 0) << before.output;
    std::vector<std::string> expected = Subjects(before.folders.at(target));

    std::string error;
    auto writer = pst::StoreWriter::Open(path, error);
    ASSERT_TRUE(writer) << error;
    std::uint32_t nid = writer->RootFolder();
    for (const std::wstring name : {L"lokay-m", L"MLOKAY (Non-Privileged)", L"Personal"}) {
        const auto children = writer->Subfolders(nid);
        const auto child =
            std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.name == name; });
        ASSERT_NE(child, children.end());
        nid = child->nid;
    }
    const mail::MailMessage message = ReadMessage(kExistingFolderFile);
    for (int commit = 0; commit < 3; ++commit) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(writer->AddMessage(nid, message, error)) << error;
            expected.push_back(Subject(kExistingFolderFile));
        }
        ASSERT_TRUE(writer->Commit(error)) << error;
    }
    ASSERT_TRUE(writer->Close(error)) << error;

    for (const auto& finding : findings())
        if (findingsBefore.count(finding) == 0) ADD_FAILURE() << finding;
    const auto after = walkrun::RunWalker({native});
    ASSERT_EQ(after.exitStatus, 0) << after.output;
    EXPECT_EQ(Subjects(after.folders.at(target)), expected);
    EXPECT_EQ(after.folders.at(target).contentCount, expected.size());
}

// Sets the header's node counters (rgnid) of folders and of messages, and makes the header's
// CRCs match again.
void SetNodeCounters(const std::wstring& path, std::uint32_t folders, std::uint32_t messages) {
    std::vector<std::uint8_t> b = testsupport::ReadFileBytes(path);
    const auto put = [&b](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const bool ansi = b.at(10) < 23;
    const std::size_t counters = ansi ? 36 : 44;
    put(counters + 4 * 2, folders);
    put(counters + 4 * 4, messages);
    put(4, pstcheck::Crc32(&b[8], 471));
    if (!ansi) put(524, pstcheck::Crc32(&b[8], 516));
    std::ofstream(platform::Utf8FromWide(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Counters one short of the last index a node id holds (27 bits): one more folder and message
// are taken, the next are refused with the reason instead of wrapping to index 0, and the store
// still passes our checker and opens in another reader, with what was taken.
TEST(StoreAppend, NodeCountersAtTheLastIndexRefuseMoreAndLeaveTheStoreReadable) {
    for (const char* fixture : {"hiraoka-threeItems.pst", "pstsdk-sample2.pst"}) {
        SCOPED_TRACE(fixture);
        testsupport::TempFolder folder;
        const std::wstring path = testsupport::CopyFixture(fixture, folder);
        SetNodeCounters(path, 0x07FFFFFE, 0x07FFFFFE);
        std::string error;
        auto writer = pst::StoreWriter::Open(path, error);
        ASSERT_TRUE(writer) << error;
        const std::uint32_t last = writer->AddFolder(writer->RootFolder(), L"Last", L"IPF.Note");
        EXPECT_EQ(last, 0xFFFFFFE2u);
        try {
            writer->AddFolder(writer->RootFolder(), L"Past", L"IPF.Note");
            ADD_FAILURE() << "a folder past the last node id was added";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find("used up the node ids"), std::string::npos);
        }
        const mail::MailMessage message = ReadMessage(kExistingFolderFile);
        EXPECT_TRUE(writer->AddMessage(last, message, error)) << error;
        EXPECT_FALSE(writer->AddMessage(last, message, error));
        EXPECT_NE(error.find("used up the node ids"), std::string::npos) << error;
        ASSERT_TRUE(writer->Close(error)) << error;

        ExpectCheckerFindsNothing(path);
        const auto walk = walkrun::RunWalker({platform::Utf8FromWide(path)});
        ASSERT_EQ(walk.exitStatus, 0) << walk.output;
        EXPECT_EQ(Subjects(walk.folders.at("Personal Folders/Last")),
                  std::vector<std::string>{Subject(kExistingFolderFile)});
        if (!peer::PffexportAvailable()) continue;
        const peer::Export exported = peer::RunPffexport(platform::Utf8FromWide(path), folder.NativePath());
        ASSERT_TRUE(exported.ran);
        std::size_t items = 0;
        for (const auto& [folderPath, listed] : exported.folders)
            if (folderPath.ends_with("/Last")) items += listed.items.size();
        EXPECT_EQ(items, 1u);
    }
}

}  // namespace
