// Internet message files: a message larger than the write buffer is written whole and read back
// byte for byte; one the disk can't take is a failure that leaves no file; attachment data goes
// out as base64 in lines of 76 digits, whatever its length.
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

// The base64 of the bytes as lines of 76 digits (the last one shorter, padded with "="), each
// ended by CRLF.
std::string Base64Lines(const mail::Bytes& data) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::string line;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t group = std::uint32_t{data[i]} << 16;
        if (i + 1 < data.size()) group |= std::uint32_t{data[i + 1]} << 8;
        if (i + 2 < data.size()) group |= data[i + 2];
        line += digits[group >> 18];
        line += digits[(group >> 12) & 63];
        line += i + 1 < data.size() ? digits[(group >> 6) & 63] : '=';
        line += i + 2 < data.size() ? digits[group & 63] : '=';
        if (line.size() == 76 || i + 3 >= data.size()) {
            text += line + "\r\n";
            line.clear();
        }
    }
    return text;
}

// Sizes at and around a line's 57 bytes and the pieces the library reads the data in.
TEST(MimeFile, AttachmentDataIsWrittenAsBase64LinesOfEveryLength) {
    for (const std::size_t size : {0, 1, 2, 3, 56, 57, 58, 114, 4095, 4096, 70001}) {
        mail::Bytes data;
        const mail::MailMessage message = MessageWithAttachment(size, data);
        std::string text;
        std::wstring error;
        ASSERT_TRUE(mime::WriteMime(message, text, error)) << platform::Utf8FromWide(error);
        const std::string start = "Content-Transfer-Encoding: base64\r\n\r\n";
        const std::size_t begin = text.find(start);
        ASSERT_NE(begin, std::string::npos) << size;
        const std::size_t body = begin + start.size();
        const std::string expected = Base64Lines(data);
        EXPECT_EQ(text.substr(body, expected.size()), expected) << size;
        EXPECT_EQ(text.compare(body + expected.size(), 4, "\r\n--"), 0) << size;
        mail::MailMessage read;
        ASSERT_TRUE(mime::ReadMime(text, read, error)) << platform::Utf8FromWide(error);
        ASSERT_EQ(read.attachments.size(), 1u) << size;
        const mail::MailProperty* readData = read.attachments[0].properties.Find(mail::pid::kAttachData);
        EXPECT_EQ(readData != nullptr ? readData->value : mail::Bytes(), data) << size;
    }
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
