// Internet message files: a message larger than the write buffer is written whole and read back
// byte for byte; one the disk can't take is a failure that leaves no file.
#include <gtest/gtest.h>

#include "MailDll/mime/MimeReader.h"
#include "MailDll/mime/MimeWriter.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

// A message with an attachment of the given size, its bytes varied so that no run repeats.
mail::MailMessage MessageWithAttachment(std::size_t bytes, mail::Bytes& data) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Large");
    message.properties.SetUnicode(mail::pid::kBody, L"See the attachment.");
    data.resize(bytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    mail::MailAttachment file;
    file.properties.SetUnicode(mail::pid::kAttachLongFileName, L"large.bin");
    file.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, data);
    message.attachments.push_back(std::move(file));
    return message;
}

TEST(MimeFile, AMessageLargerThanTheWriteBufferIsWrittenWhole) {
    testsupport::TempFolder folder;
    mail::Bytes data;
    const mail::MailMessage message = MessageWithAttachment(std::size_t{3} << 20, data);
    const std::wstring path = folder.Path() + L"/large.eml";
    std::wstring error;
    ASSERT_TRUE(mime::WriteMimeFile(message, path, error)) << platform::Utf8FromWide(error);
    mail::MailMessage read;
    ASSERT_TRUE(mime::ReadMimeFile(path, read, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"Large");
    ASSERT_EQ(read.attachments.size(), 1u);
    ASSERT_NE(read.attachments[0].properties.Find(mail::pid::kAttachData), nullptr);
    EXPECT_EQ(read.attachments[0].properties.Find(mail::pid::kAttachData)->value, data);
}

TEST(MimeFile, AFullDiskIsAFailureThatLeavesNoFile) {
    testsupport::TempFolder folder;
    mail::Bytes data;
    const mail::MailMessage message = MessageWithAttachment(std::size_t{1} << 20, data);
    const std::wstring path = folder.Path() + L"/full.eml";
    std::wstring error;
    bool written = true;
    {
        const testsupport::FileSizeLimit limit(65536);
        written = mime::WriteMimeFile(message, path, error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::PathExists(path));
}

}  // namespace
