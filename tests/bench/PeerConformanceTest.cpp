// The walker against a peer reader (pffexport) on every store fixture: in each folder the same
// number of items, the same subjects, the same attachments with byte-identical saved files.
// Each known difference is listed below with its reason; a difference that is not listed, and a
// listed one that no longer occurs, both fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bench/pstcheck/PstChecker.h"
#include "platform/Text.h"
#include "shared/PstCrypt.h"
#include "tests/bench/PeerExport.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/CodePageStore.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct KnownDifference {
    const char* store;
    const char* difference;  // as Compare words it, or the start of such texts
    const char* reason;
};

// Where the walker and the peer differ, and why.
const KnownDifference kKnownDifferences[] = {
    {"asposenet-AddingBulkMessages-badheadercrc.pst", "walker exit 0, peer failed",
     "the peer refuses the store for its header checksums; the header's fields themselves are usable"},
    {"asposenet-SampleOstFile.ost",
     "folder Root - Mailbox/IPM_SUBTREE/Inbox \"RTF newsletter copy\": attachment name ",
     "embedded pictures of an RTF body: the attachment name is the display name \"Picture (Device "
     "Independent "
     "Bitmap)\" where the peer takes the short file name; the saved bytes are the same"},
    {"asposenet-SampleOstFile.ost",
     "folder Root - Mailbox/IPM_SUBTREE/Sent Items \"RTF newsletter copy\": attachment name ",
     "as in the inbox: display names where the peer takes file names"},
    {"asposenet-Test_part1.pst", "folder Contacts",
     "the node B-tree holds twelve more contacts of this folder than its contents table, which the peer "
     "reads "
     "(copies of six of its contacts); readpst with deleted items finds 19"},
    {"hiraoka-contacts97-2002.pst",
     // The contacts folder under its name read in code page 932, with its contact.
     "folder \xe9\x80\xa3\xe7\xb5\xa1\xe5\x85\x88 (Contact dedicated): 1 / 0 items",
     "the contacts folder's 8-bit name is in code page 932, which the store's messages name and the walker "
     "reads it in, where the peer reads it as Windows-1252, so the two folder names differ (one contact in "
     "either)"},
    {"hiraoka-contacts97-2002.pst",
     // The same folder under the peer's reading of the name, below the peer's top folder.
     "peer folder Outlook \xc6\x92"
     "f\xef\xbf\xbd[\xc6\x92^ \xc6\x92t\xc6\x92_\xc6\x92"
     "C\xc6\x92\xe2\x80\xb9\xe2\x80\x9a\xc3\x8c\xc6\x92g\xc6\x92"
     "b\xc6\x92v/\xcb\x9c"
     "A\xe2\x80\x94\xef\xbf\xbd\xef\xbf\xbd\xc3\xa6 (Contact dedicated): 1 items not walked",
     "the same folder under the peer's name"},
};

// The folder path of the walker without the tree's group items: "Personal Folders/Inbox" is
// "Inbox", "Personal Folders/Other Folders/Search Root" is "Search Root".
std::string WalkerFolderKey(const std::string& path) {
    std::string key = path;
    for (const char* group : {"Personal Folders", "Other Folders"}) {
        const std::string prefix = std::string(group) + "/";
        if (key == group) return std::string();
        if (key.starts_with(prefix)) key = key.substr(prefix.size());
    }
    return key;
}

// The peer folder a walker folder stands for: the same path, or the same path below one or more
// levels that the walker's tree leaves out (the top of the personal folders, the mailbox root).
const peer::Folder* FindPeerFolder(const peer::Export& exported, const std::string& key,
                                   std::set<std::string>& matched) {
    const peer::Folder* best = nullptr;
    std::string bestPath;
    if (key.empty()) {
        // "Personal Folders" stands for the top of the personal folders: the peer's top-level
        // folder with the most folders below it.
        std::size_t mostBelow = 0;
        for (const auto& [path, folder] : exported.folders) {
            if (path.find('/') != std::string::npos) continue;
            std::size_t below = 0;
            for (const auto& other : exported.folders) below += other.first.starts_with(path + "/") ? 1 : 0;
            if (best == nullptr || below > mostBelow) {
                best = &folder;
                bestPath = path;
                mostBelow = below;
            }
        }
        if (best != nullptr) matched.insert(bestPath);
        return best;
    }
    for (const auto& [path, folder] : exported.folders) {
        const bool same = path == key || (!key.empty() && path.ends_with("/" + key));
        if (!same || (best != nullptr && path.size() >= bestPath.size())) continue;
        best = &folder;
        bestPath = path;
    }
    if (best != nullptr) matched.insert(bestPath);
    return best;
}

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    return testsupport::ReadFileBytes(platform::WideFromUtf8(file.string()));
}

// The files the walker saved for one message, by content.
std::multiset<std::vector<std::uint8_t>> SavedFiles(const fs::path& folder) {
    std::multiset<std::vector<std::uint8_t>> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) files.insert(Bytes(entry.path()));
    return files;
}

std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) joined += (joined.empty() ? "" : "|") + text;
    return joined;
}

// The peer writes each character that a file name can't hold, and some others, as "_".
bool SameName(const std::string& peerName, const std::string& ours) {
    const std::wstring a = platform::WideFromUtf8(peerName);
    const std::wstring b = platform::WideFromUtf8(ours);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && a[i] != L'_') return false;
    }
    return true;
}

bool HasName(const std::vector<std::string>& names, const std::string& peerName) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return SameName(peerName, name); });
}

// How well a peer item fits a message of the same subject: by attachment count and names.
int Fit(const walkrun::Message& ours, const peer::Item& theirs) {
    int fit = ours.attachmentNames.size() == theirs.attachments.size() ? 1000 : 0;
    for (const auto& attachment : theirs.attachments)
        fit += HasName(ours.attachmentNames, attachment.name) ? 1 : 0;
    return fit;
}

void CompareMessage(const std::string& where, const walkrun::Message& ours, const fs::path& savedFolder,
                    const peer::Item& theirs, std::vector<std::string>& differences) {
    // The peer writes no attachments of meeting requests and responses.
    if (theirs.kind == "Meeting" && theirs.attachments.empty()) return;
    if (ours.attachmentNames.size() != theirs.attachments.size()) {
        std::vector<std::string> names;
        for (const auto& attachment : theirs.attachments) names.push_back(attachment.name);
        differences.push_back(where + ": attachments " + Join(ours.attachmentNames) + " / " + Join(names));
        return;
    }
    std::multiset<std::vector<std::uint8_t>> peerFiles;
    for (const auto& attachment : theirs.attachments) {
        if (attachment.file.empty()) continue;
        peerFiles.insert(Bytes(attachment.file));
        if (!HasName(ours.attachmentNames, attachment.name)) {
            differences.push_back(where + ": attachment name " + attachment.name);
        }
    }
    if (SavedFiles(savedFolder) != peerFiles) differences.push_back(where + ": attachment bytes");
}

fs::path SaveFolderOf(const fs::path& root, const std::string& folderPath, std::size_t row) {
    fs::path folder = root;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = folderPath.find('/', start);
        std::string level =
            folderPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (level.empty() || level == "." || level == "..") level = "_";
        folder /= level;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%05zu", row);
    return folder / number;
}

// The differences between the walk and the peer's export of one store.
std::vector<std::string> Compare(const walkrun::Result& walk, const peer::Export& exported,
                                 const fs::path& saved) {
    std::vector<std::string> differences;
    std::set<std::string> matched;
    for (const auto& [path, folder] : walk.folders) {
        const std::string key = WalkerFolderKey(path);
        const peer::Folder* theirs = FindPeerFolder(exported, key, matched);
        // Items of the classes the peer reports as skipped are left out on both sides.
        std::vector<std::size_t> compared;
        for (std::size_t i = 0; i < folder.messages.size(); ++i) {
            if (!exported.skippedClasses.contains(folder.messages[i].messageClass)) compared.push_back(i);
        }
        const std::size_t peerCount = theirs ? theirs->items.size() : 0;
        if (compared.size() != peerCount) {
            differences.push_back("folder " + key + ": " + std::to_string(compared.size()) + " / " +
                                  std::to_string(peerCount) + " items");
        }
        if (theirs == nullptr) continue;
        // Messages pair up by subject and, among equal subjects, by their attachments.
        std::multimap<std::string, const peer::Item*> peerBySubject;
        for (const auto& item : theirs->items) peerBySubject.emplace(item.subject, &item);
        for (const std::size_t i : compared) {
            const walkrun::Message& message = folder.messages[i];
            auto [found, end] = peerBySubject.equal_range(message.subject);
            for (auto candidate = found; candidate != end; ++candidate) {
                if (Fit(message, *candidate->second) > Fit(message, *found->second)) found = candidate;
            }
            const std::string where = "folder " + key + " \"" + message.subject + "\"";
            if (found == end) {
                differences.push_back(where + ": subject only here");
                continue;
            }
            CompareMessage(where, message, SaveFolderOf(saved, path, i + 1), *found->second, differences);
            peerBySubject.erase(found);
        }
        for (const auto& [subject, item] : peerBySubject) {
            differences.push_back("folder " + key + " \"" + subject + "\": subject only in the peer");
        }
    }
    for (const auto& [path, folder] : exported.folders) {
        if (!folder.items.empty() && !matched.contains(path)) {
            differences.push_back("peer folder " + path + ": " + std::to_string(folder.items.size()) +
                                  " items not walked");
        }
    }
    return differences;
}

TEST(PeerConformance, EveryStoreFixtureMatchesThePeerOrTheKnownDifferences) {
    ASSERT_TRUE(peer::PffexportAvailable()) << "pffexport is not installed (scripts/install-deps.sh)";
    std::multimap<std::string, std::string> known;
    for (const auto& entry : kKnownDifferences) {
        if (*entry.store != '\0') known.emplace(entry.store, entry.difference);
    }
    for (const std::string& store : testsupport::FixtureStores()) {
        testsupport::TempFolder work;
        const fs::path saved = fs::path(work.NativePath()) / "saved";
        const std::string copy = platform::Utf8FromWide(testsupport::CopyFixture(store, work));
        const walkrun::Result walk = walkrun::RunWalker({"--save", saved.string(), copy});
        const peer::Export exported = peer::RunPffexport(copy, work.NativePath());
        std::vector<std::string> differences;
        if (walk.exitStatus == 0 && exported.ran) {
            differences = Compare(walk, exported, saved);
        } else if (walk.exitStatus != 2 || exported.ran) {  // both refusing the store agree
            differences.push_back("walker exit " + std::to_string(walk.exitStatus) + ", peer " +
                                  (exported.ran ? "ran" : "failed"));
        }
        // A known difference covers every difference that starts with its text.
        std::set<std::string> used;
        for (const auto& difference : differences) {
            bool covered = false;
            for (auto [it, end] = known.equal_range(store); it != end; ++it) {
                if (!difference.starts_with(it->second)) continue;
                covered = true;
                used.insert(it->second);
            }
            EXPECT_TRUE(covered) << store << ": " << difference;
        }
        for (auto [it, end] = known.equal_range(store); it != end; ++it) {
            EXPECT_TRUE(used.contains(it->second)) << store << ": no longer differs: " << it->second;
        }
    }
}

}  // namespace

namespace {

// In this store the attachment "text file.txt" keeps its 29 bytes of data in the heap of its
// attachment object: one permutation-encoded block at this file offset, the data in allocation 3.
constexpr const char* kTinyStore = "asposenet-Outlook-3MB.pst";
constexpr std::streamoff kTinyBlockOffset = 60736;
constexpr std::size_t kTinyBlockSize = 220;
constexpr std::size_t kTinyAllocation = 3;

std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The block checksum of the store format: CRC-32 (polynomial 0xEDB88320) from 0, not inverted.
std::uint32_t BlockCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Rewrites the attachment's data in the store copy as the given bytes: the allocation shrinks,
// the allocations behind it move up, and the block's checksum is made anew.
void ShrinkAttachmentData(const std::string& store, const std::vector<std::uint8_t>& data) {
    std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> block(kTinyBlockSize);
    file.seekg(kTinyBlockOffset);
    file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    pstcrypt::PermuteDecode(block.data(), block.size());
    ASSERT_EQ(block[2], 0xEC);
    const std::size_t pageMap = U16(block, 0);
    const std::size_t count = U16(block, pageMap);
    const auto start = [&](std::size_t i) {
        return static_cast<std::size_t>(U16(block, pageMap + 4 + 2 * i));
    };
    const std::size_t begin = start(kTinyAllocation - 1);
    const std::size_t end = start(kTinyAllocation);
    ASSERT_EQ(end - begin, 29u);
    const std::size_t shift = end - begin - data.size();
    std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(begin));
    const std::size_t used = start(count);
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(end),
              block.begin() + static_cast<std::ptrdiff_t>(used),
              block.begin() + static_cast<std::ptrdiff_t>(begin + data.size()));
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(used - shift),
              block.begin() + static_cast<std::ptrdiff_t>(used), 0);
    for (std::size_t i = kTinyAllocation; i <= count; ++i)
        PutU16(block, pageMap + 4 + 2 * i, static_cast<std::uint32_t>(start(i) - shift));

    pstcrypt::PermuteEncode(block.data(), block.size());
    file.seekp(kTinyBlockOffset);
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // The trailer closes the 64-byte aligned block: cb, wSig, dwCRC, bid.
    const std::uint32_t crc = BlockCrc(block);
    const std::uint8_t crcBytes[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                      static_cast<std::uint8_t>(crc >> 16),
                                      static_cast<std::uint8_t>(crc >> 24)};
    file.seekp(kTinyBlockOffset + static_cast<std::streamoff>((kTinyBlockSize + 16 + 63) / 64 * 64 - 16 + 4));
    file.write(reinterpret_cast<const char*>(crcBytes), 4);
}

// Contents of the files below the folder whose names end with the text.
std::multiset<std::vector<std::uint8_t>> FilesNamed(const fs::path& folder, const std::string& ending) {
    std::multiset<std::vector<std::uint8_t>> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(ending))
            files.insert(Bytes(entry.path()));
    }
    return files;
}

// Attachment data of 1 to 8 bytes held in the heap is the attachment's content, also when its
// bytes read like the id of a subnode.
TEST(PeerConformance, AttachmentsOfOneToEightBytesAreSavedAsThePeerExtractsThem) {
    ASSERT_TRUE(peer::PffexportAvailable());
    const std::vector<std::uint8_t> lookalike = {0x45, 0x82, 0x00, 0x00, 't', 'i', 'n', 'y'};
    for (std::size_t length : {1, 4, 8}) {
        testsupport::TempFolder work;
        const fs::path saved = fs::path(work.NativePath()) / "saved";
        const std::string copy = platform::Utf8FromWide(testsupport::CopyFixture(kTinyStore, work));
        const std::vector<std::uint8_t> data(lookalike.begin(),
                                             lookalike.begin() + static_cast<std::ptrdiff_t>(length));
        ShrinkAttachmentData(copy, data);
        ASSERT_EQ(walkrun::RunWalker({"--save", saved.string(), copy}).exitStatus, 0);
        const peer::Export exported = peer::RunPffexport(copy, work.NativePath());
        ASSERT_TRUE(exported.ran);
        const auto ours = FilesNamed(saved, "text file.txt");
        EXPECT_TRUE(ours.contains(data)) << length << " bytes";
        EXPECT_EQ(ours, FilesNamed(fs::path(work.NativePath()) / "peer.export", "_text file.txt"))
            << length << " bytes";
    }
}

// A field of one of pffexport's item files ("Sender name:\t\t\tAnn"): its value.
std::string PeerField(const fs::path& file, const std::string& label) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(label)) {
            const std::size_t start = line.find_first_not_of('\t', label.size());
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    return {};
}

std::string Utf8(const std::wstring& text) { return platform::Utf8FromWide(text); }

std::string TextOf(const fs::path& file) {
    const auto bytes = Bytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// pffexport, told the code page of our writer's ANSI store, reads back every folder name, subject,
// body, sender, recipient and attachment (name and bytes), also of the message that names only
// its locale; our checker finds the store sound.
TEST(PeerConformance, CodePageStoresAreReadBackInTheirCodePage) {
    ASSERT_TRUE(peer::PffexportAvailable());
    const std::string top = "Top of Personal Folders/";
    for (const int codePage : {932, 1251}) {
        SCOPED_TRACE(codePage);
        testsupport::TempFolder work;
        const std::wstring store = work.Path() + L"/codepage.pst";
        testsupport::CodePageStore written;
        std::string error;
        ASSERT_TRUE(testsupport::MakeCodePageStore(store, codePage, written, error)) << error;
        const pstcheck::Report report = pstcheck::CheckStore(store);
        EXPECT_TRUE(report.opened);
        for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;

        const peer::Export exported =
            peer::RunPffexport(Utf8(store), work.NativePath(), "windows-" + std::to_string(codePage));
        ASSERT_TRUE(exported.ran);
        for (const std::wstring& folder : written.folders)
            EXPECT_TRUE(exported.folders.contains(top + Utf8(folder))) << Utf8(folder);
        for (const testsupport::CodePageMessage& message : written.messages) {
            SCOPED_TRACE(Utf8(message.subject));
            const auto folder = exported.folders.find(top + Utf8(message.folder));
            ASSERT_NE(folder, exported.folders.end());
            ASSERT_EQ(folder->second.items.size(), 1u);
            const peer::Item& item = folder->second.items[0];
            EXPECT_EQ(item.subject, Utf8(message.subject));
            EXPECT_EQ(PeerField(item.directory / "OutlookHeaders.txt", "Sender name:"), Utf8(message.sender));
            EXPECT_EQ(PeerField(item.directory / "Recipients.txt", "Display name:"), Utf8(message.recipient));
            EXPECT_EQ(TextOf(item.directory / "Message.txt"), Utf8(message.body));
            ASSERT_EQ(item.attachments.size(), 1u);
            EXPECT_EQ(item.attachments[0].name, Utf8(message.attachmentName));
            EXPECT_EQ(Bytes(item.attachments[0].file), message.attachmentData);
        }
    }
}

// A header text as readpst writes text past ASCII: one encoded word of its UTF-8 in base64.
std::string EncodedWord(const std::string& utf8) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "=?utf-8?B?";
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, utf8.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < left ? static_cast<std::uint8_t>(utf8[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j) out += j <= left ? kDigits[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return out + "?=";
}

// readpst reads a message's 8-bit texts in the code page the message (or its locale) names: of
// our writer's Cyrillic store it shows every subject, sender and recipient, and extracts every
// attachment under its name with its bytes. (It reads folder names in windows-1252 whatever it is
// told, and leaves texts in code page 932 unconverted, so the Japanese store is not compared.)
TEST(PeerConformance, ReadpstReadsTheCyrillicStoreInItsMessagesCodePage) {
    if (std::system("test -x /usr/bin/readpst") != 0) GTEST_SKIP() << "readpst is not installed";
    testsupport::TempFolder work;
    const std::wstring store = work.Path() + L"/cyrillic.pst";
    testsupport::CodePageStore written;
    std::string error;
    ASSERT_TRUE(testsupport::MakeCodePageStore(store, 1251, written, error)) << error;
    const fs::path out = fs::path(work.NativePath()) / "readpst";
    fs::create_directories(out);
    const std::string command =
        "readpst -q -S -o '" + out.string() + "' '" + Utf8(store) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::multiset<std::string> headers, expectedHeaders;
    std::multiset<std::pair<std::string, std::vector<std::uint8_t>>> files, expectedFiles;
    for (const auto& message : written.messages) {
        expectedHeaders.insert("Subject: " + EncodedWord(Utf8(message.subject)));
        expectedHeaders.insert("From: " + EncodedWord(Utf8(message.sender)) + " <sender@example.org>");
        expectedHeaders.insert("To: " + EncodedWord(Utf8(message.recipient)));
        expectedFiles.insert({Utf8(message.attachmentName), message.attachmentData});
    }
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(out, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file()) continue;
        if (const std::size_t dash = name.find('-'); dash != std::string::npos) {
            files.insert({name.substr(dash + 1), Bytes(entry.path())});
            continue;
        }
        std::istringstream text(TextOf(entry.path()));
        for (std::string line; std::getline(text, line) && !line.empty();)
            if (line.starts_with("Subject:") || line.starts_with("From:") || line.starts_with("To:"))
                headers.insert(line);
    }
    EXPECT_EQ(headers, expectedHeaders);
    EXPECT_EQ(files, expectedFiles);
}

}  // namespace
