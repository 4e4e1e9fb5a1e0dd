// RTF made from text reads back as the same text, in 7-bit bytes whatever the characters; header
// lines go in front of a document's content without disturbing its header groups; and a
// document made from HTML keeps its HTML, with the header put after the encapsulated <body> tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfFromText.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Gives the expected text of a round trip: RTF has one kind of paragraph mark, so \r\n, a lone \r
// and a lone \n must each come back as one CRLF. "one\ntwo\r\nthree\rfour\n\n" has five line ends
// by this count and gets five CRLFs.
std::wstring WithCrLf(std::wstring_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            // Steps over the \n of a pair, which would otherwise add a second CRLF. The bound
            // check comes first, so a \r at the very end of the text doesn't read past it.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            out += L"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(RtfFromText, TextReadsBackTheSame) {
    const std::vector<std::wstring> texts = {
        L"",
        L"Hello",
        L"a\\b{c}d} {{",
        L"one\ntwo\r\nthree\rfour\n\n",
        L"tab\there",
        L"caf\u00e9 \u20ac \u2013 \u201cquoted\u201d \u00ff",
        L"\u65e5\u672c\u8a9e \u0416\u0438\u0437\u043d\u044c",
        L"astral \U0001F600 end",
        L"12\u00e934",  // digits right after a \uN fallback
    };
    for (const std::wstring& text : texts) {
        const std::string rtf = rtf::RtfDocumentFromText(text);
        // The cast matters where char is signed: a byte such as 0xE9 would then be negative and
        // pass as less than 0x80.
        EXPECT_TRUE(
            std::all_of(rtf.begin(), rtf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        EXPECT_EQ(rtf::RtfPlainText(AsBytes(rtf)), WithCrLf(text));
    }
    // Control characters other than tabs and line ends are left out.
    EXPECT_EQ(rtf::RtfPlainText(AsBytes(rtf::RtfDocumentFromText(L"a\x01\x1b"
                                                                 L"b\x7f"))),
              L"ab");
}

TEST(RtfFromText, HeaderGoesBeforeTheFirstThingShown) {
    const std::vector<rtf::HeaderLine> lines = {{L"From", L"Ann <ann@example.org>"},
                                                {L"Address", L"1 Main St\nSpringfield"},
                                                {L"Subject", L"{braces} \u00e9"}};
    // Each line reads back as name, colon, tab and value. The \n inside the address becomes a line
    // end of its own, and an empty line closes the header even when no text follows.
    const std::wstring header =
        L"From:\tAnn <ann@example.org>\r\nAddress:\t1 Main St\r\nSpringfield\r\nSubject:\t{braces} "
        L"\u00e9\r\n\r\n";
    // The input is before + content, so the split marks the exact byte where the header has to go
    // in.
    struct Case {
        const char* what;
        std::string before;  // header groups and formatting that stay in front of the header
        std::string content;
        std::wstring text;
    };
    // In the second case the header must go in front of the brace that opens the bold group, or it
    // would turn bold itself. The last two show no text at all: there the header goes in front of
    // the closing brace, or at the end of the bytes if that brace is absent.
    const Case cases[] = {
        {"text after header groups and formatting",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n{\\colortbl;\\red0\\green0\\blue0;}"
         "{\\*\\generator x;}{\\info{\\title t}}\\viewkind4\\uc1\\pard\\f0\\fs20 ",
         "Body\\par}", L"Body\r\n"},
        {"a group that shows text", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}", "{\\b Bold} text}", L"Bold text"},
        {"a paragraph mark first", "{\\rtf1\\ansi\\pard", "\\par x}", L"\r\nx"},
        {"an empty document", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}", "}", L""},
        {"a document that never closes", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}", "", L""},
    };
    for (const Case& c : cases) {
        const auto result = rtf::PutHeaderInFront(AsBytes(c.before + c.content), lines, {});
        ASSERT_TRUE(result) << c.what;
        // The part in front has to stay byte for byte; comparing shown text alone would miss a
        // changed font table or a header put too early.
        EXPECT_EQ(result->substr(0, c.before.size()), c.before) << c.what;
        EXPECT_EQ(rtf::RtfPlainText(AsBytes(*result)), header + c.text) << c.what;
    }
    // Without an opening {\rtf there is no document to add to, so the result is empty: the first
    // input has no group at all, the second a group that starts with another word.
    EXPECT_FALSE(rtf::PutHeaderInFront(AsBytes("plain text"), lines, {}));
    EXPECT_FALSE(rtf::PutHeaderInFront(AsBytes("{\\fonttbl}"), lines, {}));
}

TEST(RtfFromText, DocumentMadeFromHtmlKeepsItsHtml) {
    mail::MailMessage message;
    std::wstring error;
    ASSERT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/poi-58214_extracted_attachment.msg"),
                                 message, error));
    Bytes body;
    ASSERT_TRUE(rtf::DecompressRtf(message.properties.Find(mail::pid::kRtfCompressed)->value, body, error));
    const auto original = rtf::EncapsulatedHtml(body);
    ASSERT_TRUE(original);

    const std::vector<rtf::HeaderLine> lines = {{L"Subject", L"Test \u00e9"}};
    // The HTML header is UTF-8, so é is the two bytes C3 A9 here, while the header lines above
    // hold it as one wide character.
    const std::string headerHtml = "<table><tr><th>Subject:</th><td>Test \xC3\xA9</td></tr></table>\n";
    const auto result = rtf::PutHeaderInFront(body, lines, headerHtml);
    ASSERT_TRUE(result);
    const Bytes written = AsBytes(*result);
    EXPECT_EQ(rtf::EncapsulationOf(written), rtf::Encapsulation::Html);

    // The expected HTML is built from what the untouched body encapsulates, with the header
    // inserted right behind the <body> tag.
    std::string expected = *original;
    const std::string bodyTag = "<body lang=FR link=blue vlink=purple>";
    // Has to stop the test here: with the tag absent, npos + 37 would wrap round to 36 and the
    // header would be inserted at a wrong place without notice.
    ASSERT_NE(expected.find(bodyTag), std::string::npos);
    expected.insert(expected.find(bodyTag) + bodyTag.size(), headerHtml);
    // With no HTML found, the empty string makes the comparison below fail instead of reading an
    // empty optional.
    std::string html = rtf::EncapsulatedHtml(written).value_or("");
    // Both sides are brought to bare \n, so only the kind of line end may differ. Erasing one
    // character at the match drops the \r and keeps the \n, and the search goes on from there.
    for (std::size_t at = html.find("\r\n"); at != std::string::npos; at = html.find("\r\n", at))
        html.erase(at, 1);
    for (std::size_t at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at))
        expected.erase(at, 1);
    EXPECT_EQ(html, expected);

    // RTF readers show the header (the \htmlrtf region), then the body's own text.
    const std::wstring text = rtf::RtfPlainText(written);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the header, an empty line and the body.
    EXPECT_EQ(text.rfind(L"Subject:\tTest \u00e9\r\n\r\nLorem ipsum", 0), 0u) << text.substr(0, 80);
    // From its first word on, the body's text must equal that of the body without a header, to the
    // end.
    EXPECT_EQ(text.substr(text.find(L"Lorem")),
              rtf::RtfPlainText(body).substr(rtf::RtfPlainText(body).find(L"Lorem")));
}

}  // namespace
