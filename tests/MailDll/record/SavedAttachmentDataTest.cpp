// Attachment data taken from the files the parser library saved it to: large data stays in its
// file (not in memory) and is written from there into message files and Internet messages, also
// once the file is removed; a file cut short makes the write fail and leaves no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "MailDll/message/ValueFile.h"
#include "MailDll/mime/MimeReader.h"
#include "MailDll/mime/MimeWriter.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "MailDll/record/MessageFromRecord.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "tests/support/TestSupport.h"

namespace {

mail::Bytes Data(std::size_t size) {
    mail::Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return data;
}

// A record of a message with one by-value attachment saved to the file.
void FillRecord(CMessageInfo& record, const std::wstring& savedPath) {
    record.m_properties = std::make_unique<CSCPropertySet>();
    record.m_properties->SetStringProperty(mail::pid::kSubject, L"Saved");
    record.m_attachments = std::make_unique<CSCAttachmentList>();
    record.m_attachments->m_attachments = std::make_unique<CSCAttachmentPointerList>();
    auto attachment = std::make_unique<CSCAttachment>();
    attachment->m_properties = std::make_unique<CSCPropertySet>();
    const std::uint8_t byValue[4] = {1, 0, 0, 0};
    attachment->m_properties->AddProperty(mail::pid::kAttachMethod, mail::ptype::kLong, 4, byValue, L"", L"");
    attachment->m_storedFileName = L"data.bin";
    attachment->m_savedFilePath = savedPath;
    attachment->m_keepFile = 1;
    record.m_attachments->m_attachments->push_back(std::move(attachment));
}

const mail::MailProperty* DataOf(const mail::MailMessage& message) {
    return message.attachments.size() == 1 ? message.attachments[0].properties.Find(mail::pid::kAttachData)
                                           : nullptr;
}

// Small data is read into the message, data from 64 KiB on stays in its file.
TEST(SavedAttachmentData, IsWrittenFromItsFileOnceTheFileIsRemoved) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{65536}, std::size_t{300001}}) {
        testsupport::TempFolder folder;
        const mail::Bytes data = Data(size);
        CMessageInfo record;
        FillRecord(record, folder.WriteFile(L"saved.bin", data));
        mail::MailMessage message = mail::MessageFromRecord(record);
        ASSERT_NE(DataOf(message), nullptr) << size;
        EXPECT_EQ(DataOf(message)->value.empty(), size >= 65536) << size;
        platform::DeleteFileAt(record.m_attachments->m_attachments->at(0)->m_savedFilePath);

        std::wstring error;
        mail::MailMessage read;
        const std::wstring msgPath = folder.Path() + L"/saved.msg";
        ASSERT_TRUE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, msgPath, error)) << size;
        ASSERT_TRUE(msg::ReadMsgFile(msgPath, read, error)) << platform::Utf8FromWide(error);
        ASSERT_NE(DataOf(read), nullptr) << size;
        EXPECT_EQ(DataOf(read)->value, data) << size;

        const std::wstring emlPath = folder.Path() + L"/saved.eml";
        ASSERT_TRUE(mime::WriteMimeFile(message, emlPath, error)) << size;
        ASSERT_TRUE(mime::ReadMimeFile(emlPath, read, error)) << platform::Utf8FromWide(error);
        ASSERT_NE(DataOf(read), nullptr) << size;
        EXPECT_EQ(DataOf(read)->value, data) << size;

        // Users that take values whole get them read in.
        ASSERT_TRUE(mail::ReadFileValues(message));
        EXPECT_EQ(DataOf(message)->value, data) << size;
        EXPECT_EQ(DataOf(message)->file, nullptr) << size;
    }
}

TEST(SavedAttachmentData, AFileCutShortFailsTheWriteAndLeavesNoFile) {
    testsupport::TempFolder folder;
    CMessageInfo record;
    const std::wstring saved = folder.WriteFile(L"saved.bin", Data(200000));
    FillRecord(record, saved);
    mail::MailMessage message = mail::MessageFromRecord(record);
    ASSERT_EQ(::truncate(platform::Utf8FromWide(saved).c_str(), 100000), 0);

    std::wstring error;
    const std::wstring msgPath = folder.Path() + L"/short.msg";
    EXPECT_FALSE(msg::WriteMsgFile(message, msg::TextEncoding::Unicode, msgPath, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::PathExists(msgPath));
    error.clear();
    const std::wstring emlPath = folder.Path() + L"/short.eml";
    EXPECT_FALSE(mime::WriteMimeFile(message, emlPath, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::PathExists(emlPath));
    EXPECT_FALSE(mail::ReadFileValues(message));
}

}  // namespace
