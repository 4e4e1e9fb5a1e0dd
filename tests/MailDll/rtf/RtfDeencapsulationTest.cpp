// What RTF bodies carry: the HTML bodies of real messages come back whole from their RTF bodies
// and their text bodies from text-made and plain RTF; control words at the edges (\htmlrtf in
// nested groups, \uN with \ucN, code pages of the document and of fonts, \mhtmltag, \bin) read
// as they should; and broken or hostile RTF never crashes, hangs or grows the output.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "MailDll/msg/MsgReader.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfFromText.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the RTF reader over stored messages, small hand-written documents and broken input. For
// stored messages the RTF body is decompressed and what the reader gets from it is compared with
// the HTML or text body kept beside it. The hand-written cases pin down single control words, and
// the last test bounds how far the output may grow.
Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

mail::MailMessage ReadItem(const std::string& name) {
    mail::MailMessage message;
    std::wstring error;
    // A failed read is reported but doesn't stop the test, because a function that returns a value
    // can't use ASSERT. The caller then gets whatever message was read so far.
    EXPECT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/" + name), message, error)) << name;
    return message;
}

Bytes RtfBodyOf(const mail::MailMessage& message) {
    const mail::MailProperty* stored = message.properties.Find(mail::pid::kRtfCompressed);
    Bytes rtf;
    std::wstring error;
    // The null test comes first, so a message without the property is reported without touching
    // its value. The caller still gets an RTF body to go on with, which may be empty.
    if (stored == nullptr || !rtf::DecompressRtf(stored->value, rtf, error)) ADD_FAILURE() << "no RTF body";
    return rtf;
}

// HTML as it compares across encapsulation: charset declarations (which encapsulation drops) and
// white space between and around tags do not count.
std::string ComparableHtml(std::string html) {
    html = std::regex_replace(html, std::regex("<meta[^>]*charset[^>]*>", std::regex::icase), "");
    // Runs of white space shrink to one blank before the next step, which only looks for a single
    // blank between tags: \"<p>\\r\\n  <b>\" becomes \"<p> <b>\" and then \"<p><b>\".
    html = std::regex_replace(html, std::regex("\\s+"), " ");
    html = std::regex_replace(html, std::regex("> <"), "><");
    while (!html.empty() && (html.back() == ' ' || html.back() == '\0')) html.pop_back();
    return html.substr(html.find_first_not_of(' '));
}

// Bodies are compared without their final line breaks and blanks; white space inside the text
// still counts.
std::wstring WithoutTrailingBlanks(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

TEST(RtfDeencapsulation, RealHtmlBodiesComeBackFromTheirRtf) {
    // The last one's HTML body is in ISO-8859-1 and its RTF has {\*\mhtmltag} groups before the
    // \htmltag groups of its pictures.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"poi-53784_fails.msg", "WINDOWS-1252"},
        {"poi-53784_succeeds.msg", "WINDOWS-1252"},
        {"poi-message_normal_submission_chunk.msg", "WINDOWS-1252"},
        {"poi-attachment_msg_inlineImg.msg", "ISO-8859-1"}};
    for (const auto& [name, charset] : items) {
        const mail::MailMessage message = ReadItem(name);
        const Bytes rtf = RtfBodyOf(message);
        EXPECT_EQ(rtf::EncapsulationOf(rtf), rtf::Encapsulation::Html) << name;
        const auto html = rtf::EncapsulatedHtml(rtf);
        ASSERT_TRUE(html) << name;
        const mail::MailProperty* stored = message.properties.Find(mail::pid::kHtml);
        ASSERT_NE(stored, nullptr) << name;
        // The stored HTML is bytes in the message's own character set, while the reader gives
        // UTF-8, so the stored side is converted before the two are compared.
        const std::string expected =
            platform::Utf8FromWide(platform::WideFromCodePage(stored->value, charset));
        EXPECT_EQ(ComparableHtml(*html), ComparableHtml(expected)) << name;
        EXPECT_EQ(html->find("ATT-0-image001"), std::string::npos) << name;  // an \mhtmltag link
    }
}

TEST(RtfDeencapsulation, TextBodiesComeBackFromTextMadeAndPlainRtf) {
    const std::vector<std::pair<std::string, rtf::Encapsulation>> items = {
        {"msgperl-plain_unsent.msg", rtf::Encapsulation::Text},
        {"msgperl-html_unsent.msg", rtf::Encapsulation::Text},
        {"poi-cyrillic_message.msg", rtf::Encapsulation::Text},  // \ansicpg1251, \fcharset204 fonts
        {"poi-51873.msg", rtf::Encapsulation::Text},
        {"msgperl-rtf_unsent.msg", rtf::Encapsulation::None},
        {"poi-quick.msg", rtf::Encapsulation::None},
        {"poi-msgClassTask.msg", rtf::Encapsulation::None},
        {"poi-outlook_30_msg.msg", rtf::Encapsulation::None}};
    for (const auto& [name, encapsulation] : items) {
        const mail::MailMessage message = ReadItem(name);
        const Bytes rtf = RtfBodyOf(message);
        EXPECT_EQ(rtf::EncapsulationOf(rtf), encapsulation) << name;
        // HTML is given only for documents made from HTML. Those made from text, and plain RTF,
        // give nothing here but still yield their plain text below.
        EXPECT_FALSE(rtf::EncapsulatedHtml(rtf)) << name;
        EXPECT_EQ(WithoutTrailingBlanks(rtf::RtfPlainText(rtf)),
                  WithoutTrailingBlanks(message.properties.GetText(mail::pid::kBody)))
            << name;
    }
}

TEST(RtfDeencapsulation, HeaderSaysWhatTheDocumentWasMadeFrom) {
    // The origin word counts only with a value other than 0, after \\rtf1 and near the start. In
    // the long case nine words stand between \\rtf1 and \\fromhtml1, which puts it too far back.
    const std::vector<std::pair<std::string, rtf::Encapsulation>> cases = {
        {"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl}}", rtf::Encapsulation::Html},
        {"{\\rtf1\\ansi\\fbidis\\ansicpg1252\\deff0\\fromhtml1{\\fonttbl}}", rtf::Encapsulation::Html},
        {"{\\rtf1\\ansi\\fromtext \\deff0}", rtf::Encapsulation::Text},
        {"{\\rtf1\\ansi\\deff0 text}", rtf::Encapsulation::None},
        {"{\\rtf1\\ansi\\fromhtml0 }", rtf::Encapsulation::None},
        // Past the header's first ten tokens the word is body text's business, not the header's.
        {"{\\rtf1\\a\\b\\c\\d\\e\\f\\g\\h\\i\\fromhtml1 }", rtf::Encapsulation::None},
        {"{\\fromhtml1\\rtf1 }", rtf::Encapsulation::None},
        {"", rtf::Encapsulation::None}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(rtf::EncapsulationOf(AsBytes(text)), expected) << text;
}

TEST(RtfDeencapsulation, ControlWordsAtTheEdgesOfHtml) {
    // The shared start of the cases, left open so that each body can follow it. Font 0 names no
    // character set, font 1 is Cyrillic and font 2 is a symbol font; the cases select them by
    // these numbers.
    const std::string head =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 "
        "Arial Cyr;}{\\f2\\fcharset2 Symbol;}}{\\colortbl;\\red0\\green0\\blue0;}";
    struct Case {
        const char* what;
        std::string body;
        std::string html;
    };
    const Case cases[] = {
        {"\\htmlrtf state is restored when a group closes",
         "{\\*\\htmltag64 <p>}A\\htmlrtf B{\\htmlrtf0 C}D\\htmlrtf0 E{\\htmlrtf F}G", "<p>ACEG"},
        {"tag content with breaks, tabs and escapes", "{\\*\\htmltag241 <style>\\par a\\tab b\\{c\\}\\\\}",
         "<style>\r\na\tb{c}\\"},
        {"text line breaks outside \\htmlrtf", "x\\par y\\line z\\tab w", "x\r\ny\r\nz\tw"},
        {"\\mhtmltag is left out for the \\htmltag that follows",
         "{\\*\\mhtmltag84 <img src=\"{\\htmlbase ATT-0-a.png}\">}{\\*\\htmltag84 <img src=\"cid:a\">}",
         "<img src=\"cid:a\">"},
        {"\\uN skips one fallback byte by default", "\\u8364\\'80x\\u8220?y",
         "\xE2\x82\xAC"
         "x\xE2\x80\x9Cy"},
        {"\\uc2 skips two, \\uc0 none", "{\\uc2\\u8364\\'80\\'80x}{\\uc0\\u8364 x}",
         "\xE2\x82\xAC"
         "x\xE2\x82\xAC"
         "x"},
        {"a group end stops the skipping", "{\\uc3\\u8364}xy",
         "\xE2\x82\xAC"
         "xy"},
        {"a fallback inside a text run", "\\u8364 Ex",
         "\xE2\x82\xAC"
         "x"},
        {"surrogate halves make one character", "\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80"},
        {"a lone surrogate half", "\\u-10179?x", "\xEF\xBF\xBDx"},
        {"bytes in the current font's character set", "\\f1\\'e0{\\f0\\'e0}\\plain\\'e0",
         "\xD0\xB0\xC3\xA0\xC3\xA0"},
        {"tags read in the document's code page whatever the font", "\\f1{\\*\\htmltag84 \\'e0}", "\xC3\xA0"},
        {"a symbol font's bullet", "{\\f2\\'b7}", "\xE2\x80\xA2"},
        {"\\bin data is no text", "a\\bin4 {}\\b", "a"},
        {"hidden destinations and pictures",
         "{\\*\\generator x;}{\\info{\\title t}}{\\pict\\'41}{\\*\\unknown u}v", "v"},
        {"what follows the document is not read", "a}b{c", "a"},
    };
    for (const Case& c : cases) {
        // The added brace closes the document that the head opened. In the last case the body
        // closes it earlier, so everything from there on is outside.
        const auto html = rtf::EncapsulatedHtml(AsBytes(head + c.body + "}"));
        ASSERT_TRUE(html) << c.what;
        EXPECT_EQ(*html, c.html) << c.what;
    }
}

// The second document sets the page both by its header and by its font. In the last one A0 can't
// begin a UTF-8 character, so it is read as the no-break space of Windows-1252.
TEST(RtfDeencapsulation, DoubleByteCodePages) {
    // Two \'hh bytes make one character; a document in UTF-8 whose bytes are no UTF-8 is read as
    // Windows-1252, as its writers meant.
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", L"\u3042"},
        {"{\\rtf1\\ansi\\ansicpg950 {\\fonttbl{\\f0\\fcharset136 x;}}\\f0\\'a4\\'a4}", L"\u4E2D"},
        {"{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a9}", L"\u00E9"},
        {"{\\rtf1\\ansi\\ansicpg65001 \\'a0x}", L"\u00A0x"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(rtf::RtfPlainText(AsBytes(text)), expected) << text;
}

// Plain text treats \\htmlrtf the other way round from HTML: the marked text is kept and the
// \\htmltag group is dropped. Of a field only the result remains, not the instruction. A cell ends
// in a tab and a row in a line break, so the two cells give \"a\\tb\\t\\r\\n\".
TEST(RtfDeencapsulation, PlainTextLeavesOutWhatReadersDoNotShow) {
    const std::string text =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s1 Normal;}}{\\info{\\author a}}"
        "{\\*\\htmltag64 <p>}\\htmlrtf Shown\\htmlrtf0 \\par "
        "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}\\line "
        "a\\cell b\\cell\\row \\lquote q\\rquote \\emdash\\~\\bullet{\\header head}{\\footnote note}}";
    EXPECT_EQ(rtf::RtfPlainText(AsBytes(text)),
              L"Shown\r\nlink\r\na\tb\t\r\n\u2018q\u2019\u2014\u00A0\u2022");
}

TEST(RtfDeencapsulation, HostileInputNeitherCrashesNorGrows) {
    // Covers input that ends inside a group or control word, numbers out of range or negative,
    // unbalanced braces and an overlong word. The last string is given its length, 17, because it
    // holds a zero byte that would otherwise end it.
    std::vector<std::string> cases = {"",
                                      "{",
                                      "}",
                                      "\\",
                                      "{\\",
                                      "{\\rtf1\\fromhtml1 \\",
                                      "{\\rtf1\\fromhtml1 {\\*",
                                      "{\\rtf1\\fromhtml1 {\\*\\htmltag",
                                      "{\\rtf1\\'",
                                      "{\\rtf1\\'4",
                                      "{\\rtf1\\'zz\\'\\'\\'",
                                      "{\\rtf1\\u",
                                      "{\\rtf1\\u-",
                                      "{\\rtf1\\u99999999999999?",
                                      "{\\rtf1\\u-99999999999999?",
                                      "{\\rtf1\\uc-5\\u65 abc",
                                      "{\\rtf1\\uc99999999999\\u65 abc",
                                      "{\\rtf1\\bin",
                                      "{\\rtf1\\bin-5 x",
                                      "{\\rtf1\\bin99999999999 x",
                                      "{\\rtf1\\bin4294967295 x",
                                      "{\\rtf1\\ansicpg-1 \\'e0",
                                      "{\\rtf1\\ansicpg99999999 \\'e0\\'e0",
                                      "{\\rtf1\\ansicpg65001 \\'ff\\'fe",
                                      "{\\rtf1{\\fonttbl{\\f-1\\fcharset-9\\cpg999999999;}}\\f-1\\'e0",
                                      "}}}}{\\rtf1 a}}}}",
                                      "{\\rtf1\\fromhtml1 \\htmlrtf{\\*\\htmltag}}}}}\\htmlrtf0 x",
                                      "{\\rtf1 \\" + std::string(5000, 'a') + "12345678901234567890 x}",
                                      std::string("{\\rtf1 a\0b\r\n\\\r\nc}", 17)};
    // Opens 200000 groups and closes none, so a reader that used the call stack for each nested
    // group would be at risk of running out of it.
    std::string deep = "{\\rtf1\\fromhtml1 ";
    for (int i = 0; i < 200000; ++i) deep += "{\\*\\htmltag1 ";
    cases.push_back(deep + "x");
    // Fills the font table with 20000 entries and then uses the last one, so a font lookup has to
    // cope with a long table.
    std::string fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 20000; ++i) fonts += "{\\f" + std::to_string(i) + "\\fcharset204 a;}";
    cases.push_back(fonts + "}\\f19999\\'e0}");
    // A long row of first surrogate halves with no second half, each of which has to be settled
    // without its partner.
    std::string amps = "{\\rtf1\\fromhtml1 ";
    for (int i = 0; i < 20000; ++i) amps += "\\u-10179";
    cases.push_back(amps);
    const std::vector<rtf::HeaderLine> lines = {{L"From", L"x"}};
    // There is no separate check for crashes or hangs: getting through the loop shows that neither
    // happened.
    for (const std::string& text : cases) {
        const Bytes bytes = AsBytes(text);
        (void)rtf::EncapsulationOf(bytes);
        const auto html = rtf::EncapsulatedHtml(bytes);
        const std::wstring plain = rtf::RtfPlainText(bytes);
        if (html) {
            // The HTML is UTF-8, where a replacement character takes three bytes, so up to three
            // bytes of output are allowed for each byte of input. The 16 leaves room for very
            // short inputs.
            EXPECT_LE(html->size(), 3 * bytes.size() + 16) << text.substr(0, 40);
        }
        // Plain text is counted in wide characters, hence the tighter limit of one for each input
        // byte. The failure text is cut to 40 characters because some inputs are very long.
        EXPECT_LE(plain.size(), bytes.size() + 16) << text.substr(0, 40);
        // A header can't be put into every input, and an empty result is accepted. When there is
        // one, it may not be shorter than the input.
        if (const auto withHeader = rtf::PutHeaderInFront(bytes, lines, "<b>x</b>")) {
            EXPECT_GE(withHeader->size(), bytes.size());
        }
    }
}

}  // namespace
