// Messages in an ANSI store hold their texts in their own code page (the one they name, else
// their locale's) and name it; only characters that code page lacks become "?". An attached
// message keeps its own code page; the attachment's texts are in the outer message's.
#include <gtest/gtest.h>

#include <algorithm>

#include "MailDll/message/EightBitOutput.h"
#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/MessageNodes.h"
#include "MailDll/pst/StoreWriter.h"
#include "platform/Text.h"
#include "tests/support/CodePageCases.h"
#include "tests/support/TestSupport.h"

namespace {

using codepagecases::CaseMessage;
using codepagecases::Cases;
using mail::Bytes;

constexpr std::uint16_t kString8 = 0x001E, kLong = 0x0003;
constexpr std::uint32_t kFirstAttachment = (1 << 5) | 0x05, kSecondAttachment = (2 << 5) | 0x05;
constexpr std::uint32_t kEmbeddedMessage = (1 << 5) | 0x04;

const pst::PcProperty* Find(const std::vector<pst::PcProperty>& properties, std::uint16_t id) {
    for (const auto& property : properties)
        if (property.id == id) return &property;
    return nullptr;
}

Bytes ValueOf(const std::vector<pst::PcProperty>& properties, std::uint16_t id, std::uint16_t type) {
    const pst::PcProperty* property = Find(properties, id);
    EXPECT_NE(property, nullptr) << std::hex << id;
    if (property == nullptr) return {};
    EXPECT_EQ(property->type, type) << std::hex << id;
    return property->value;
}

Bytes Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

pst::NodeContent AnsiNode(const mail::MailMessage& message, std::vector<pst::PcProperty>& properties) {
    return pst::BuildMessageNode(message, 0x200024, 0x8022, true, {}, {}, properties);
}

// The property context of a subnode (an attachment, or the message inside one).
std::vector<pst::PcProperty> SubnodeProperties(const std::vector<pst::SubnodeContent>& subnodes,
                                               std::uint32_t nid,
                                               const pst::SubnodeContent** found = nullptr) {
    for (const auto& subnode : subnodes)
        if (subnode.nid == nid) {
            if (found != nullptr) *found = &subnode;
            return pst::ReadPropertyContext({nid, 0, subnode.data, subnode.subnodes});
        }
    ADD_FAILURE() << "no subnode " << std::hex << nid;
    return {};
}

// 8-bit text read in the code page.
std::wstring Text(const Bytes& value, int codePage) {
    return platform::WideFromCodePage(value, platform::CodePageName(codePage));
}

TEST(MessageCodePage, AnAnsiStoreHoldsTheTextsInTheMessagesCodePage) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<pst::PcProperty> properties;
        const pst::NodeContent node = AnsiNode(CaseMessage(c), properties);
        EXPECT_EQ(ValueOf(properties, mail::pid::kSubject, kString8), c.subjectBytes);
        EXPECT_EQ(ValueOf(properties, mail::pid::kMessageCodePage, kLong), Le32(c.codePageWritten));
        EXPECT_EQ(Text(ValueOf(properties, mail::pid::kBody, kString8), c.codePageWritten),
                  c.subjectRead + L"\r\n");
        const auto attachment = SubnodeProperties(node.subnodes, kFirstAttachment);
        EXPECT_EQ(Text(ValueOf(attachment, mail::pid::kAttachLongFileName, kString8), c.codePageWritten),
                  c.recipient + L".txt");
    }
}

TEST(MessageCodePage, AnAttachedMessageKeepsItsOwnCodePage) {
    const auto& japanese = Cases()[0];
    const auto& cyrillic = Cases()[1];
    mail::MailMessage message = CaseMessage(japanese);
    mail::MailAttachment attached;
    attached.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    attached.properties.SetUnicode(mail::pid::kDisplayName, japanese.subject);
    attached.embedded = std::make_unique<mail::MailMessage>(CaseMessage(cyrillic));
    message.attachments.push_back(std::move(attached));

    std::vector<pst::PcProperty> properties;
    const pst::NodeContent node = AnsiNode(message, properties);
    const pst::SubnodeContent* attachment = nullptr;
    const auto attachmentProperties = SubnodeProperties(node.subnodes, kSecondAttachment, &attachment);
    EXPECT_EQ(ValueOf(attachmentProperties, mail::pid::kDisplayName, kString8), japanese.subjectBytes);
    ASSERT_NE(attachment, nullptr);
    const auto inner = SubnodeProperties(attachment->subnodes, kEmbeddedMessage);
    EXPECT_EQ(ValueOf(inner, mail::pid::kSubject, kString8), cyrillic.subjectBytes);
    EXPECT_EQ(ValueOf(inner, mail::pid::kMessageCodePage, kLong), Le32(1251));
}

// An ANSI store's folder names are in the code page of the first message written to it, also
// those of folders made before that message; the writer lists them by their own names throughout,
// so a folder is found again by name.
TEST(MessageCodePage, FolderNamesAreInTheFirstMessagesCodePage) {
    const auto& japanese = Cases()[0];
    const std::wstring name = L"\u53d7\u4fe1\u30c8\u30ec\u30a4";
    const std::string nameBytes = "\x8E\xF3\x90\x4D\x83\x67\x83\x8C\x83\x43";
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/ansi.pst";
    std::string error;
    auto writer = pst::StoreWriter::Create(
        path, {pst::StoreKind::Ansi, pst::BlockEncoding::None, L"Store", {}, {}}, error);
    ASSERT_TRUE(writer) << error;
    const std::uint32_t inbox = writer->AddFolder(writer->RootFolder(), name, L"IPF.Note");
    const auto names = [&] {
        std::vector<std::wstring> found;
        for (const auto& subfolder : writer->Subfolders(writer->RootFolder()))
            found.push_back(subfolder.name);
        return found;
    };
    const std::vector<std::wstring> added = names();
    EXPECT_NE(std::find(added.begin(), added.end(), name), added.end());
    ASSERT_TRUE(writer->AddMessage(inbox, CaseMessage(japanese), error)) << error;
    ASSERT_TRUE(writer->Commit(error)) << error;
    const std::vector<std::wstring> committed = names();
    EXPECT_NE(std::find(committed.begin(), committed.end(), name), committed.end());
    ASSERT_TRUE(writer->Close(error)) << error;

    const auto written = testsupport::ReadFileBytes(path);
    const std::string bytes(written.begin(), written.end());
    // The name's bytes in code page 932 are in the file (its blocks are not encoded).
    EXPECT_NE(bytes.find(nameBytes), std::string::npos);
}

}  // namespace
