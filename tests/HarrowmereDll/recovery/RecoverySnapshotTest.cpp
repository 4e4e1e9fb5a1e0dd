/*
 * Checks how recovery results are kept on disk: in the index files that CKRDeepPstParcer owns
 * while it lives, and in the snapshot that SavePSTSnapIn writes and LoadPSTSnapIn reads. Loading a
 * snapshot opens the store it names, so that store must still be in its place. The snapshot tests
 * work on the process-wide CurrentStore and OpenStoreList, which is why they close their stores
 * before loading and again at the end. Many checks read or change the snapshot at fixed offsets: a
 * header, then the folder section, then copies of the index files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "HarrowmereDll/recovery/SnapshotFile.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempFolder;

// Reads a number stored lowest byte first: the bytes 64 00 00 00 in hex give 100. It does not
// check the length, so the caller must know that at + 4 bytes are there.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
}

TEST(DeepRecoveryIndex, FilesLiveBesideTheWorkFolderAndGoWithTheStore) {
    TempFolder base;
    std::vector<std::wstring> paths;
    {
        // Both indexes get the same work folder and so share one data folder beside it. Their file
        // names must differ, or one would overwrite the other's records.
        CKRDeepPstParcer index(base.Path() + L"/PSTTempPath");
        CKRDeepPstParcer other(base.Path() + L"/PSTTempPath");
        EXPECT_EQ(index.GetDataFolder(), base.Path() + L"/HarrowmereDataPath");
        for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
            paths.push_back(index.File(i).Path());
            EXPECT_NE(index.File(i).Path(), other.File(i).Path());
            EXPECT_EQ(index.File(i).Path().size(), index.GetDataFolder().size() + 1 + 38 + 4);
        }
        // An index file that carries a count starts as 4 bytes holding 0; the spare file starts
        // empty.
        EXPECT_EQ(testsupport::ReadFileBytes(paths[0]).size(), 4u);
        EXPECT_EQ(testsupport::ReadFileBytes(paths[1]).size(), 0u);
        // By their low five bits 0x24, 0x44 and 0x64 are messages and 0x22 is a folder. 0x21 has
        // type 1 and goes into neither index.
        for (std::uint32_t nid : {0x24u, 0x44u, 0x64u, 0x22u, 0x21u})
            index.AddRecoveredNode({nid, 0x100, 0, 0x8022});
        EXPECT_EQ(index.MessageCount(), 3u);
        EXPECT_EQ(index.FolderCount(), 1u);
        // Read while the index is still open, so the records and the updated count must already
        // have reached the file.
        const auto bytes = testsupport::ReadFileBytes(paths[3]);
        // A 4-byte count and three records of 32 bytes: 4 + 3 * 32 = 100.
        ASSERT_EQ(bytes.size(), 100u);
        EXPECT_EQ(U32At(bytes, 0), 3u);
        ST_RECOVERED_NODE node;
        ASSERT_TRUE(index.ReadMessage(2, node));
        EXPECT_EQ(node.nid, 0x64u);
        EXPECT_EQ(node.nidParent, 0x8022u);
        // Records are numbered from 0, so with three of them 3 is the first number past the end.
        // Callers use this failure to end their loops.
        EXPECT_FALSE(index.ReadMessage(3, node));
    }
    // Both indexes were destroyed at the brace above. The paths were copied out beforehand, so the
    // files can be looked for after their owner is gone.
    for (const auto& path : paths) EXPECT_FALSE(platform::PathExists(path));
}

TEST(DeepRecoveryIndex, BlockCandidatesComeInAppendOrder) {
    TempFolder base;
    CKRDeepPstParcer index(base.Path() + L"/PSTTempPath");
    index.AddRecoveredBlock({100, 200, 0x4000, 0});     // a leaf page covering 100..200
    index.AddRecoveredBlock({150, 150, 0x9000, 512});   // one block
    index.AddRecoveredBlock({10, 1000000, 0x8000, 0});  // a wide range
    index.AddRecoveredBlock({300, 400, 0x5000, 0});
    // Gives the offsets of the candidates in the order returned. A record is a candidate when
    // firstBid <= bid <= lastBid: 150 lies in the first three records, 350 only in the wide range
    // and in 300..400.
    auto firsts = [&](std::uint64_t bid) {
        std::vector<std::int64_t> out;
        for (const auto& r : index.FindBlockCandidates(bid)) out.push_back(r.offset);
        return out;
    };
    // The exact match at 0x9000 is not moved to the front; a caller that prefers it has to pick it
    // out.
    EXPECT_EQ(firsts(150), (std::vector<std::int64_t>{0x4000, 0x9000, 0x8000}));
    EXPECT_EQ(firsts(350), (std::vector<std::int64_t>{0x8000, 0x5000}));
    EXPECT_EQ(firsts(5), (std::vector<std::int64_t>{}));
    // Lookups have already run by now, so whatever the index prepared for them must take in this
    // record as well.
    index.AddRecoveredBlock({5, 5, 0x100, 64});  // the lookup sees later appends
    EXPECT_EQ(firsts(5), (std::vector<std::int64_t>{0x100}));
}

class RecoverySnapshot : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so no open store reaches the next test. It also comes
    // before the members are destroyed, so the stores are closed while m_work still exists.
    void TearDown() override { CloseAllPSTFile(); }
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of their declaration.
    TempFolder m_work;
    const std::wstring m_store = testsupport::CopyFixture("hiraoka-simple.pst", m_work);
    std::wstring m_snapshot = m_work.Path() + L"/store.qrsnp";

    // Opens the store, gives it a small hierarchy and saves a snapshot of it.
    void SaveSample(int deep) {
        // A failed ASSERT only leaves this helper. The calling test goes on and then fails at its
        // own checks of the snapshot.
        ASSERT_TRUE(OpenPSTFile(m_store, m_work.Path(), deep));
        CFolderContainer& folders = CurrentStore->GetFolders();
        // The last two numbers are the folder's own node id and its parent's. Parents are added
        // before their children here.
        folders.AddFolder(L"Top of Personal Folders", L"", L"", 0, 0x8022, kRootFolderNid, false, false);
        folders.AddFolder(L"Inbox \u6536\u4EF6\u7BB1", L"IPF.Note", L"", 7, 0x8042, 0x8022, false, false);
        folders.AddFolder(L"Sub", L"IPF.Note", L"", 1, 0x8062, 0x8042, false, false);
        folders.AddFolder(L"Calendar", L"IPF.Appointment", L"", 2, 0x8082, 0x8022, false, false);
        SavePSTSnapIn(m_store, m_snapshot);
        // Closed so that a later load has to open the store itself and cannot find it still
        // registered.
        ClosePSTFile(m_store);
    }
    // Writes one line per folder, parents before children, with one space of indent for each
    // level: "Sub", under "Inbox" under the top folder, gets two. One string comparison thus
    // covers nesting, order and values.
    static std::wstring Outline(const FolderList& list, int depth = 0) {
        std::wstring out;
        for (const auto& r : list) {
            out += std::wstring(static_cast<std::size_t>(depth), L' ') + r->displayName + L"|" +
                   r->containerClass + L"|" + std::to_wstring(r->contentCount) + L"|" +
                   std::to_wstring(r->nodeId) + L"|" + std::to_wstring(r->parentNodeId) + L"\n" +
                   Outline(r->children, depth + 1);
        }
        return out;
    }
};

TEST_F(RecoverySnapshot, RoundTripRestoresTheHierarchyAndTheTemporaryBase) {
    SaveSample(0);
    const auto bytes = testsupport::ReadFileBytes(m_snapshot);
    ASSERT_GT(bytes.size(), 60u);
    // The header's five pairs of offset and size for the index copies, from 20 to 60. A store that
    // was not opened deep has no index files, so all ten numbers are 0.
    for (std::size_t at = 20; at < 60; at += 4) EXPECT_EQ(U32At(bytes, at), 0u);
    EXPECT_EQ(U32At(bytes, 12) + U32At(bytes, 16), bytes.size());  // ends with the folder section

    ASSERT_TRUE(LoadPSTSnapIn(m_snapshot));
    EXPECT_TRUE(CurrentStore->IsSnapshotLoaded());
    // Node ids appear in decimal: 0x8022 is 32802, and the root folder's id is 290.
    EXPECT_EQ(Outline(CurrentStore->GetFolders().TopLevel()),
              L"Top of Personal Folders||0|32802|290\n Inbox \u6536\u4EF6\u7BB1|IPF.Note|7|32834|32802\n"
              L"  Sub|IPF.Note|1|32866|32834\n Calendar|IPF.Appointment|2|32898|32802\n");
    // Saving the loaded store and loading again does not nest the work folder deeper.
    EXPECT_EQ(GetPSTTempFolderPath(), m_work.Path() + L"/PSTTempPath");
    // Had the snapshot stored the work folder itself as the base, the next load would end up in
    // PSTTempPath/PSTTempPath.
    SavePSTSnapIn(m_store, m_snapshot);
    ClosePSTFile(m_store);
    ASSERT_TRUE(LoadPSTSnapIn(m_snapshot));
    EXPECT_EQ(GetPSTTempFolderPath(), m_work.Path() + L"/PSTTempPath");
}

TEST_F(RecoverySnapshot, DeepSnapshotCarriesTheIndexFiles) {
    ASSERT_TRUE(OpenPSTFile(m_store, m_work.Path(), 1));
    // 0x2224 & 0x1F is 4, so this node goes to the message index, the fourth file.
    CurrentStore->GetDeepIndex().AddRecoveredNode({0x2224, 0x100, 0, 0x8042});
    CurrentStore->GetDeepIndex().AddRecoveredBlock({0x100, 0x100, 0x4400, 96});
    SavePSTSnapIn(m_store, m_snapshot);
    ClosePSTFile(m_store);
    const auto bytes = testsupport::ReadFileBytes(m_snapshot);
    // The sizes are the second halves of the pairs, hence steps of 8 from 24. The two indexes with
    // one record take 4 + 32 = 36 bytes; the first has only its count.
    const std::uint32_t sizes[5] = {U32At(bytes, 24), U32At(bytes, 32), U32At(bytes, 40), U32At(bytes, 48),
                                    U32At(bytes, 56)};
    EXPECT_EQ(sizes[0], 4u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_EQ(sizes[2], 0u);
    EXPECT_EQ(sizes[3], 36u);
    EXPECT_EQ(sizes[4], 36u);
    // A copy of size 0 takes no room, so the second file's offset at 28 equals the fourth file's
    // at 44.
    EXPECT_EQ(U32At(bytes, 28), U32At(bytes, 44));  // the empty spare copies sit at the message index
    EXPECT_EQ(U32At(bytes, 52) + sizes[4], bytes.size());

    ASSERT_TRUE(LoadPSTSnapIn(m_snapshot));
    EXPECT_TRUE(CurrentStore->IsDeep());
    EXPECT_EQ(CurrentStore->GetDeepIndex().MessageCount(), 1u);
    ASSERT_EQ(CurrentStore->GetDeepIndex().FindBlockCandidates(0x100).size(), 1u);
}

TEST_F(RecoverySnapshot, AMovedStoreFailsWithItsOpenErrorAndLeavesNothingRegistered) {
    const std::wstring copy = testsupport::CopyFixture("hiraoka-simple.pst", m_work);
    ASSERT_TRUE(OpenPSTFile(copy, m_work.Path(), 0));
    SavePSTSnapIn(copy, m_snapshot);
    ClosePSTFile(copy);
    ASSERT_TRUE(platform::DeleteFileAt(copy));
    EXPECT_FALSE(LoadPSTSnapIn(m_snapshot));
    // The load passes on the system's reason for the store that could not be opened. A missing
    // snapshot file, below, has a text of its own.
    EXPECT_EQ(GetPSTErrorMessage(), L"No such file or directory");
    EXPECT_EQ(CurrentStore, nullptr);
    // The list may not exist at all, so a null pointer counts as nothing registered.
    EXPECT_FALSE(OpenStoreList && !OpenStoreList->empty());
    EXPECT_FALSE(LoadPSTSnapIn(m_work.Path() + L"/missing.qrsnp"));
    EXPECT_EQ(GetPSTErrorMessage(), L"The recovery snapshot can not be opened.");
}

// A snapshot names a work folder; where that is not this process's to use (here a link planted
// under the stored name), the store gets a private one, the load says so, and the link's target
// is never touched.
TEST_F(RecoverySnapshot, AStoredWorkFolderThatIsNotOursIsReplacedAndLeftAlone) {
    TempFolder base;
    TempFolder precious;
    precious.WriteFile(L"mail.txt", {1, 2, 3});
    ASSERT_TRUE(OpenPSTFile(m_store, base.Path(), 0));
    SavePSTSnapIn(m_store, m_snapshot);
    ClosePSTFile(m_store);
    // Closing has removed the work folder. Were it still there, the link could not be made under
    // its name.
    ASSERT_FALSE(platform::PathExists(base.Path() + L"/PSTTempPath"));
    ASSERT_EQ(::symlink(precious.NativePath().c_str(), (base.NativePath() + "/PSTTempPath").c_str()), 0);

    ASSERT_TRUE(LoadPSTSnapIn(m_snapshot));
    const std::wstring used = GetPSTTempFolderPath();
    EXPECT_NE(used, base.Path() + L"/PSTTempPath");
    // The load succeeded and still left a message, so a text here is a notice and no proof of
    // failure. The return value decides.
    EXPECT_NE(GetPSTErrorMessage().find(L"can't be used"), std::wstring::npos);
    ClosePSTFile(m_store);
    EXPECT_TRUE(platform::PathExists(precious.Path() + L"/mail.txt"));
    EXPECT_FALSE(platform::PathExists(used));
}

TEST_F(RecoverySnapshot, DamagedSnapshotsFailCleanly) {
    SaveSample(1);
    const auto good = testsupport::ReadFileBytes(m_snapshot);
    // The number at 12 is the header's size and therefore also where the folder section starts.
    const std::size_t folders = U32At(good, 12);
    struct Mutation {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    // The counterpart of U32At: overwrites four bytes in place, lowest first, and leaves the
    // length of the file as it is.
    auto setU32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // In the folder section the top-level count comes first, the first record's name length 8
    // bytes in and its child count 28 bytes after that. The huge values also probe the arithmetic:
    // in 32 bits, a position plus 0xFFFFFFF0 wraps round to 16 less than the position. In the last
    // case the message index holds no records, so a count of 9 claims data that its 4 bytes cannot
    // hold.
    const Mutation mutations[] = {
        {"cut in the folder section", [&](auto& b) { b.resize(folders + 40); }},
        {"cut in the index copies", [&](auto& b) { b.resize(b.size() - 3); }},
        {"absurd top-level count", [&](auto& b) { setU32(b, folders, 0x7FFFFFFF); }},
        {"absurd name length", [&](auto& b) { setU32(b, folders + 8, 0xFFFFFFF0); }},
        {"odd name length", [&](auto& b) { setU32(b, folders + 8, 3); }},
        {"absurd child count", [&](auto& b) { setU32(b, folders + 8 + 28, 0x10000000); }},
        {"header size disagrees", [&](auto& b) { setU32(b, 12, U32At(b, 12) + 2); }},
        {"folder section size disagrees", [&](auto& b) { setU32(b, 16, U32At(b, 16) + 32); }},
        {"index copy outside the file", [&](auto& b) { setU32(b, 52, 0x7FFFFFF0); }},
        {"index copy count disagrees", [&](auto& b) { setU32(b, U32At(b, 44), 9); }},
    };
    for (const auto& m : mutations) {
        // A fresh copy each time, so every case carries its own damage only.
        auto bytes = good;
        m.apply(bytes);
        const std::wstring path = m_work.WriteFile(L"bad.qrsnp", bytes);
        EXPECT_FALSE(LoadPSTSnapIn(path)) << m.what;
        const std::wstring error = GetPSTErrorMessage();
        // rfind with position 0 tests for a prefix; the text may go on with details that differ
        // from case to case.
        EXPECT_EQ(error.rfind(L"The recovery snapshot is damaged", 0), 0u) << m.what;
        EXPECT_FALSE(OpenStoreList && !OpenStoreList->empty()) << m.what;  // nothing registered
        CloseAllPSTFile();
    }
    // A header too short to name its store registers nothing.
    const std::wstring stub =
        m_work.WriteFile(L"stub.qrsnp", std::vector<std::uint8_t>(good.begin(), good.begin() + 30));
    // 30 bytes end in the middle of the header. Only the refusal and the empty list are checked
    // here, not the wording of the error.
    EXPECT_FALSE(LoadPSTSnapIn(stub));
    EXPECT_FALSE(OpenStoreList && !OpenStoreList->empty());
}

TEST_F(RecoverySnapshot, EveryTruncationAndManyByteFlipsLoadWithoutHarm) {
    SaveSample(1);
    const auto good = testsupport::ReadFileBytes(m_snapshot);
    // The fixed seed gives the same flips on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Tries the lengths 0, 3, 6 and so on, starting with an empty file. The full length is left
    // out, because the whole snapshot would load.
    for (std::size_t cut = 0; cut < good.size(); cut += 3) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(LoadPSTSnapIn(m_work.WriteFile(L"cut.qrsnp", bytes))) << cut;
        CloseAllPSTFile();
    }
    for (int round = 0; round < 300; ++round) {
        auto bytes = good;
        for (int flips = 0; flips < 3; ++flips)
            bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        // The result is deliberately not checked: a flip inside a folder name, for example, can
        // leave a snapshot that still loads. The round passes if loading and closing neither crash
        // nor throw.
        LoadPSTSnapIn(m_work.WriteFile(L"flip.qrsnp", bytes));
        CloseAllPSTFile();
    }
}

}  // namespace
