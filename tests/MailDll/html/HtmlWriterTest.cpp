// HTML documents of messages: an HTML body is converted to UTF-8 and gets the header block right
// after its real <body> tag, its own charset declarations replaced by ours; the body is chosen
// in the order HTML body, HTML in the RTF body, RTF text, text body; store text is escaped; and
// the file is written new.
#include <gtest/gtest.h>

#include "MailDll/html/HtmlMarkup.h"
#include "MailDll/html/HtmlWriter.h"
#include "MailDll/rtf/CompressedRtf.h"
#include "platform/Files.h"
#include "tests/MailDll/html/TestMessages.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace testmessages;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

mail::MailMessage WithHtmlBody(const std::string& html, std::int32_t codePage) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Hi");
    message.properties.SetBytes(mail::pid::kHtml, mail::ptype::kBinary,
                                mail::Bytes(html.begin(), html.end()));
    message.properties.SetLong(mail::pid::kInternetCodePage, codePage);
    return message;
}

TEST(HtmlWriter, HeaderGoesRightAfterTheRealBodyTag) {
    struct Case {
        const char* what;
        std::string body;
        std::string before;  // what the header block follows in the written document
        std::string after;   // what follows the header block
    };
    const Case cases[] = {
        {"a whole document", "<html><head><title>t</title></head><body class=x><p>Text</p></body></html>",
         "<body class=x>", "<p>Text"},
        {"a <body> inside a comment and a script",
         "<html><head><!-- <body> --><script>var s = '<body>';</script></head><body "
         "id=real>Text</body></html>",
         "<body id=real>", "Text"},
        {"no head", "<html><body>Text</body></html>", "<body>", "Text"},
        {"no body tag", "<html><head><title>t</title></head>Text</html>", "</head>", "Text"},
        {"a fragment", "Hello <b>world</b>", "</head>\n", "Hello <b>world"},
        {"a doctype first", "<!DOCTYPE html>\n<p>Text", "</head>\n", "\n<p>Text"},
    };
    for (const Case& c : cases) {
        std::string out;
        std::wstring error;
        ASSERT_TRUE(html::WriteHtml(WithHtmlBody(c.body, 65001), out, error)) << c.what;
        const std::size_t table = out.find("<table");
        ASSERT_NE(table, std::string::npos) << c.what;
        EXPECT_EQ(out.substr(table - c.before.size(), c.before.size()), c.before) << c.what << "\n" << out;
        const std::size_t end = out.find("<hr>\n", table) + 5;
        EXPECT_EQ(out.substr(end, c.after.size()), c.after) << c.what << "\n" << out;
        EXPECT_EQ(Count(out, "<meta charset=\"utf-8\">"), 1u) << c.what;
        EXPECT_LT(out.find("<title>Hi</title>"), table) << c.what;
    }
    std::string out;
    std::wstring error;
    ASSERT_TRUE(html::WriteHtml(WithHtmlBody("<!DOCTYPE html>\n<p>x", 65001), out, error));
    EXPECT_EQ(out.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST(HtmlWriter, BodyIsConvertedAndItsCharsetDeclarationsDropped) {
    // The HTML's own declarations are wrong on purpose: the message's code page is the one that
    // counts.
    const std::string head =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
        "<META CHARSET=utf-8></head><body>";
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // in UTF-8
    struct Case {
        std::string text;
        std::int32_t codePage;
        std::string utf8;
    };
    const Case cases[] = {
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, privet},
        {privet, 65001, privet},
        {"caf\xE9 \x80", 28591, "caf\xC3\xA9 \xC2\x80"},
        {"caf\xE9 \x80", 20127, "caf\xC3\xA9 \xE2\x82\xAC"},  // US-ASCII read as its Windows superset
        {"caf\xE9", 99999, "caf\xC3\xA9"},                    // an unknown code page: Windows-1252
    };
    for (const Case& c : cases) {
        std::string out;
        std::wstring error;
        // A byte order mark in front of a UTF-8 body is dropped.
        const std::string mark = c.codePage == 65001 ? "\xEF\xBB\xBF" : "";
        ASSERT_TRUE(
            html::WriteHtml(WithHtmlBody(mark + head + c.text + "</body></html>", c.codePage), out, error));
        EXPECT_EQ(out.rfind("<html><head>", 0), 0u);
        EXPECT_NE(out.find("<hr>\n" + c.utf8 + "</body>"), std::string::npos) << c.codePage << "\n" << out;
        EXPECT_EQ(Count(platform::Utf8FromWide(platform::ToLower(platform::WideFromUtf8(out))), "charset"),
                  1u);
        EXPECT_EQ(out.find("koi8"), std::string::npos);
    }
}

TEST(HtmlWriter, BodyIsChosenInOrder) {
    const std::string htmlRtf =
        "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag <p>}from the RTF's HTML{\\*\\htmltag </p>}}";
    const std::string plainRtf = "{\\rtf1\\ansi {\\b from the RTF text}}";
    auto message = [](const std::string& html, const std::string& rtf, const std::wstring& text) {
        mail::MailMessage m;
        if (!html.empty())
            m.properties.SetBytes(mail::pid::kHtml, mail::ptype::kBinary,
                                  mail::Bytes(html.begin(), html.end()));
        if (!rtf.empty()) {
            m.properties.SetBytes(mail::pid::kRtfCompressed, mail::ptype::kBinary,
                                  rtf::UncompressedRtfBody(mail::Bytes(rtf.begin(), rtf.end())));
        }
        if (!text.empty()) m.properties.SetUnicode(mail::pid::kBody, text);
        return m;
    };
    struct Case {
        const char* what;
        mail::MailMessage message;
        std::string shown;
    };
    Case cases[] = {
        {"HTML body first", message("<p>from the <i>HTML</i></p>", htmlRtf, L"text"),
         "<p>from the <i>HTML</i>"},
        {"then the RTF's HTML", message("", htmlRtf, L"text"), "<p>from the RTF's HTML</p>"},
        {"then the RTF's text", message("", plainRtf, L"text"), ">from the RTF text</pre>"},
        {"then the text body", message("", "", L"a < b"), ">a &lt; b</pre>"},
        {"a damaged RTF body counts for nothing", message("", "not RTF", L"the text"), ">the text</pre>"},
    };
    for (Case& c : cases) {
        std::string out;
        std::wstring error;
        ASSERT_TRUE(html::WriteHtml(c.message, out, error)) << c.what;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.what << "\n" << out;
    }
    std::string out;
    std::wstring error;
    ASSERT_TRUE(html::WriteHtml(mail::MailMessage{}, out, error));  // nothing at all: an empty page
    EXPECT_NE(out.find("<body>"), std::string::npos);
    EXPECT_EQ(out.find("<table"), std::string::npos);
}

TEST(HtmlWriter, StoreTextIsEscaped) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    message.properties.SetUnicode(mail::pid::kSubject, L"<script>alert('x')</script> & \"q\"");
    message.properties.SetUnicode(mail::pid::kBody, L"<b>not bold</b>");
    message.recipients.push_back(Recipient(L"<img src=x>", L"a@example.org", 1));
    std::string out;
    std::wstring error;
    ASSERT_TRUE(html::WriteHtml(message, out, error));
    EXPECT_EQ(out.find("<script>"), std::string::npos);
    EXPECT_EQ(out.find("<img"), std::string::npos);
    EXPECT_EQ(out.find("<b>"), std::string::npos);
    EXPECT_NE(out.find("<title>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</title>"),
              std::string::npos);
    EXPECT_EQ(Lf(html::HtmlText(out)).rfind(L"To:\t<img src=x> <a@example.org>\nSubject:\t<script>alert", 0),
              0u);
}

TEST(HtmlWriter, FileIsWrittenNew) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.Path() + L"/message.html";
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Saved");
    message.properties.SetUnicode(mail::pid::kBody, L"Body");
    std::wstring error;
    ASSERT_TRUE(html::WriteHtmlFile(message, path, error)) << platform::Utf8FromWide(error);
    std::string expected;
    ASSERT_TRUE(html::WriteHtml(message, expected, error));
    const std::vector<std::uint8_t> written = testsupport::ReadFileBytes(path);
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);
    EXPECT_FALSE(html::WriteHtmlFile(message, path, error));  // the caller writes to a fresh path
    EXPECT_FALSE(error.empty());
}

}  // namespace
