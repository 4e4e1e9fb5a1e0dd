// Attached messages read out of the store one level per call: on the fixtures that hold them, each
// level's subject, recipients and attached files down to the bottom; the message that holds them
// keeps its work files; and an attachment whose message is not there reads as no message.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/PropertyIds.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/SelfHoldingStore.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using platform::TreeItemHandle;
using platform::WindowHandle;

// One message of a fixture: its subject, its first recipient's display name (none: no recipient)
// and its attached file besides the attached message, if any.
struct Level {
    const wchar_t* subject;
    const wchar_t* recipient;
    const wchar_t* fileName;
    std::uintmax_t fileSize;
};

struct Fixture {
    const char* store;
    std::vector<Level> levels;  // the listed message first, then each attached message inside
};

const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> fixtures{
        {"hiraoka-msgInMsgInMsg.pst",
         {{L"I have sub attachments!", nullptr, L"blue.png", 134},
          {L"I have attachments!", nullptr, L"green.png", 134},
          {L"Microsoft Outlook \u30C6\u30B9\u30C8 \u30E1\u30C3\u30BB\u30FC\u30B8", L"xmailuser", nullptr,
           0}}},
        {"rubymsg-msgInMsg.pst",
         {{L"I have attachments!", nullptr, L"green.png", 134},
          {L"Microsoft Outlook \u30C6\u30B9\u30C8 \u30E1\u30C3\u30BB\u30FC\u30B8", L"xmailuser", nullptr,
           0}}},
        {"pstsdk-submessage.pst",
         {{L"This is a message which has an embedded message attached", L"Terry Mahaffey", nullptr, 0},
          {L"This is an embedded message", L"Terry Mahaffey", nullptr, 0}}},
    };
    return fixtures;
}

std::vector<CSCAttachment*> AttachmentsOf(const CMessageInfo& info) {
    std::vector<CSCAttachment*> attachments;
    if (info.m_attachments && info.m_attachments->m_attachments)
        for (const auto& attachment : *info.m_attachments->m_attachments)
            attachments.push_back(attachment.get());
    return attachments;
}

CSCAttachment* AttachedMessage(const CMessageInfo& info) {
    for (CSCAttachment* attachment : AttachmentsOf(info))
        if (attachment->m_properties->GetLong(propid::kAttachMethod) == attachmethod::kEmbeddedMessage)
            return attachment;
    return nullptr;
}

class EmbeddedMessage : public ::testing::Test {
protected:
    void TearDown() override { CloseAllPSTFile(); }

    // Opens a private copy of the store and fills the record of its one message with this subject.
    void Open(const char* store, const std::wstring& subject, CMessageInfo& info) {
        OpenPath(testsupport::CopyFixture(store, m_copies), subject, info);
    }
    void OpenPath(const std::wstring& store, const std::wstring& subject, CMessageInfo& info) {
        ASSERT_TRUE(OpenPSTFile(store, m_work.Path(), 0));
        bool found = false;
        testsupport::RecordingWindow window(
            [&](const testsupport::RecordedMessage& message) -> platform::LResult {
                if (message.message != UM_PST_ITEM || message.wparam != PST_ITEM_RECORD ||
                    message.lparam == 0)
                    return 0;
                const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
                if (!found && row.GetString(propid::kSubject) == subject) {
                    found = true;
                    GetPSTMessageInformation(row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, &info, 0);
                }
                return 0;
            });
        testsupport::RecordingTree tree;
        const TreeItemHandle root = tree.AddRoot(L"store");
        SetPSTParentGUI(window.Handle(), WindowHandle::Null);
        FillAllPstFolderInTree(tree.Handle(), root, WindowHandle::Null, WindowHandle::Null);
        ListBelow(tree, root);
        ASSERT_TRUE(found) << platform::Utf8FromWide(tree.Outline(root));
    }

    static void ListBelow(const testsupport::RecordingTree& tree, TreeItemHandle item) {
        for (const auto& child : tree.Children(item)) {
            const auto handle = static_cast<TreeItemHandle>(child.id);
            GetAllPSTItemFromFolder(handle);
            ListBelow(tree, handle);
        }
    }

    testsupport::TempFolder m_copies;
    testsupport::TempFolder m_work;
};

void ExpectLevel(const CMessageInfo& info, const Level& level) {
    EXPECT_EQ(info.m_properties->GetString(propid::kSubject), level.subject);
    const auto& recipients = info.m_recipients->m_recipients;
    if (level.recipient == nullptr) {
        EXPECT_TRUE(!recipients || recipients->empty());
    } else {
        ASSERT_TRUE(recipients && !recipients->empty());
        EXPECT_EQ(recipients->front()->m_properties->GetString(propid::kDisplayName), level.recipient);
    }
}

TEST_F(EmbeddedMessage, EachLevelIsReadToTheBottomWithItsRecipientsAndAttachedFiles) {
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.store);
        testsupport::TempFolder saved;
        // Each level's record stays filled while the next is read, as the binder keeps them.
        std::vector<std::unique_ptr<CMessageInfo>> records;
        records.push_back(std::make_unique<CMessageInfo>());
        Open(fixture.store, fixture.levels[0].subject, *records.back());
        ASSERT_TRUE(records.back()->m_properties);
        // The listed message's attached files are in the work folder while its levels are read.
        ASSERT_EQ(SaveAllPSTAttachments(records.back().get(), L""), fixture.levels[0].fileName ? 1 : 0);
        for (std::size_t depth = 0; depth < fixture.levels.size(); ++depth) {
            SCOPED_TRACE(depth);
            const CMessageInfo& info = *records.back();
            const Level& level = fixture.levels[depth];
            ExpectLevel(info, level);
            if (depth > 0 && level.fileName != nullptr)
                EXPECT_EQ(SaveAllPSTAttachments(records.back().get(), saved.Path()), 1);
            for (CSCAttachment* attachment : AttachmentsOf(info)) {
                if (attachment->m_savedFilePath.empty()) continue;
                EXPECT_EQ(attachment->m_properties->GetAttachmentFileName(), level.fileName);
                EXPECT_EQ(fs::file_size(platform::Utf8FromWide(attachment->m_savedFilePath)), level.fileSize);
            }
            CSCAttachment* inner = AttachedMessage(info);
            if (depth + 1 == fixture.levels.size()) {
                EXPECT_EQ(inner, nullptr);
                break;
            }
            ASSERT_NE(inner, nullptr);
            records.push_back(std::make_unique<CMessageInfo>());
            ASSERT_TRUE(GetPSTEmbededAttachmentInfo(inner, records.back().get()));
        }
        for (const auto& record : records) {
            for (CSCAttachment* attachment : AttachmentsOf(*record))
                if (!attachment->m_savedFilePath.empty())
                    EXPECT_TRUE(platform::PathExists(attachment->m_savedFilePath));
            RelesePSTData(record.get());
        }
        CloseAllPSTFile();
    }
}

// An attachment whose message is not in its subnode tree, or that holds no message: no message,
// and the record is left empty.
TEST_F(EmbeddedMessage, AnAttachmentWithoutItsMessageReadsAsNone) {
    CMessageInfo outer;
    Open("rubymsg-msgInMsg.pst", L"I have attachments!", outer);
    CSCAttachment* attachment = AttachedMessage(outer);
    ASSERT_NE(attachment, nullptr);
    const std::uint64_t subnodeBlockId = attachment->m_subnodeBlockId;
    CSCPropertyData* data = attachment->m_properties->FindProperty(propid::kAttachData);
    ASSERT_NE(data, nullptr);
    const std::vector<std::uint8_t> value(data->Bytes().begin(), data->Bytes().end());
    struct Case {
        const char* what;
        std::uint64_t subnodeBlockId;
        std::uint8_t nidByte;  // the low byte of the subnode id the data names
    };
    const Case cases[] = {
        {"a subnode id not in the tree", subnodeBlockId, static_cast<std::uint8_t>(value[0] ^ 0x20)},
        {"no subnode tree", 0, value[0]},
        {"a subnode tree block that is not there", 0x7FFFFFF0, value[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> patched = value;
        patched[0] = c.nidByte;
        data->SetData(patched.data(), static_cast<std::uint32_t>(patched.size()));
        attachment->m_subnodeBlockId = c.subnodeBlockId;
        CMessageInfo inner;
        EXPECT_FALSE(GetPSTEmbededAttachmentInfo(attachment, &inner));
        ASSERT_TRUE(inner.m_properties && inner.m_attachments && inner.m_recipients);
        EXPECT_FALSE(inner.m_properties->m_tagList && !inner.m_properties->m_tagList->empty());
        EXPECT_FALSE(inner.m_attachments->m_attachments && !inner.m_attachments->m_attachments->empty());
        RelesePSTData(&inner);
    }
    // A by-value attachment holds no message.
    for (CSCAttachment* other : AttachmentsOf(outer)) {
        if (other == attachment) continue;
        CMessageInfo inner;
        EXPECT_FALSE(GetPSTEmbededAttachmentInfo(other, &inner));
        RelesePSTData(&inner);
    }
    RelesePSTData(&outer);
}

// Each call reads one level: a message that holds itself is read again at every call, whole,
// and nothing runs on by itself.
TEST_F(EmbeddedMessage, AMessageThatHoldsItselfIsReadOneLevelPerCall) {
    CMessageInfo outer;
    OpenPath(testsupport::SelfHoldingStore(m_copies), L"I have sub attachments!", outer);
    std::vector<std::unique_ptr<CMessageInfo>> records;
    CSCAttachment* attachment = AttachedMessage(outer);
    for (int level = 1; level <= 20 && attachment != nullptr; ++level) {
        SCOPED_TRACE(level);
        records.push_back(std::make_unique<CMessageInfo>());
        ASSERT_TRUE(GetPSTEmbededAttachmentInfo(attachment, records.back().get()));
        EXPECT_EQ(records.back()->m_properties->GetString(propid::kSubject), L"I have attachments!");
        EXPECT_EQ(AttachmentsOf(*records.back()).size(), 2u);
        attachment = AttachedMessage(*records.back());
    }
    EXPECT_EQ(records.size(), 20u);
    for (const auto& record : records) RelesePSTData(record.get());
    RelesePSTData(&outer);
}

}  // namespace
