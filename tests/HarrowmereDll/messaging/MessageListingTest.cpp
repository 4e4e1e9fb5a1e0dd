#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::TreeItemHandle;
using platform::WindowHandle;
using testsupport::RecordedMessage;
using testsupport::RecordingWindow;

// The inbox of this store holds eight messages, seven of them with transport headers too large
// for the heap (spilled in row mode).
constexpr const char* kStore = "asposenet-Outlook-3MB.pst";
constexpr std::uint32_t kInboxNid = 0x8082;
constexpr std::uint32_t kInboxCount = 8;
const std::set<std::wstring> kInboxSubjects = {L"message 1",
                                               L"message 2",
                                               L"check sent date of this message",
                                               L"this message contains embedded MSG",
                                               L"HTML body",
                                               L"Multiple attachments",
                                               L"Microsoft Office Outlook Test Message",
                                               L"Microsoft Outlook Test Message"};
constexpr auto kFolderItem = static_cast<TreeItemHandle>(0x7001);
constexpr auto kUnknownItem = static_cast<TreeItemHandle>(0x7002);

struct RowIds {
    std::uint64_t dataBid = 0;
    std::uint32_t nid = 0;
    std::uint64_t subnodeBid = 0;
    bool operator==(const RowIds&) const = default;
};

// The ids of a row, read inside its send (the row is gone afterwards).
RowIds IdsOf(const RecordedMessage& message) {
    const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
    return {row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId};
}

// Opens a private copy of the store and pairs a tree item with its inbox, as the
// folder tree fill does.
class MessageListing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(kStore, m_copies), m_work.Path(), 0));
        CFolderContainer& folders = CurrentStore->GetFolders();
        folders.AddFolder(L"Inbox", L"IPF.Note", L"", kInboxCount, kInboxNid, kRootFolderNid, false, true);
        folders.Pair(kFolderItem, folders.TopLevel().back().get());
    }
    void TearDown() override { CloseAllPSTFile(); }

    // Lists the folder into the window (item and progress window alike).
    static void List(const RecordingWindow& window, TreeItemHandle item = kFolderItem) {
        SetPSTParentGUI(window.Handle(), window.Handle());
        GetAllPSTItemFromFolder(item);
    }

    std::size_t WorkFilesLeft() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_work.NativePath())) {
            count += entry.path().extension() == ".Bin" ? 1 : 0;
        }
        return count;
    }

    testsupport::TempFolder m_copies;
    testsupport::TempFolder m_work;
};

TEST_F(MessageListing, SendsTheTotalThenAProgressStepAndARowForEachMessage) {
    std::mutex lock;
    std::set<std::wstring> subjects;
    std::size_t spilledDuringSend = 0;
    RecordingWindow window([&](const RecordedMessage& message) -> platform::LResult {
        if (message.message != UM_PST_ITEM) return 0;
        const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
        std::lock_guard guard(lock);
        subjects.insert(row.GetString(0x0037));
        const CSCPropertyData* headers = row.FindProperty(0x007D);
        if (headers != nullptr && !headers->m_spillFilePath.empty()) ++spilledDuringSend;
        return 0;
    });
    List(window);

    const auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 1 + 2 * kInboxCount);
    EXPECT_EQ(messages[0].message, UM_PARSER_PROGRESS);
    EXPECT_EQ(messages[0].wparam, PROGRESS_TOTAL);
    EXPECT_EQ(messages[0].lparam, kInboxCount);
    for (std::size_t i = 1; i < messages.size(); i += 2) {
        EXPECT_EQ(messages[i].message, UM_PARSER_PROGRESS);
        EXPECT_EQ(messages[i].wparam, PROGRESS_DONE);
        EXPECT_EQ(messages[i + 1].message, UM_PST_ITEM);
        EXPECT_EQ(messages[i + 1].wparam, PST_ITEM_RECORD);
    }
    EXPECT_EQ(subjects, kInboxSubjects);
    // Rows that spilled their transport headers took their files with them.
    EXPECT_EQ(spilledDuringSend, 7u);
    EXPECT_EQ(WorkFilesLeft(), 0u);
}

// In this store's "Deleted Items" 32 messages share 21 data blocks (copies of one message).
TEST(MessageListingSharedBlocks, MessagesSharingADataBlockAreEachListed) {
    testsupport::TempFolder copies;
    testsupport::TempFolder work;
    ASSERT_TRUE(
        OpenPSTFile(testsupport::CopyFixture("pst2john-2003_compressable-encryption_quickquick.pst", copies),
                    work.Path(), 0));
    CFolderContainer& folders = CurrentStore->GetFolders();
    folders.AddFolder(L"Deleted Items", L"IPF.Note", L"", 32, 0x8042, kRootFolderNid, false, true);
    folders.Pair(kFolderItem, folders.TopLevel().back().get());
    std::set<std::uint32_t> nodes;
    RecordingWindow window([&](const RecordedMessage& message) -> platform::LResult {
        if (message.message == UM_PST_ITEM) nodes.insert(IdsOf(message).nid);
        return 0;
    });
    SetPSTParentGUI(window.Handle(), WindowHandle::Null);
    GetAllPSTItemFromFolder(kFolderItem);
    CloseAllPSTFile();
    EXPECT_EQ(nodes.size(), 32u);
}

TEST_F(MessageListing, NothingIsSentForAnUnknownItemOrWithoutAnItemWindow) {
    RecordingWindow window;
    List(window, kUnknownItem);
    SetPSTParentGUI(WindowHandle::Null, window.Handle());
    GetAllPSTItemFromFolder(kFolderItem);
    EXPECT_TRUE(window.Messages().empty());
}

// The item window runs on a thread of its own, as the main program's GUI thread does; the
// listing runs on a worker. Inside each row's send the window reads the whole message, saves its
// attachments and releases it, and pauses or stops the listing.
TEST_F(MessageListing, PausesGoesOnAndStopsWhileTheReceiverReadsEachMessageInsideTheSend) {
    std::vector<RowIds> allRows;
    RecordingWindow plain([&](const RecordedMessage& message) -> platform::LResult {
        if (message.message == UM_PST_ITEM) allRows.push_back(IdsOf(message));
        return 0;
    });
    List(plain);
    ASSERT_EQ(allRows.size(), kInboxCount);

    testsupport::TempFolder saved;
    std::mutex lock;
    std::vector<RowIds> rows;
    std::vector<std::wstring> rowSubjects;
    std::vector<std::wstring> informationSubjects;
    std::atomic<int> rowsSeen{0};
    std::atomic<int> stopAfter{0};
    RecordingWindow window([&](const RecordedMessage& message) -> platform::LResult {
        if (message.message != UM_PST_ITEM) return 0;
        const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
        CMessageInfo info;
        GetPSTMessageInformation(row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, &info, 0);
        MapPSTNamedProperty(&info);
        SaveAllPSTAttachments(&info, saved.Path());
        {
            std::lock_guard guard(lock);
            rows.push_back(IdsOf(message));
            rowSubjects.push_back(row.GetString(0x0037));
            informationSubjects.push_back(info.m_properties ? info.m_properties->GetString(0x0037) : L"");
        }
        RelesePSTData(&info);
        // The flag is set before the row is counted, so that the test's resume comes after it.
        const int seen = rowsSeen.load() + 1;
        if (seen == 1) SetPSTStopProcessFlag(STOP_FLAG_PAUSE);
        if (seen == stopAfter.load()) SetPSTStopProcessFlag(STOP_FLAG_STOP);
        rowsSeen = seen;
        return 0;
    });

    stopAfter = 3;
    std::thread worker([&] { List(window); });
    while (rowsSeen.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(rowsSeen.load(), 1) << "the listing went on while paused";
    SetPSTStopProcessFlag(STOP_FLAG_RUN);
    worker.join();

    EXPECT_EQ(rowsSeen.load(), 3) << "the listing did not end at the stop";
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows, std::vector<RowIds>(allRows.begin(), allRows.begin() + 3));
    EXPECT_EQ(informationSubjects, rowSubjects);

    // Unpaused and unstopped, every row still arrives unchanged around the nested calls.
    rows.clear();
    rowsSeen = 0;
    stopAfter = -1;
    std::thread again([&] { List(window); });
    while (rowsSeen.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SetPSTStopProcessFlag(STOP_FLAG_RUN);
    again.join();
    EXPECT_EQ(rows, allRows);
}

// Bytes this process has read through system calls so far.
std::uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

// Listing every folder of a store walks the node B-tree once, not once per folder: after the
// first listing, folders without messages are listed without reading the store again (a chain of
// thousands of nested folders once took minutes).
TEST_F(MessageListing, TheNodeTreeIsWalkedOnceForAllFolders) {
    RecordingWindow window;
    SetPSTParentGUI(window.Handle(), window.Handle());
    List(window);
    ASSERT_EQ(window.Messages().size(), 1u + kInboxCount * 2);
    CFolderContainer& folders = CurrentStore->GetFolders();
    for (std::uint32_t i = 0; i < 50; ++i) {
        folders.AddFolder(L"Empty " + std::to_wstring(i), L"IPF.Note", L"", 0, 0x100022 + 0x20 * i,
                          kRootFolderNid, false, true);
        folders.Pair(static_cast<TreeItemHandle>(0x8000 + i), folders.TopLevel().back().get());
    }
    const std::uint64_t before = BytesRead();
    for (std::uint32_t i = 0; i < 50; ++i) GetAllPSTItemFromFolder(static_cast<TreeItemHandle>(0x8000 + i));
    EXPECT_LT(BytesRead() - before, 512u);  // not one page (reading /proc/self/io itself counts)
    EXPECT_EQ(window.Messages().size(), 1u + kInboxCount * 2 + 50);  // one progress total each
}

}  // namespace
