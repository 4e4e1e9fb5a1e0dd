/*
 * Fills recording trees from copied fixture stores through the exported open and fill calls, then
 * checks the outlines, the status texts and the progress messages the recorders kept. A test opens
 * its store first, since the fills take no store argument and work on what is open; CurrentStore
 * gives the tests the same parser. One test leaves the tree out and drives ReadFolders directly,
 * to see how the stop flag governs the walk. The fixture closes the stores after each test, so
 * none carries over into the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <thread>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "platform/Controls.h"
#include "platform/Text.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::TreeItemHandle;
using platform::WindowHandle;

// A static-text control that keeps every text set on it (the text lives only during the send).
class StatusTexts {
public:
    // The handler copies the text at once, because the pointer in lparam is no good after the
    // send. It runs on the window's thread while a test may call Texts(), hence the lock on both
    // sides.
    StatusTexts()
        : m_window([this](const testsupport::RecordedMessage& m) {
              if (m.message == platform::kSetTextMessage && m.lparam != 0) {
                  std::lock_guard guard(m_lock);
                  m_texts.emplace_back(reinterpret_cast<const wchar_t*>(m.lparam));
              }
              return platform::LResult{0};
          }) {}
    WindowHandle Handle() const { return m_window.Handle(); }
    std::vector<std::wstring> Texts() const {
        std::lock_guard guard(m_lock);
        return m_texts;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_texts;
    testsupport::RecordingWindow m_window;  // last: its thread ends before the texts go
};

// Checks that the texts from `first` on are "Process 1 of T", "Process 2 of T", ... with one T
// (followed by `unit`), and gives T and the last count.
void ExpectCountedProgress(const std::vector<std::wstring>& texts, std::size_t first,
                           const std::wstring& unit, std::int64_t& total, std::int64_t& last) {
    // -1 means that no total has been read yet. With no texts from `first` on, the caller gets -1
    // and 0 back, so callers check the results to prove that something was counted.
    total = -1;
    last = 0;
    for (std::size_t i = first; i < texts.size(); ++i) {
        long long done = 0;
        long long of = 0;
        wchar_t rest[16] = {};
        // Two fields are enough because an empty unit leaves nothing for the third; the width 15
        // leaves room for the terminator in rest[16]. A failed ASSERT here leaves only this
        // helper, not the calling test.
        ASSERT_GE(std::swscanf(texts[i].c_str(), L"Process %lld of %lld%15ls", &done, &of, rest), 2) << i;
        // Rebuilding the whole text catches what the scan lets through, such as a wrong unit or
        // trailing characters.
        EXPECT_EQ(texts[i], L"Process " + std::to_wstring(done) + L" of " + std::to_wstring(of) + unit);
        if (total < 0) total = of;
        EXPECT_EQ(of, total);
        // Counts must rise but may skip: 1, 4, 9 of 9 passes, while 0 first or a repeated 4 fails.
        EXPECT_GT(done, last);
        EXPECT_LE(done, of);
        last = done;
    }
}

class FolderRead : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and before the members are destroyed, so the store is closed
    // while its work folder still exists.
    void TearDown() override { CloseAllPSTFile(); }
    testsupport::TempFolder m_work;
    testsupport::RecordingTree m_tree;
    // Must stay below m_tree, since members are initialized in order of declaration and this one
    // calls into the tree.
    TreeItemHandle m_root = m_tree.AddRoot(L"store");
};

TEST_F(FolderRead, PstFillShowsTheSubtreeWithProgressAndNamesItems) {
    const std::wstring store = testsupport::CopyFixture("pst2john-97_outlook_pass12345.pst", m_work);
    ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 0));
    StatusTexts status;
    testsupport::RecordingWindow progress;
    FillAllPstFolderInTree(m_tree.Handle(), m_root, status.Handle(), progress.Handle());
    const TreeItemHandle personal = m_tree.Find(m_root, L"Personal Folders");
    EXPECT_EQ(m_tree.Outline(personal),
              L"Calendar\nContacts\nDeleted Items\nInbox\nJournal\nNotes\nOther Folders\n  IPM_COMMON_VIEWS\n"
              L"  IPM_VIEWS\n  Search Root\nOutbox\nSent Items\nTasks\n");
    const TreeItemHandle inbox = m_tree.Find(personal, L"Inbox");
    EXPECT_EQ(m_tree.Get(inbox).image, 3);
    EXPECT_EQ(GetPSTFolderName(inbox), L"Inbox");
    EXPECT_FALSE(progress.Messages().empty());
    EXPECT_EQ(CurrentStore->GetStopFlag(), STOP_FLAG_RUN);
    // The walk, the name map and the build announce themselves, then each folder read counts.
    const auto texts = status.Texts();
    // Three announcements and at least one folder count.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], L"Read Folder Tree...");
    EXPECT_EQ(texts[1], L"Display folders in tree control...");
    EXPECT_EQ(texts[2], L"Display folders in tree control...");
    std::int64_t total = 0;
    std::int64_t last = 0;
    ExpectCountedProgress(texts, 3, L"", total, last);
    EXPECT_EQ(last, total);
    // The outline has thirteen lines, and "Personal Folders" itself makes fourteen.
    EXPECT_GE(total, 14);  // the folders shown above, with the root and search folders besides
}

TEST_F(FolderRead, OstFillPutsEachRootAtTopLevel) {
    const std::wstring store = testsupport::CopyFixture("pstextractor-mtnman1965.ost", m_work);
    ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 0));
    FillAllOstFolderInTree(m_tree.Handle(), m_root, WindowHandle::Null, WindowHandle::Null);
    const TreeItemHandle mailbox = m_tree.Find(m_root, L"Root - Mailbox");
    ASSERT_NE(mailbox, TreeItemHandle::Null);
    EXPECT_EQ(m_tree.Get(mailbox).data, TREE_ITEM_STORE_ROOT);
    EXPECT_NE(m_tree.Find(mailbox, L"Inbox"), TreeItemHandle::Null);  // the subtree's children
    EXPECT_NE(m_tree.Find(m_root, L"Root - Public"), TreeItemHandle::Null);
    // A PST fill of an OST gets the plain layout.
    testsupport::RecordingTree plain;
    const TreeItemHandle root = plain.AddRoot(L"store");
    FillAllPstFolderInTree(plain.Handle(), root, WindowHandle::Null, WindowHandle::Null);
    EXPECT_NE(plain.Find(root, L"Personal Folders"), TreeItemHandle::Null);
}

TEST_F(FolderRead, AStopDuringTheWalkLeavesTheContainerUnbuiltAndAPauseHoldsIt) {
    const std::wstring store = testsupport::CopyFixture("libyal-outlook.pst", m_work);
    ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 0));
    CKRPstParcer* parser = CurrentStore;
    // Set before the read, so the walk meets the stop from the start. The read leaves the flag as
    // it is, so it has to be changed before the same parser can read again.
    parser->SetStopFlag(STOP_FLAG_STOP);
    parser->ReadFolders(WindowHandle::Null, WindowHandle::Null);
    EXPECT_TRUE(parser->GetFolders().TopLevel().empty());
    EXPECT_EQ(parser->GetStopFlag(), STOP_FLAG_STOP);

    // The pause is in place before the thread starts; set later, the reader could already have
    // finished.
    parser->SetStopFlag(STOP_FLAG_PAUSE);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        parser->ReadFolders(WindowHandle::Null, WindowHandle::Null);
        done = true;
    });
    // Time enough for an unheld reader to finish and set `done`.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(done.load());
    // Has to come before the join, which would otherwise wait forever on the held reader.
    parser->SetStopFlag(STOP_FLAG_RUN);
    reader.join();
    EXPECT_FALSE(parser->GetFolders().TopLevel().empty());
}

TEST_F(FolderRead, DeepModeAnnouncesTheScanAndFindsAtLeastTheNormalFolders) {
    const std::wstring store = testsupport::CopyFixture("libyal-outlook.pst", m_work);
    ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 0));
    FillAllPstFolderInTree(m_tree.Handle(), m_root, WindowHandle::Null, WindowHandle::Null);
    // Kept as a string, so it can be compared after the store is closed and opened again in deep
    // mode.
    const std::wstring normal = m_tree.Outline(m_root);
    CloseAllPSTFile();

    testsupport::RecordingTree deepTree;
    const TreeItemHandle deepRoot = deepTree.AddRoot(L"store");
    testsupport::RecordingWindow progressWindow;
    StatusTexts status;
    ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 1));
    // The skip and cancel messages go to the window set here, not to the one passed to the fill,
    // which is null below. It must be set before the fill, because the scan runs inside it.
    SetPSTParentGUI(WindowHandle::Null, progressWindow.Handle());
    FillAllPstFolderInTree(deepTree.Handle(), deepRoot, status.Handle(), WindowHandle::Null);
    EXPECT_EQ(deepTree.Outline(deepRoot), normal);
    // The scan counts the store's bytes, then the build counts folders.
    const auto texts = status.Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"Read Folder Tree...");
    EXPECT_EQ(texts[1], L"Display folders in tree control...");
    // Starts past the two announcements and stops at the first text that is no byte count: with
    // five byte counts at 2 to 6, scanEnd becomes 7.
    std::size_t scanEnd = 2;
    while (scanEnd < texts.size() && texts[scanEnd].ends_with(L" bytes")) ++scanEnd;
    ASSERT_GT(scanEnd, 2u);
    std::int64_t fileSize = 0;
    std::int64_t scanned = 0;
    // The copy ends at scanEnd because the helper reads to the end of its list and would fail on
    // the announcement that follows. It keeps the front texts, so 2 is still the first count.
    ExpectCountedProgress(
        std::vector<std::wstring>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(scanEnd)), 2,
        L" bytes", fileSize, scanned);
    EXPECT_EQ(fileSize, static_cast<std::int64_t>(std::filesystem::file_size(platform::Utf8FromWide(store))));
    ASSERT_LT(scanEnd, texts.size());
    EXPECT_EQ(texts[scanEnd], L"Display folders in tree control...");
    std::int64_t folders = 0;
    std::int64_t read = 0;
    ExpectCountedProgress(texts, scanEnd + 1, L"", folders, read);
    // Stays 0 if no folder count followed the announcement.
    EXPECT_GT(read, 0);
    const auto messages = progressWindow.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wparam, PROGRESS_SHOW_SKIP);
    EXPECT_EQ(messages[1].wparam, PROGRESS_SHOW_CANCEL);
}

}  // namespace
