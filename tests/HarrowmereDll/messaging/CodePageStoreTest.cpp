// 8-bit texts of a crafted ANSI store read in the code page their message names, and folder
// names in the code page the store's messages name most often, with no setting: a folder, and
// messages in code pages 932 and 1251 with 8-bit subjects, sender names, an attachment name and
// a recipient found by the raw scan of its recipient data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "HarrowmereDll/CKRPstParcer.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/ltp/HeapBuilder.h"
#include "tests/support/RecordingWindow.h"

using namespace testheap;
using storeimage::Bytes;
using storeimage::StoreImage;
using testsupport::TempFolder;

namespace {

constexpr std::uint32_t kFolderNid = 0x8022;
constexpr std::uint32_t kAttachmentNid = 0x8025;
constexpr std::uint32_t kRecipientsNid = 0x0692;
constexpr auto kFolderItem = static_cast<platform::TreeItemHandle>(0x7101);

// The texts of one message and the code page it names (its bytes are in that code page).
struct MessageTexts {
    int codePage;
    std::wstring subject;
    std::wstring sender;
    std::wstring attachment;
    std::wstring recipient;
};

const MessageTexts kJapanese{932, L"日本語 Non Unicode タイトル", L"山田太郎", L"資料.txt", L"佐藤花子"};
const MessageTexts kRussian{1251, L"Привет мир", L"Иван Петров", L"Отчёт.doc", L"Иван"};

Bytes Narrow(const std::wstring& text, int codePage) {
    const std::string bytes = platform::CodePageFromWide(text, platform::CodePageName(codePage));
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Ascii(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

struct Property {
    std::uint16_t id;
    std::uint16_t type;
    Bytes bytes;           // a PT_STRING8 value
    std::uint32_t number;  // a PT_LONG value
};

// A property context block; each value but a number is an allocation behind the records.
Bytes PropertyContext(std::vector<Property> properties) {
    std::sort(properties.begin(), properties.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    HeapBlockBuilder heap(0, 0xBC);
    heap.Add(BthHeader(2, 6, 0, Hid(0, 2)));
    Bytes records;
    std::uint32_t next = 3;
    for (const Property& p : properties)
        AppendPcRecord(records, p.id, p.type, p.type == 0x0003 ? p.number : Hid(0, next++));
    heap.Add(records);
    for (const Property& p : properties)
        if (p.type != 0x0003) heap.Add(p.bytes);
    return heap.Build();
}

// An ANSI subnode leaf block.
Bytes SubnodeBlock(const std::vector<std::array<std::uint32_t, 3>>& entries) {
    Bytes block{2, 0};
    AppendU16(block, static_cast<std::uint16_t>(entries.size()));
    for (const auto& entry : entries)
        for (const std::uint32_t field : entry) AppendU32(block, field);
    return block;
}

// Recipient data too small for a table, which the library scans for names and addresses: a name
// behind a lead byte, then an 8-bit "SMTP" marker and the address.
Bytes RawRecipient(const std::wstring& name, int codePage) {
    Bytes data{0, 0, 1, 0};
    const Bytes nameBytes = Narrow(name, codePage);
    data.insert(data.end(), nameBytes.begin(), nameBytes.end());
    for (const std::uint8_t b : Bytes{0, 'S', 'M', 'T', 'P', 0}) data.push_back(b);
    for (const std::uint8_t b : Ascii("someone@example.org")) data.push_back(b);
    data.push_back(0);
    return data;
}

// An ANSI store with one folder named in the folder code page and the messages in theirs.
struct CodePageStore {
    TempFolder folder;
    std::unique_ptr<CKRPstParcer> parser;
    std::vector<NbtLeafEntry> messages;

    CodePageStore(const std::wstring& folderName, int folderCodePage,
                  const std::vector<MessageTexts>& texts) {
        StoreImage store(StoreLayout::Ansi, 0);
        std::vector<NbtLeafEntry> nodes;
        store.AddBlock(0x100, PropertyContext({{0x3001, 0x001E, Narrow(folderName, folderCodePage), 0},
                                               {0x3602, 0x0003, {}, static_cast<std::uint32_t>(texts.size())},
                                               {0x3613, 0x001E, Ascii("IPF.Note"), 0}}));
        nodes.push_back({kFolderNid, 0x100, 0, kRootFolderNid});
        for (std::uint32_t i = 0; i < texts.size(); ++i) {
            const MessageTexts& m = texts[i];
            const std::uint32_t bid = 0x104 + 16 * i;
            store.AddBlock(bid,
                           PropertyContext({{0x001A, 0x001E, Ascii("IPM.Note"), 0},
                                            {0x0037, 0x001E, Narrow(m.subject, m.codePage), 0},
                                            {0x0C1A, 0x001E, Narrow(m.sender, m.codePage), 0},
                                            {0x3FFD, 0x0003, {}, static_cast<std::uint32_t>(m.codePage)}}));
            store.AddBlock(bid + 4, PropertyContext({{0x3705, 0x0003, {}, 1},
                                                     {0x3707, 0x001E, Narrow(m.attachment, m.codePage), 0}}));
            store.AddBlock(bid + 8, RawRecipient(m.recipient, m.codePage));
            const std::uint32_t subnodes = 0x402 + 16 * i;
            store.AddBlock(subnodes,
                           SubnodeBlock({{kRecipientsNid, bid + 8, 0}, {kAttachmentNid, bid + 4, 0}}));
            nodes.push_back({0x200004 + (i << 5), bid, subnodes, kFolderNid});
        }
        const std::int64_t bbt = store.AddBbtOfBlocks();
        store.SetRoots(store.AddPage(store.NbtLeaf(nodes)), bbt);
        parser = store.Open(folder, L"codepages.pst");
        messages.assign(nodes.begin() + 1, nodes.end());
    }

    std::vector<std::wstring> FolderNames() {
        parser->ReadFolders(platform::WindowHandle::Null, platform::WindowHandle::Null);
        std::vector<std::wstring> names;
        for (const auto& record : parser->GetFolders().TopLevel()) names.push_back(record->displayName);
        return names;
    }

    // Each listed row's subject and sender name.
    std::vector<std::pair<std::wstring, std::wstring>> ListedRows() {
        CFolderContainer& folders = parser->GetFolders();
        folders.AddFolder(L"Folder", L"IPF.Note", L"", 0, kFolderNid, kRootFolderNid, false, true);
        folders.Pair(kFolderItem, folders.TopLevel().back().get());
        std::mutex lock;
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        testsupport::RecordingWindow window(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                if (message.message != UM_PST_ITEM || message.lparam == 0) return 0;
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                std::lock_guard guard(lock);
                rows.emplace_back(row.GetString(0x0037), row.GetString(0x0C1A));
                return 0;
            });
        parser->SetParentWindows(window.Handle(), platform::WindowHandle::Null);
        parser->ListFolderMessages(kFolderItem);
        return rows;
    }
};

void ExpectMessageInformation(CKRPstParcer& parser, const NbtLeafEntry& node, const MessageTexts& expected) {
    CMessageInfo info;
    info.Reset();
    parser.GetMessageInformation(node.dataBid, node.nid, node.subnodeBid, info, 0);
    EXPECT_EQ(info.m_properties->GetString(0x0037), expected.subject);
    EXPECT_EQ(info.m_properties->GetString(0x0C1A), expected.sender);
    ASSERT_TRUE(info.m_attachments->m_attachments);
    ASSERT_EQ(info.m_attachments->m_attachments->size(), 1u);
    EXPECT_EQ(info.m_attachments->m_attachments->front()->m_properties->GetAttachmentFileName(),
              expected.attachment);
    ASSERT_TRUE(info.m_recipients->m_recipients);
    ASSERT_EQ(info.m_recipients->m_recipients->size(), 1u);
    EXPECT_EQ(info.m_recipients->m_recipients->front()->m_properties->GetString(0x3001), expected.recipient);
    info.Release();
}

}  // namespace

// Mostly code page 932 with one message in 1251: the folder's double-byte name reads in 932,
// each message's texts in its own code page.
TEST(CodePageStore, TextsReadInTheirMessagesCodePagesAndFolderNamesInTheStores) {
    CodePageStore store(L"検索ルート", 932, {kJapanese, kRussian, kJapanese});
    ASSERT_TRUE(store.parser);
    EXPECT_EQ(store.FolderNames(), std::vector<std::wstring>{L"検索ルート"});
    const std::vector<std::pair<std::wstring, std::wstring>> expectedRows{
        {kJapanese.subject, kJapanese.sender},
        {kRussian.subject, kRussian.sender},
        {kJapanese.subject, kJapanese.sender}};
    EXPECT_EQ(store.ListedRows(), expectedRows);
    ExpectMessageInformation(*store.parser, store.messages[0], kJapanese);
    ExpectMessageInformation(*store.parser, store.messages[1], kRussian);
}

// A store whose messages name 1251 gets its folder names read in 1251.
TEST(CodePageStore, FolderNamesFollowTheCodePageTheMessagesName) {
    CodePageStore store(L"Входящие", 1251, {kRussian, kRussian});
    ASSERT_TRUE(store.parser);
    EXPECT_EQ(store.FolderNames(), std::vector<std::wstring>{L"Входящие"});
}
