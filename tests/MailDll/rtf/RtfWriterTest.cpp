// RTF documents of messages: the message's own RTF body is kept with the header in front (and
// a body made from HTML keeps its HTML); a body that does not decompress whole gives way to the
// text body, and that to the HTML body's text; the file is written new.
#include <gtest/gtest.h>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfWriter.h"
#include "tests/MailDll/html/TestMessages.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace testmessages;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A function that returns a value can't use ASSERT_TRUE, which returns without one. A failed read
// is therefore recorded and the test goes on with whatever the message holds.
mail::MailMessage ReadItem(const std::string& name) {
    mail::MailMessage message;
    std::wstring error;
    EXPECT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/" + name), message, error)) << name;
    return message;
}

// As in ReadItem, a failed write marks the test as failed but still returns what is in out.
std::string Written(const mail::MailMessage& message) {
    std::string out;
    std::wstring error;
    EXPECT_TRUE(rtf::WriteRtf(message, out, error));
    return out;
}

TEST(RtfWriter, OwnBodyIsKeptWithTheHeaderInFront) {
    const mail::MailMessage message = ReadItem("poi-58214_extracted_attachment.msg");
    const std::string out = Written(message);
    const std::wstring text = Lf(rtf::RtfPlainText(Bytes(out)));
    EXPECT_EQ(
        text.rfind(L"From:\tBertrand Beyssac <bertrand.beyssac@c6.eu>\nSent:\tWed, 05 Aug 2015 12:01 UTC\n",
                   0),
        0u)
        << platform::Utf8FromWide(text.substr(0, 200));
    // The first \n ends the last header line and the second is the empty line between header and
    // body.
    EXPECT_NE(text.find(L"\n\nLorem ipsum dolor sit amet"), std::wstring::npos);
    // The HTML it encapsulates is still there, the header table after its <body> tag.
    const auto html = rtf::EncapsulatedHtml(Bytes(out));
    ASSERT_TRUE(html);
    // The search text joins the tag and <table, so anything put between them fails the check.
    EXPECT_NE(html->find("<body lang=FR link=blue vlink=purple><table"), std::string::npos);
    EXPECT_NE(html->find("Lorem ipsum dolor sit amet"), std::string::npos);
}

TEST(RtfWriter, BodyFallsBackInOrder) {
    mail::MailMessage damaged = ReadItem("poi-58214_extracted_attachment.msg");
    // Works on a copy, which Set puts back below; the message's other properties, its text body
    // among them, stay as read.
    mail::MailProperty rtfBody = *damaged.properties.Find(mail::pid::kRtfCompressed);
    // Byte 40 lies behind the 16-byte header of compressed RTF, so the sizes and the check value
    // stored there stay as they were and only the content changes.
    rtfBody.value[40] ^= 0x20;  // the check value no longer matches
    damaged.properties.Set(rtfBody);

    // Has neither an RTF body nor a text body, so the HTML body is the only one left to take.
    mail::MailMessage htmlOnly;
    const std::string html = "<html><body><p>First&nbsp;line</p><p>Second &amp; last</p></body></html>";
    htmlOnly.properties.SetBytes(mail::pid::kHtml, mail::ptype::kBinary,
                                 mail::Bytes(html.begin(), html.end()));

    // This body differs from the damaged one in where it fails: it decompresses, but what comes
    // out doesn't start as RTF.
    mail::MailMessage notRtf;
    notRtf.properties.SetBytes(mail::pid::kRtfCompressed, mail::ptype::kBinary,
                               rtf::UncompressedRtfBody(Bytes("plain words")));
    notRtf.properties.SetUnicode(mail::pid::kBody, L"the text body");

    struct Case {
        const char* what;
        // A reference, so the messages above have to outlive the array of cases.
        const mail::MailMessage& message;
        std::wstring shown;
    };
    const Case cases[] = {
        {"damaged RTF: the text body", damaged,
         Lf(damaged.properties.GetText(mail::pid::kBody)).substr(0, 60)},
        {"no text body: the HTML body's text", htmlOnly, L"First\u00A0line\nSecond & last"},
        {"decompressed bytes that are no RTF", notRtf, L"the text body"},
    };
    for (const Case& c : cases) {
        const std::string out = Written(c.message);
        EXPECT_EQ(out.rfind("{\\rtf1", 0), 0u) << c.what;
        // The message's own RTF body was made from HTML and carries this word, so its absence
        // shows that the document was made anew from text.
        EXPECT_EQ(out.find("\\fromhtml"), std::string::npos) << c.what;
        EXPECT_NE(Lf(rtf::RtfPlainText(Bytes(out))).find(c.shown), std::wstring::npos) << c.what << "\n"
                                                                                       << out;
    }
    // A message with no properties at all still gives a document, one that shows no text and has
    // no header lines.
    EXPECT_EQ(rtf::RtfPlainText(Bytes(Written(mail::MailMessage{}))), L"");
}

TEST(RtfWriter, FileIsWrittenNew) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/message.rtf";
    const mail::MailMessage message = ReadItem("msgperl-rtf_unsent.msg");
    std::wstring error;
    ASSERT_TRUE(rtf::WriteRtfFile(message, path, error)) << platform::Utf8FromWide(error);
    const std::vector<std::uint8_t> written = testsupport::ReadFileBytes(path);
    // The file must hold the same bytes as the document made in memory, with nothing added or
    // converted on the way.
    EXPECT_EQ(std::string(written.begin(), written.end()), Written(message));
    // The path now exists, so a second write is refused, with a reason in error, instead of
    // replacing the file.
    EXPECT_FALSE(rtf::WriteRtfFile(message, path, error));
    EXPECT_FALSE(error.empty());
    // A folder that doesn't exist makes the write fail too.
    EXPECT_FALSE(rtf::WriteRtfFile(message, folder.Path() + L"/no/such/folder.rtf", error));
}

}  // namespace
