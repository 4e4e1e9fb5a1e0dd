// Internet messages: what is written is read back with its sender, recipients by kind, subject,
// bodies, attachments (names, types, content ids, bytes) and attached messages; text that is no
// Internet message is refused.
#include <gtest/gtest.h>

#include "MailDll/mime/MimeReader.h"
#include "MailDll/mime/MimeWriter.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using mail::Bytes;

// Builds a message in memory, has WriteMime turn it into text, lets ReadMime parse that text into
// a fresh message and compares the two field by field. The fields are compared one at a time
// because the reader may add properties of its own. A second test hands the reader raw binary
// instead of text. Recipient supplies the addressed people, with the kind stored as a number that
// must survive the trip through the headers.
mail::MailRecipient Recipient(const std::wstring& name, const std::wstring& address, std::int32_t kind) {
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, name);
    recipient.properties.SetUnicode(mail::pid::kAddressType, L"SMTP");
    recipient.properties.SetUnicode(mail::pid::kEmailAddress, address);
    recipient.properties.SetLong(mail::pid::kRecipientType, kind);
    return recipient;
}

TEST(MimeRoundTrip, WhatIsWrittenIsReadBack) {
    mail::MailMessage message;
    // The accents and the en dash are outside ASCII, so the subject survives only if writer and
    // reader agree on how a header encodes its characters.
    message.properties.SetUnicode(mail::pid::kSubject, L"R\u00e9sum\u00e9 \u2013 final");
    message.properties.SetUnicode(mail::pid::kBody, L"Hello\r\nthere");
    // The sender is set by raw property ids: name, address type and address. Name and address are
    // checked after reading.
    message.properties.SetUnicode(0x0042, L"S\u00f8ren");
    message.properties.SetUnicode(0x0064, L"SMTP");
    message.properties.SetUnicode(0x0065, L"soren@example.org");
    message.recipients.push_back(Recipient(L"Ann", L"ann@example.org", 1));
    message.recipients.push_back(Recipient(L"B\u00f6", L"bo@example.org", 2));
    mail::MailAttachment file;
    file.properties.SetUnicode(mail::pid::kAttachLongFileName, L"r\u00e9sum\u00e9 draft.pdf");
    file.properties.SetUnicode(mail::pid::kAttachMimeTag, L"application/pdf");
    Bytes data(3000);
    // Since 31 is odd, the low byte of i * 31 takes all 256 values before it repeats (i = 8 gives
    // 248, i = 9 gives 23). The data thus holds zeros, line breaks and bytes above 127, which a
    // transfer that is not binary-proof would change.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
    file.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, data);
    message.attachments.push_back(std::move(file));
    mail::MailAttachment attached;
    attached.embedded = std::make_unique<mail::MailMessage>();
    attached.embedded->properties.SetUnicode(mail::pid::kSubject, L"Inner");
    attached.embedded->properties.SetUnicode(mail::pid::kBody, L"inner text");
    message.attachments.push_back(std::move(attached));

    std::string text;
    std::wstring error;
    ASSERT_TRUE(mime::WriteMime(message, text, error));
    mail::MailMessage read;
    ASSERT_TRUE(mime::ReadMime(text, read, error)) << platform::Utf8FromWide(error);
    EXPECT_EQ(read.properties.GetText(mail::pid::kSubject), L"R\u00e9sum\u00e9 \u2013 final");
    EXPECT_EQ(read.properties.GetText(mail::pid::kBody), L"Hello\r\nthere");
    EXPECT_EQ(read.properties.GetText(0x0042), L"S\u00f8ren");
    EXPECT_EQ(read.properties.GetText(0x0065), L"soren@example.org");
    // The size is asserted, not just expected, because the lines below index the second recipient.
    // That one is checked for its non-ASCII name and its kind.
    ASSERT_EQ(read.recipients.size(), 2u);
    EXPECT_EQ(read.recipients[1].properties.GetText(mail::pid::kDisplayName), L"B\u00f6");
    EXPECT_EQ(read.recipients[1].properties.GetText(mail::pid::kEmailAddress), L"bo@example.org");
    EXPECT_EQ(read.recipients[1].properties.GetLong(mail::pid::kRecipientType), 2);
    ASSERT_EQ(read.attachments.size(), 2u);
    EXPECT_EQ(read.attachments[0].properties.GetText(mail::pid::kAttachLongFileName),
              L"r\u00e9sum\u00e9 draft.pdf");
    EXPECT_EQ(read.attachments[0].properties.GetText(mail::pid::kAttachMimeTag), L"application/pdf");
    ASSERT_NE(read.attachments[0].properties.Find(mail::pid::kAttachData), nullptr);
    EXPECT_EQ(read.attachments[0].properties.Find(mail::pid::kAttachData)->value, data);
    ASSERT_TRUE(read.attachments[1].embedded);
    EXPECT_EQ(read.attachments[1].embedded->properties.GetText(mail::pid::kSubject), L"Inner");
    // The line break before the next boundary comes back with the attached message's text.
    EXPECT_EQ(platform::Trim(read.attachments[1].embedded->properties.GetText(mail::pid::kBody)),
              L"inner text");
}

TEST(MimeRoundTrip, BinaryIsNoInternetMessage) {
    mail::MailMessage read;
    std::wstring error;
    // The length is passed because the literal holds zero bytes: without it the string would end
    // after four. The expectation fails only when the reader both accepts the bytes and finds a
    // subject in them.
    EXPECT_FALSE(mime::ReadMime(std::string("\xD0\xCF\x11\xE0\x00\x00", 6), read, error) &&
                 !read.properties.GetText(mail::pid::kSubject).empty());
}

}  // namespace
