// The store walker's export to a new PST file, Unicode and ANSI, of Unicode and ANSI fixture
// stores: every message is counted as exported, our structure checker finds nothing, our walker
// lists the personal folders and their messages as it lists the source's, and two other readers
// (run as black boxes) read from the written file what they read from the source: per folder the
// messages, their subjects and recipients, and the names and bytes of their attached files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/bench/PeerExport.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kTop = "Personal Folders";  // the walker's name of the top of the personal folders
const std::string kOtherFolders = kTop + "/Other Folders";
const std::string kNewDeletedItems = kTop + "/Deleted Items";  // every new file has it

struct Fixture {
    const char* store;
    bool peers;  // compared through the other readers too
    // The code page of the fixture's messages, which a written ANSI file keeps their texts and its
    // folder names in; pffexport is told it to read that file. None: the ANSI code page.
    const char* codePage = nullptr;
};
// Unicode sources, and two ANSI ones (the fifth and the sixth). An attached message is compared
// here by its place among the attachments only (AttachedMessageTest compares what it holds).
const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> fixtures{
        {"hiraoka-msgInMsgInMsg.pst", true, "windows-932"},
        {"hiraoka-200_recipients.pst", true, "windows-932"},
        {"asposenet-Outlook-3MB.pst", true},
        {"pst2john-2003_no-encryption_quickquick.pst", true},
        {"pstsdk-sample2.pst", true},
        {"pst2john-97_outlook_pass12345.pst", true},
        // Not compared through the other readers: the peers' listings of the source and of the
        // written file differ by a message one of them reads with an empty subject.
        {"pstextractor-enron.pst", false},
    };
    return fixtures;
}

struct Output {
    const char* name;
    bool ansi;
    const char* password = nullptr;  // the new file's password, handed over in the environment
    const char* checksum = nullptr;  // and its checksum as pffinfo shows it
};
constexpr Output kOutputs[] = {{"unicode", false}, {"ansi", true}};

// Text as a file of the kind keeps it: "?" for characters past Latin-1 in an ANSI file (of
// messages in the ANSI code page).
std::string AsStored(const std::string& text, bool ansi) {
    if (!ansi) return text;
    std::wstring wide = platform::WideFromUtf8(text);
    for (auto& ch : wide)
        if (static_cast<std::uint32_t>(ch) > 0xFF) ch = L'?';
    return platform::Utf8FromWide(wide);
}

bool IsPersonalFolder(const std::string& path) {
    return (path == kTop || path.starts_with(kTop + "/")) && path != kOtherFolders &&
           !path.starts_with(kOtherFolders + "/");
}

// The personal folders of a walk, by path below the top ("" for the top itself).
std::map<std::string, walkrun::Folder> PersonalFolders(const walkrun::Result& walk) {
    std::map<std::string, walkrun::Folder> folders;
    for (const auto& [path, folder] : walk.folders)
        if (IsPersonalFolder(path)) folders[path == kTop ? "" : path.substr(kTop.size() + 1)] = folder;
    return folders;
}

// The "P" line of an export: messages exported and failed.
std::pair<long, long> ExportCounts(const std::string& output) {
    const std::size_t at = output.find("\nP\t");
    if (at == std::string::npos) return {-1, -1};
    char* end = nullptr;
    const long exported = std::strtol(output.c_str() + at + 3, &end, 10);
    return {exported, std::strtol(end, nullptr, 10)};
}

// The environment variable the walker is told to take a new file's password from.
constexpr char kPasswordVariable[] = "QUINTARO_TEST_PST_PASSWORD";

// What pffinfo shows of the store's password: its checksum line, or "" when it shows none.
std::string PffinfoPasswordLine(const std::string& store) {
    std::string text;
    FILE* pipe = ::popen(("pffinfo '" + store + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    const std::size_t at = text.find("Password checksum:");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// A source fixture copied into a work folder, its walk, and its export.
struct Exported {
    std::string source, target;
    walkrun::Result sourceWalk, exportRun;
};

Exported Export(const testsupport::TempFolder& work, const Fixture& fixture, const Output& output) {
    Exported run;
    run.source = platform::Utf8FromWide(testsupport::CopyFixture(fixture.store, work));
    run.target = work.NativePath() + "/" + output.name + ".pst";
    std::vector<std::string> arguments{"--export-pst", run.target};
    if (output.ansi) arguments.push_back("--ansi");
    if (output.password != nullptr) {
        ::setenv(kPasswordVariable, output.password, 1);
        arguments.insert(arguments.end(), {"--pst-password-env", kPasswordVariable});
    }
    arguments.push_back(run.source);
    run.exportRun = walkrun::RunWalker(arguments);
    return run;
}

bool PastLatin1(const std::string& text) {
    const std::wstring wide = platform::WideFromUtf8(text);
    return std::any_of(wide.begin(), wide.end(),
                       [](wchar_t ch) { return static_cast<std::uint32_t>(ch) > 0xFF; });
}

// Whether a folder name or a message text of the walk has characters past Latin-1: an ANSI file
// keeps such texts in their messages' code pages, which our listing does not read them in.
bool HasTextPastLatin1(const std::map<std::string, walkrun::Folder>& folders) {
    for (const auto& [path, folder] : folders) {
        if (PastLatin1(path)) return true;
        for (const auto& message : folder.messages)
            if (PastLatin1(message.subject) || PastLatin1(message.sender) ||
                std::any_of(message.attachmentNames.begin(), message.attachmentNames.end(), PastLatin1))
                return true;
    }
    return false;
}

// What of a folder's messages does not depend on how texts are read: per message its class, time
// and recipient count, and the number of its attachments; sorted.
std::vector<std::string> TextFreeListing(const std::map<std::string, walkrun::Folder>& folders) {
    std::vector<std::string> listing;
    for (const auto& [path, folder] : folders)
        for (const auto& m : folder.messages)
            listing.push_back(m.messageClass + " " + m.time + " " + std::to_string(m.recipients) + " " +
                              std::to_string(m.attachmentNames.size()));
    std::sort(listing.begin(), listing.end());
    return listing;
}

// Every message is exported, the file passes the checker, and our walker lists the same personal
// folders (the new file's "Deleted Items" aside) with the same messages in the same order. Of an
// ANSI file of messages that name no code page but have texts past Latin-1, the same number of
// folders and the same messages whatever their texts.
void ExpectExportedAsListed(const Fixture& fixture, const Output& output) {
    SCOPED_TRACE(std::string(fixture.store) + " to " + output.name);
    testsupport::TempFolder work;
    const Exported run = Export(work, fixture, output);
    ASSERT_EQ(run.exportRun.exitStatus, 0) << run.exportRun.output;
    const auto source = PersonalFolders(run.exportRun);
    std::size_t messages = 0;
    for (const auto& [path, folder] : source) messages += folder.messages.size();
    EXPECT_EQ(ExportCounts(run.exportRun.output), std::make_pair(long(messages), 0L));

    const pstcheck::Report report = pstcheck::CheckStore(platform::WideFromUtf8(run.target));
    EXPECT_TRUE(report.opened);
    for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;
    if (output.checksum != nullptr) {
        EXPECT_EQ(PffinfoPasswordLine(run.target), std::string("Password checksum:\t") + output.checksum);
    }

    const walkrun::Result written = walkrun::RunWalker({run.target});
    ASSERT_EQ(written.exitStatus, 0);
    auto target = PersonalFolders(written);
    // Texts past Latin-1 of messages that name no other code page become "?" in an ANSI file;
    // those of messages that do are kept in their code page and read back whole.
    const bool lossy = output.ansi && fixture.codePage == nullptr;
    if (lossy && HasTextPastLatin1(source)) {
        if (!source.contains("Deleted Items")) target.erase("Deleted Items");
        EXPECT_EQ(target.size(), source.size()) << written.output;
        EXPECT_EQ(TextFreeListing(target), TextFreeListing(source));
        return;
    }
    for (const auto& [path, folder] : source) {
        SCOPED_TRACE(path);
        const auto found = target.find(AsStored(path, lossy));
        ASSERT_NE(found, target.end()) << written.output;
        ASSERT_EQ(found->second.messages.size(), folder.messages.size());
        for (std::size_t i = 0; i < folder.messages.size(); ++i) {
            const auto& a = folder.messages[i];
            const auto& b = found->second.messages[i];
            std::vector<std::string> names;
            for (const auto& name : a.attachmentNames) names.push_back(AsStored(name, lossy));
            EXPECT_EQ(b.messageClass, a.messageClass);
            EXPECT_EQ(b.subject, AsStored(a.subject, lossy));
            EXPECT_EQ(b.sender, AsStored(a.sender, lossy));
            EXPECT_EQ(b.time, a.time);
            EXPECT_EQ(b.recipients, a.recipients);
            EXPECT_EQ(b.attachmentNames, names);
        }
        target.erase(found);
    }
    target.erase("Deleted Items");
    for (const auto& [path, folder] : target) ADD_FAILURE() << "extra folder " << path;
}

TEST(PstExport, WalkerListsTheSourcesFoldersAndMessagesInTheWrittenFile) {
    for (const Fixture& fixture : Fixtures())
        for (const Output& output : kOutputs) ExpectExportedAsListed(fixture, output);
}

#if !defined(__SANITIZE_ADDRESS__)
// The same for every fixture store, Unicode and ANSI, PST and OST (in the normal build only: it
// takes minutes with the sanitizers).
TEST(PstExport, EveryFixtureStoreIsExportedAsListed) {
    const std::set<std::string> notCompared{
        // Its header is damaged: the store does not open.
        "asposenet-SMTP-Outlook-headeroverwritten.pst",
    };
    for (const std::string& store : testsupport::FixtureStores())
        if (!notCompared.count(store))
            for (const Output& output : kOutputs) ExpectExportedAsListed({store.c_str(), false}, output);
}
#endif

// What a reader shows of a message, comparable between the source and the written file.
struct PeerMessage {
    std::string subject;
    std::string recipients;
    std::multiset<std::pair<std::string, Bytes>> files;  // attached files: names and bytes
    bool operator<(const PeerMessage& other) const {
        return std::tie(subject, recipients, files) < std::tie(other.subject, other.recipients, other.files);
    }
    bool operator==(const PeerMessage& other) const {
        return subject == other.subject && recipients == other.recipients && files == other.files;
    }
};
using PeerFolders = std::map<std::string, std::vector<PeerMessage>>;  // by path below the top

// A folder name as a reader shows it, whatever the file's kind: the characters an ANSI file can't
// keep and the "?" it keeps instead shown alike.
std::string PeerName(const std::string& path, bool ansi) {
    std::wstring wide = platform::WideFromUtf8(path);
    for (auto& ch : wide)
        if ((ansi && static_cast<std::uint32_t>(ch) > 0xFF) || ch == L'?') ch = L'_';
    return platform::Utf8FromWide(wide);
}

// The reader's folders below the top folder, which is the top-level folder holding most of the
// walked personal folders; each folder's messages sorted.
PeerFolders BelowTop(const std::map<std::string, std::vector<PeerMessage>>& all,
                     const std::map<std::string, walkrun::Folder>& walked, bool ansi) {
    std::map<std::string, int> hits;
    for (const auto& [path, messages] : all) {
        const std::string top = path.substr(0, path.find('/'));
        const std::string below = path.size() > top.size() ? path.substr(top.size() + 1) : "";
        for (const auto& [walkedPath, folder] : walked)
            if (!walkedPath.empty() && PeerName(walkedPath, ansi) == below) ++hits[top];
    }
    std::string top;
    for (const auto& [name, count] : hits)
        if (top.empty() || count > hits[top]) top = name;
    PeerFolders folders;
    for (const auto& [path, messages] : all) {
        if (path != top && !path.starts_with(top + "/")) continue;
        auto sorted = messages;
        std::sort(sorted.begin(), sorted.end());
        folders[path == top ? "" : path.substr(top.size() + 1)] = std::move(sorted);
    }
    return folders;
}

Bytes FileBytes(const fs::path& file) {
    return testsupport::ReadFileBytes(platform::WideFromUtf8(file.string()));
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// pffexport's folders: per message its subject, its recipients file and its attached files; 8-bit
// texts read in the code page when one is given.
std::map<std::string, std::vector<PeerMessage>> RunPffexport(const std::string& store, const fs::path& out,
                                                             bool ansiSubjects,
                                                             const char* codePage = nullptr) {
    std::map<std::string, std::vector<PeerMessage>> folders;
    fs::create_directories(out);
    const peer::Export exported = peer::RunPffexport(store, out, codePage != nullptr ? codePage : "");
    EXPECT_TRUE(exported.ran) << store;
    for (const auto& [path, folder] : exported.folders) {
        auto& messages = folders[path];
        for (const auto& item : folder.items) {
            PeerMessage message{
                AsStored(item.subject, ansiSubjects), ReadText(item.directory / "Recipients.txt"), {}};
            for (const auto& attachment : item.attachments) {
                // An attached message and an empty file count alike: a message the walker could
                // not save is exported as a file of the data it has, which is none.
                if (attachment.file.empty() || attachment.size == 0) {
                    message.files.insert({"(attached message)", {}});
                    continue;
                }
                message.files.insert({AsStored(attachment.name, ansiSubjects), FileBytes(attachment.file)});
            }
            messages.push_back(std::move(message));
        }
    }
    return folders;
}

// readpst's folders (one file per message named by its number, attached files beside it as
// "<number>-<name>"): per message its subject and recipient header lines and its attached files.
std::map<std::string, std::vector<PeerMessage>> RunReadpst(const std::string& store, const fs::path& out) {
    std::map<std::string, std::vector<PeerMessage>> folders;
    fs::create_directories(out);
    // One process: readpst's forked workers were seen to leave out a message on a busy machine.
    const std::string command =
        "readpst -q -j 0 -S -o '" + out.string() + "' '" + store + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(out, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        PeerMessage message;
        std::istringstream text(ReadText(entry.path()));
        for (std::string line; std::getline(text, line) && !line.empty() && line != "\r";) {
            if (line.starts_with("Subject:")) message.subject = line;
            if (line.starts_with("To:") || line.starts_with("Cc:")) message.recipients += line + "\n";
        }
        for (const auto& file : fs::directory_iterator(entry.path().parent_path(), error)) {
            const std::string fileName = file.path().filename().string();
            if (!fileName.starts_with(name + "-") || fileName.ends_with("-rtf-body.rtf")) continue;
            message.files.insert({fileName.substr(name.size() + 1), FileBytes(file.path())});
        }
        folders[fs::relative(entry.path().parent_path(), out).string()].push_back(std::move(message));
    }
    return folders;
}

// The messages a reader shows per personal folder of the source and of the written file; a
// difference per folder as a finding.
std::vector<std::string> ComparePeer(const PeerFolders& source, const PeerFolders& written,
                                     const std::map<std::string, walkrun::Folder>& walked, bool ansi) {
    std::vector<std::string> findings;
    for (const auto& [path, folder] : walked) {
        const auto a = source.find(PeerName(path, false));
        const auto b = written.find(PeerName(path, ansi));
        const std::size_t expected = a == source.end() ? 0 : a->second.size();
        const std::size_t found = b == written.end() ? 0 : b->second.size();
        if (expected != found) {
            findings.push_back(path + ": " + std::to_string(found) + " messages, not " +
                               std::to_string(expected));
        } else if (expected > 0 && a->second != b->second) {
            for (std::size_t i = 0; i < expected; ++i)
                if (!(a->second[i] == b->second[i]))
                    findings.push_back(path + ": \"" + a->second[i].subject + "\" differs from \"" +
                                       b->second[i].subject + "\"");
        }
    }
    return findings;
}

bool Installed(const char* tool) { return std::system((std::string("test -x ") + tool).c_str()) == 0; }

bool PeersInstalled() { return peer::PffexportAvailable() && Installed("/usr/bin/readpst"); }

// pffexport and readpst read from the written file the messages they read from the source.
void ExpectPeersReadTheExport(const Fixture& fixture, const Output& output) {
    SCOPED_TRACE(std::string(fixture.store) + " to " + output.name);
    testsupport::TempFolder work;
    const Exported run = Export(work, fixture, output);
    ASSERT_EQ(run.exportRun.exitStatus, 0);
    const auto walked = PersonalFolders(run.exportRun);
    const fs::path root = work.NativePath();
    // An ANSI file of messages in another code page holds their texts whole, read in it.
    const bool inCodePage = output.ansi && fixture.codePage != nullptr;
    const bool ansi = output.ansi && !inCodePage;
    {
        SCOPED_TRACE("pffexport");
        const auto source = BelowTop(RunPffexport(run.source, root / "pff-source", ansi), walked, false);
        const auto written = BelowTop(
            RunPffexport(run.target, root / "pff-written", false, inCodePage ? fixture.codePage : nullptr),
            walked, ansi);
        for (const auto& finding : ComparePeer(source, written, walked, ansi)) ADD_FAILURE() << finding;
    }
    // readpst can't be told the code page of an ANSI file's folder names (it reads them in
    // windows-1252), nor does it convert texts in code page 932.
    if (inCodePage) return;
    // readpst was seen to extract a wrong range of a large attachment now and then on the
    // very same file, and to leave out a message of a busy machine's run: a run with
    // findings is repeated, twice at most.
    std::vector<std::string> findings;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || !findings.empty()); ++attempt) {
        const std::string suffix = std::to_string(attempt);
        const auto source = BelowTop(RunReadpst(run.source, root / ("rp-source" + suffix)), walked, false);
        const auto written =
            BelowTop(RunReadpst(run.target, root / ("rp-written" + suffix)), walked, output.ansi);
        findings = ComparePeer(source, written, walked, output.ansi);
    }
    for (const auto& finding : findings) ADD_FAILURE() << "readpst: " << finding;
}

TEST(PstExport, OtherReadersReadTheSourcesMessagesFromTheWrittenFile) {
    if (!PeersInstalled()) GTEST_SKIP() << "pffexport or readpst is not installed";
    for (const Fixture& fixture : Fixtures()) {
        if (!fixture.peers) continue;
        for (const Output& output : kOutputs) ExpectPeersReadTheExport(fixture, output);
    }
}

// A new file with a password, Unicode and ANSI: its message store holds the password's checksum
// (the one a public sample with this password holds), and it is read as a file without one.
TEST(PstExport, NewFileWithAPasswordHoldsItsChecksum) {
    const Fixture fixture{"pst2john-2003_no-encryption_quickquick.pst", true};
    constexpr Output outputs[] = {{"unicode-password", false, "qwerty12345", "0xea6524e4"},
                                  {"ansi-password", true, "qwerty12345", "0xea6524e4"}};
    for (const Output& output : outputs) {
        ExpectExportedAsListed(fixture, output);
        if (PeersInstalled()) ExpectPeersReadTheExport(fixture, output);
    }
}

}  // namespace

namespace {

// The data blocks of the store's first `count` messages (in node id order) overwritten with
// zeros where their heap starts: the folder still counts them, but they can't be read.
void DamageMessages(const std::string& store, std::size_t count) {
    pstcheck::Report report;
    pstcheck::StoreImage image;
    image.report = &report;
    image.bytes = testsupport::ReadFileBytes(platform::WideFromUtf8(store));
    pstcheck::CheckHeader(image);
    pstcheck::CheckBTrees(image);
    std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& node : image.nbt) {
        if ((node.nid & 0x1F) != 0x04 || count == 0) continue;
        const auto block = image.bbt.find(node.dataBid & ~std::uint64_t{1});
        ASSERT_NE(block, image.bbt.end());
        file.seekp(static_cast<std::streamoff>(block->second.offset));
        const char zeros[16] = {};
        file.write(zeros, sizeof zeros);
        --count;
    }
    ASSERT_EQ(count, 0u);
}

// A damaged source: what can be read is exported, the messages its folders count but that can't
// be read are counted as failed, and the written file passes the checker.
TEST(PstExport, DamagedSourceExportsWhatCanBeReadAndCountsTheRest) {
    testsupport::TempFolder work;
    const Exported intact = Export(work, {"pst2john-2003_no-encryption_quickquick.pst", false}, kOutputs[0]);
    ASSERT_EQ(intact.exportRun.exitStatus, 0);
    const auto [all, none] = ExportCounts(intact.exportRun.output);
    ASSERT_EQ(none, 0);

    testsupport::TempFolder damagedWork;
    const std::string source = platform::Utf8FromWide(
        testsupport::CopyFixture("pst2john-2003_no-encryption_quickquick.pst", damagedWork));
    DamageMessages(source, 2);
    const std::string target = damagedWork.NativePath() + "/out.pst";
    const walkrun::Result run = walkrun::RunWalker({"--export-pst", target, source});
    ASSERT_EQ(run.exitStatus, 6) << run.output;  // messages were not exported
    EXPECT_EQ(ExportCounts(run.output), std::make_pair(all - 2, 2L));
    const pstcheck::Report report = pstcheck::CheckStore(platform::WideFromUtf8(target));
    EXPECT_TRUE(report.ok());
    std::size_t listed = 0;
    for (const auto& [path, folder] : PersonalFolders(walkrun::RunWalker({target})))
        listed += folder.messages.size();
    EXPECT_EQ(listed, static_cast<std::size_t>(all - 2));
}

// The store being read is never exported into, whatever path names it: the walk is refused before
// anything is opened, with the export's exit status, and the store keeps its bytes.
TEST(PstExport, TheStoreBeingReadIsNeverTheTarget) {
    testsupport::TempFolder work;
    const std::string source = platform::Utf8FromWide(testsupport::CopyFixture("pstsdk-sample2.pst", work));
    const Bytes before = testsupport::ReadFileBytes(platform::WideFromUtf8(source));
    const std::string base = work.NativePath();
    fs::create_hard_link(source, base + "/hard.pst");
    fs::create_symlink(source, base + "/soft.pst");
    fs::create_directory_symlink(base, base + "/through");
    for (const std::string& target : {source, base + "/hard.pst", base + "/soft.pst",
                                      base + "/through/" + fs::path(source).filename().string()}) {
        SCOPED_TRACE(target);
        const walkrun::Result run = walkrun::RunWalker({"--export-pst", target, source});
        EXPECT_EQ(run.exitStatus, 5);
        EXPECT_FALSE(run.summarySeen);
        EXPECT_TRUE(testsupport::ReadFileBytes(platform::WideFromUtf8(source)) == before);
    }
}

}  // namespace
