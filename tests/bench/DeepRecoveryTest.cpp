// Deep mode against normal mode: the page-by-page scan adds recovered folders and messages and
// never loses what a normal open shows; stores whose B-tree roots are destroyed get their folders
// and messages back; a stop during the scan ends only the scan; a deep read saved as a recovery
// snapshot loads back to the same listing without a new scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "HarrowmereDll/HarrowmereExports.h"
#include "platform/Text.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::TreeItemHandle;
using platform::WindowHandle;

// The walker takes its arguments as UTF-8, while the library's exported functions and the test
// folders work with wide strings.
std::string Native(const std::wstring& path) { return platform::Utf8FromWide(path); }

// (folder path, subject) of every listed message.
std::multiset<std::pair<std::string, std::string>> Messages(const walkrun::Result& result) {
    // A multiset keeps repeats: two messages of one folder with the same subject count as two, so
    // losing one of them shows.
    std::multiset<std::pair<std::string, std::string>> out;
    for (const auto& [path, folder] : result.folders) {
        for (const auto& message : folder.messages) out.emplace(path, message.subject);
    }
    return out;
}

bool Includes(const std::multiset<std::pair<std::string, std::string>>& big,
              const std::multiset<std::pair<std::string, std::string>>& small) {
    // std::includes needs both ranges sorted, which a multiset's iteration gives. It also respects
    // repeats: an entry held twice in the small set must stand at least twice in the big one.
    return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

TEST(DeepRecovery, DeepModeShowsAtLeastWhatANormalOpenShows) {
    for (const auto& name : testsupport::FixtureStores()) {
        SCOPED_TRACE(name);
        const std::string path = Native(testsupport::FixturePath(name));
        const walkrun::Result normal = walkrun::RunWalker({path});
        const walkrun::Result deep = walkrun::RunWalker({"--deep", path});
        // Deep mode must end as normal mode does, whichever status that is, so a store that normal
        // mode turns down may not pass for a good one here.
        EXPECT_EQ(deep.exitStatus, normal.exitStatus);
        for (const auto& [folder, content] : normal.folders)
            EXPECT_TRUE(deep.folders.count(folder)) << folder;
        // The folder path is part of each entry, so a message that deep mode shows in another
        // folder than normal mode counts as lost.
        EXPECT_TRUE(Includes(Messages(deep), Messages(normal)));
    }
    // The store whose block B-tree root is broken shows its folders and its message only in deep mode.
    const std::string damaged =
        Native(testsupport::FixturePath("asposenet-AddingBulkMessages-badheadercrc.pst"));
    const auto normal = walkrun::RunWalker({damaged});
    const auto deep = walkrun::RunWalker({"--deep", damaged});
    // Strictly more is asked here. The checks in the loop would also pass if deep mode added
    // nothing.
    EXPECT_GT(deep.folders.size(), normal.folders.size());
    EXPECT_GT(Messages(deep).size(), Messages(normal).size());
}

// Zeroes the root page of one of the store's page B-trees in a copy.
std::wstring CopyWithZeroedRoot(const std::string& name, bool blockTree,
                                const testsupport::TempFolder& folder) {
    const std::wstring copy = testsupport::CopyFixture(name, folder);
    auto bytes = testsupport::ReadFileBytes(copy);
    // The version number at offset 10 tells the two header layouts apart: 14 and 15 mark the ANSI
    // store with 4-byte file offsets, other values are taken as the Unicode store with 8-byte
    // ones.
    const bool ansi = bytes[10] == 14 || bytes[10] == 15;
    // Where the header keeps the file offset of the chosen tree's root page. Reading the wrong
    // layout here would zero some unrelated part of the store.
    const std::size_t at = ansi ? (blockTree ? 196 : 188) : (blockTree ? 240 : 224);
    // The offset is stored low byte first: the bytes 00 44 00 00 give 0x4400.
    std::uint64_t root = 0;
    for (std::size_t i = 0; i < (ansi ? 4u : 8u); ++i)
        root |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    // A B-tree page is 512 bytes. The fill relies on the root page lying wholly inside the file,
    // so the fixture must be one with an intact header.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(root),
              bytes.begin() + static_cast<std::ptrdiff_t>(root + 512), 0);
    // The damaged bytes take the place of the plain copy under the fixture's own name.
    std::filesystem::remove(Native(copy));
    return folder.WriteFile(platform::WideFromUtf8(name), bytes);
}

TEST(DeepRecovery, StoresWithDestroyedTreeRootsGetTheirMessagesBack) {
    for (const char* name : {"pst2john-97_outlook_pass12345.pst", "pstextractor-enron.pst"}) {
        for (bool blockTree : {false, true}) {
            SCOPED_TRACE(std::string(name) + (blockTree ? " block tree" : " node tree"));
            testsupport::TempFolder folder;
            const auto intact = Messages(walkrun::RunWalker({Native(testsupport::FixturePath(name))}));
            const std::string damaged = Native(CopyWithZeroedRoot(name, blockTree, folder));
            const auto normal = Messages(walkrun::RunWalker({damaged}));
            const auto deep = Messages(walkrun::RunWalker({"--deep", damaged}));
            // Proves that the damage took effect. If normal mode still listed everything, finding
            // the messages in deep mode would say nothing about recovery.
            EXPECT_LT(normal.size(), intact.size());
            // Guards against an empty comparison: with no intact messages, the count below would
            // be 0 of 0 and pass.
            ASSERT_GT(intact.size(), 50u);
            // Subjects alone are compared, so a message may come back under another folder path.
            // Each intact message counts as back once its subject occurs in the deep listing,
            // however often it occurs there.
            std::set<std::string> subjects;
            for (const auto& m : deep) subjects.insert(m.second);
            std::size_t back = 0;
            for (const auto& m : intact) back += subjects.count(m.second);
            EXPECT_EQ(back, intact.size());
        }
    }
}

// Lists every folder item of the tree and records (item text, subject) of each row.
std::vector<std::pair<std::wstring, std::wstring>> ListAll(testsupport::RecordingTree& tree,
                                                           TreeItemHandle root) {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    std::wstring current;
    // The handler files each row under the value current has when the row arrives, so it relies on
    // the rows of a folder being delivered before GetAllPSTItemFromFolder returns.
    testsupport::RecordingWindow items([&](const testsupport::RecordedMessage& m) -> platform::LResult {
        if (m.message == UM_PST_ITEM && m.wparam == PST_ITEM_RECORD) {
            const auto* row = reinterpret_cast<const CSCPropertySet*>(m.lparam);
            rows.emplace_back(current, row->GetString(0x0037));
        }
        return 0;
    });
    // Walks the tree with a stack, the root item included. The order follows from the tree alone,
    // so the lists of two equal trees can be compared element by element.
    std::vector<TreeItemHandle> pending{root};
    while (!pending.empty()) {
        const TreeItemHandle item = pending.back();
        pending.pop_back();
        for (const auto& child : tree.Children(item))
            pending.push_back(static_cast<TreeItemHandle>(child.id));
        current = tree.Get(item).text;
        // Rows go to the first window. The null second one replaces a progress window set earlier,
        // so a caller that wants progress messages after this must register its window again.
        SetPSTParentGUI(items.Handle(), WindowHandle::Null);
        GetAllPSTItemFromFolder(item);
    }
    return rows;
}

TEST(DeepRecovery, AStopDuringTheScanEndsOnlyTheScan) {
    testsupport::TempFolder work;
    const std::wstring store = testsupport::CopyFixture("pst2john-97_outlook_pass12345.pst", work);
    ASSERT_TRUE(OpenPSTFile(store, work.Path(), 1));
    // The stop is raised from inside the progress handler, so it falls within the running scan and
    // not before or after it.
    testsupport::RecordingWindow progress([](const testsupport::RecordedMessage& m) -> platform::LResult {
        if (m.message == UM_PARSER_PROGRESS && m.wparam == PROGRESS_SHOW_SKIP)
            SetPSTStopProcessFlag(STOP_FLAG_STOP);
        return 0;
    });
    // Registered before the tree is filled, because the scan reports its progress during the fill.
    SetPSTParentGUI(WindowHandle::Null, progress.Handle());
    testsupport::RecordingTree tree;
    const TreeItemHandle root = tree.AddRoot(L"store");
    FillAllPstFolderInTree(tree.Handle(), root, WindowHandle::Null, WindowHandle::Null);
    EXPECT_NE(tree.Find(tree.Find(root, L"Personal Folders"), L"Inbox"), TreeItemHandle::Null);
    // Reading the items after the stop must still work: a stop that outlived the scan would leave
    // this list short.
    EXPECT_GT(ListAll(tree, root).size(), 200u);
    // The library holds the open stores in its own state, not in the test, so they are closed
    // before another test opens one.
    CloseAllPSTFile();
}

TEST(DeepRecovery, ADeepSnapshotLoadsBackToTheSameListingWithoutANewScan) {
    testsupport::TempFolder work;
    const std::wstring store =
        testsupport::CopyFixture("asposenet-AddingBulkMessages-badheadercrc.pst", work);
    const std::wstring snapshot = work.Path() + L"/deep.qrsnp";
    ASSERT_TRUE(OpenPSTFile(store, work.Path(), 1));
    testsupport::RecordingTree tree;
    const TreeItemHandle root = tree.AddRoot(L"store");
    FillAllPstFolderInTree(tree.Handle(), root, WindowHandle::Null, WindowHandle::Null);
    // Taken while the store is open, as the listing that the snapshot has to reproduce.
    const auto before = ListAll(tree, root);
    // Two empty lists would be equal too, so the comparison at the end needs rows here.
    ASSERT_FALSE(before.empty());
    SavePSTSnapIn(store, snapshot);
    // Closing first makes sure that what is listed below comes from the loaded snapshot and not
    // from the store still being open.
    CloseAllPSTFile();

    ASSERT_TRUE(LoadPSTSnapIn(snapshot));
    testsupport::RecordingWindow progress;
    SetPSTParentGUI(WindowHandle::Null, progress.Handle());
    testsupport::RecordingTree loaded;
    const TreeItemHandle loadedRoot = loaded.AddRoot(L"store");
    FillAllPstFolderInTree(loaded.Handle(), loadedRoot, WindowHandle::Null, WindowHandle::Null);
    // Checked before ListAll, which puts its own window in place of this one.
    EXPECT_TRUE(progress.Messages().empty());  // no scan announced
    EXPECT_EQ(loaded.Outline(loadedRoot), tree.Outline(root));
    EXPECT_EQ(ListAll(loaded, loadedRoot), before);
    CloseAllPSTFile();
}

}  // namespace
