// The preview's unpacking of a saved message (web archive): the page with its references
// rewritten to files named by us, pictures decoded beside it, charsets and text bodies, hostile
// locations that never become file names, the part cap, and damaged archives refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/model/MhtUnpacker.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

// Expected pages are compared as whole files, so each must begin with exactly this text, and a
// change to the unpacker's head has to be repeated here. The policy starts from 'none' and names
// no script source, so scripts in a page stay blocked, while pictures, styles and fonts load from
// qpreview:.
const std::string kHead =
    "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src qpreview: data:; style-src qpreview: 'unsafe-inline'; font-src qpreview: data:\">";

// "\x89PNG\r\n\x1a\n" and four more bytes, in base64.
const std::string kPngBase64 = "iVBORw0KGgoAAAAB";
// The length is given because the bytes hold NULs: built from the bare literal, the string would
// end after the first 8 of its 12 bytes.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\x01", 12);

// The body continues the header block, so it must bring its own remaining headers and the blank
// line that ends them.
std::string Message(const std::string& body) {
    return "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n" + body;
}

// Each header passed in must end with its own CRLF; the one added after them makes the blank line.
// The CRLF after the content belongs to the next boundary, so "data" is read back as four bytes.
std::string Part(const std::string& headers, const std::string& content) {
    return "--B\r\n" + headers + "\r\n" + content + "\r\n";
}

// Parts must come from Part(), which uses the same boundary B. With an empty start the parameter
// is left out, and the unpacker has to find the page by itself.
std::string Related(const std::string& parts, const std::string& start = "") {
    return Message("Content-Type: multipart/related; boundary=\"B\"; type=\"text/html\"" +
                   (start.empty() ? std::string() : "; start=\"" + start + "\"") + "\r\n\r\n" + parts +
                   "--B--\r\n");
}

// Bytes are returned undecoded, so comparisons also check the encoding the unpacker wrote.
std::string Text(const std::wstring& path) {
    const auto bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A set makes the comparison independent of listing order, and comparing it whole also catches
// files that should not be there.
std::set<std::wstring> Names(const std::wstring& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : platform::ListDirectory(folder)) names.insert(entry.name);
    return names;
}

// Each test gets a fresh temporary folder, but repeated Unpack calls within one test reuse the
// same archive and page paths as well as the result members.
class MhtUnpacker : public testing::Test {
protected:
    MhtUnpacker() { platform::CreateDirectoryLevel(Folder()); }
    // The archive written as "{stem}.mht" in a folder of its own, unpacked.
    bool Unpack(const std::string& mht) {
        // The braces in the stem are deliberate input: file names keep them, while references in
        // the page must carry them as %7B and %7D.
        m_mhtPath = m_temp.WriteFile(L"box/{A1}.mht", std::vector<std::uint8_t>(mht.begin(), mht.end()));
        return UnpackMhtForPreview(m_mhtPath, m_htmlPath, m_error);
    }
    std::wstring Folder() const { return m_temp.Path() + L"/box"; }

    // The archive sits one level down, in "box", so that a file written above it would show up in
    // this folder.
    testsupport::TempFolder m_temp;
    std::wstring m_mhtPath;
    std::wstring m_htmlPath;
    std::wstring m_error;
};

TEST_F(MhtUnpacker, PageReferencesBecomeTheFilesWrittenBesideIt) {
    // The page is the start part, though not the first; pictures by content id (the reference in
    // another case, once inside a style) and by location.
    const std::string mht = Related(
        Part("Content-Type: image/png\r\nContent-ID: <Logo@X>\r\nContent-Transfer-Encoding: base64\r\n",
             kPngBase64) +
            Part("Content-Type: text/html; charset=utf-8\r\nContent-ID: <page@x>\r\n",
                 "<p style=\"background:url(cid:logo@x)\"><img src=\"CID:LOGO@X\">"
                 "<img src='http://example.com/a.gif?x=1&amp;y=2'><img src=cid:unknown@x></p>") +
            Part("Content-Type: image/gif\r\nContent-Location: http://example.com/a.gif?x=1&y=2\r\n"
                 "Content-Transfer-Encoding: base64\r\n",
                 "R0lGODlh") +
            Part("Content-Type: application/x-thing\r\nContent-ID: <other@x>\r\n", "data"),
        "<page@x>");
    ASSERT_TRUE(Unpack(mht)) << platform::Utf8FromWide(m_error);
    EXPECT_EQ(m_htmlPath, Folder() + L"/{A1}.html");
    // Numbers follow archive order and skip the page: the PNG is 1, the GIF 2, the unknown type 3.
    // The second picture matches only once &amp; in the attribute is read as &, and a content id
    // that no part has leaves its reference as it was.
    EXPECT_EQ(Text(m_htmlPath), kHead +
                                    "<p style=\"background:url(%7BA1%7D-1.png)\"><img src=\"%7BA1%7D-1.png\">"
                                    "<img src='%7BA1%7D-2.gif'><img src=cid:unknown@x></p>");
    EXPECT_EQ(Text(Folder() + L"/{A1}-1.png"), kPngBytes);
    EXPECT_EQ(Text(Folder() + L"/{A1}-2.gif"), "GIF89a");
    // A part that the page never refers to is written too, with .bin for a type without a known
    // extension.
    EXPECT_EQ(Text(Folder() + L"/{A1}-3.bin"), "data");
    EXPECT_EQ(Names(Folder()), (std::set<std::wstring>{L"{A1}.mht", L"{A1}.html", L"{A1}-1.png",
                                                       L"{A1}-2.gif", L"{A1}-3.bin"}));
}

TEST_F(MhtUnpacker, PageTextComesInUtf8) {
    const struct {
        const char* name;
        std::string mht;
        std::string page;  // after the head
    } cases[] = {
        {"windows-1252 HTML, quoted-printable",
         Message("Content-Type: text/html; charset=windows-1252\r\nContent-Transfer-Encoding: "
                 "quoted-printable\r\n\r\n"
                 "<p>caf=E9 =80</p>"),
         "<p>caf\xC3\xA9 \xE2\x82\xAC</p>"},
        {"plain text root becomes escaped preformatted HTML",
         Message("Content-Type: text/plain; charset=utf-8\r\n\r\n<script>x</script> & \"q\""),
         "<pre>&lt;script&gt;x&lt;/script&gt; &amp; \"q\"</pre>"},
        {"first HTML part of an alternative wins over its text",
         Message("Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n" +
                 Part("Content-Type: text/plain\r\n", "plain") +
                 Part("Content-Type: text/html\r\n", "<b>html</b>") + "--B--\r\n"),
         "<b>html</b>"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Unpack(c.mht)) << c.name << ": " << platform::Utf8FromWide(m_error);
        // All cases write the same {A1}.html. The third page is shorter than the second, so text
        // left over from an earlier page would show here.
        EXPECT_EQ(Text(m_htmlPath), kHead + c.page) << c.name;
    }
}

// Locations serve only as keys for matching references. "cid:..%2Fy" is percent-decoded to "../y"
// before it finds the third part, and the name parameter "../../z.png" has no effect on the file
// name.
TEST_F(MhtUnpacker, HostileLocationsNeverNameAFile) {
    const std::string mht = Related(
        Part("Content-Type: text/html\r\n",
             "<img src=\"../../x\"><img src=\"/etc/passwd\"><img src=\"cid:..%2Fy\">") +
        Part("Content-Type: image/png\r\nContent-Location: ../../x\r\n", "one") +
        Part("Content-Type: image/png; name=\"../../z.png\"\r\nContent-Location: /etc/passwd\r\n", "two") +
        Part("Content-Type: text/html\r\nContent-ID: <../y>\r\n", "<script>alert(1)</script>"));
    ASSERT_TRUE(Unpack(mht)) << platform::Utf8FromWide(m_error);
    EXPECT_EQ(Text(m_htmlPath),
              kHead + "<img src=\"%7BA1%7D-1.png\"><img src=\"%7BA1%7D-2.png\"><img src=\"%7BA1%7D-3.bin\">");
    // Another HTML part is never written as a page.
    EXPECT_EQ(Names(Folder()), (std::set<std::wstring>{L"{A1}.mht", L"{A1}.html", L"{A1}-1.png",
                                                       L"{A1}-2.png", L"{A1}-3.bin"}));
    EXPECT_EQ(Names(m_temp.Path()), std::set<std::wstring>{L"box"});
}

TEST_F(MhtUnpacker, AtMostAThousandPartsAreWritten) {
    std::string parts = Part("Content-Type: text/html\r\n", "<img src=\"cid:p1005\">");
    // Ids run in step with the file numbers, so p1005 lies beyond the cap. The archive still
    // unpacks, and the reference to the unwritten part stays unchanged.
    for (int i = 1; i <= 1005; ++i)
        parts += Part("Content-Type: image/gif\r\nContent-ID: <p" + std::to_string(i) + ">\r\n", "x");
    ASSERT_TRUE(Unpack(Related(parts))) << platform::Utf8FromWide(m_error);
    const auto names = Names(Folder());
    EXPECT_EQ(names.size(), 1002u);  // the archive, the page and 1000 parts
    EXPECT_TRUE(names.count(L"{A1}-1000.gif"));
    EXPECT_EQ(Text(m_htmlPath), kHead + "<img src=\"cid:p1005\">");
}

TEST_F(MhtUnpacker, PagesFullOfReferenceOpenersAreScannedOnce) {
    // Each character opens a reference that has no end in reach: the scan must look at every
    // character a bounded number of times, or this page takes minutes.
    std::string page;
    // Six runs of 300000 characters make a page of 1.8 million. A scan that restarted at each
    // opener and ran to the end of its run would take some 45 billion steps for the "=" run alone.
    for (const char* run : {"=", "(", "cid:", "=a", "\"", "'"}) {
        std::string repeated;
        while (repeated.size() < 300000) repeated += run;
        page += repeated;
    }
    ASSERT_TRUE(Unpack(Related(Part("Content-Type: text/html\r\n", page) +
                               Part("Content-Type: image/png\r\nContent-Location: a\r\n", "png"))))
        << platform::Utf8FromWide(m_error);
    // Equal sizes show that nothing was rewritten: a replaced "a" would have grown to the 14
    // characters of %7BA1%7D-1.png.
    EXPECT_EQ(Text(m_htmlPath).size(), kHead.size() + page.size());
}

TEST_F(MhtUnpacker, DamagedArchivesAreRefused) {
    // The two cuts are taken from this archive. The first ends within the page, after "<p>pa"; the
    // second keeps both parts whole and loses only the closing boundary, which must be enough for
    // a refusal.
    const std::string good = Related(Part("Content-Type: text/html\r\n", "<p>page</p>") +
                                     Part("Content-Type: image/png\r\nContent-ID: <a>\r\n", "png"));
    const struct {
        const char* name;
        std::string mht;
    } cases[] = {
        {"empty file", ""},
        {"cut in the page", good.substr(0, good.find("page</p>") + 2)},
        {"cut before the end boundary", good.substr(0, good.rfind("--B--"))},
        {"multipart without boundary", Message("Content-Type: multipart/related\r\n\r\n<p>x</p>")},
        {"no body to show", Related(Part("Content-Type: image/png\r\nContent-ID: <a>\r\n", "png"))},
        {"binary", std::string("\xD0\xCF\x11\xE0\x00\x00\xFF\xFE", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Unpack(c.mht)) << c.name;
        EXPECT_FALSE(m_error.empty()) << c.name;
        EXPECT_TRUE(m_htmlPath.empty()) << c.name;
        // A refused archive must not leave a partly written page behind, even when the cut falls
        // inside the page's own text.
        EXPECT_FALSE(platform::PathExists(Folder() + L"/{A1}.html")) << c.name;
    }
    // Called directly because Unpack() would first create the archive that has to be missing here.
    EXPECT_FALSE(UnpackMhtForPreview(m_temp.Path() + L"/missing.mht", m_htmlPath, m_error));
    EXPECT_FALSE(m_error.empty());
}

// The type comes from the name alone, whatever the case of the extension, and anything unknown
// falls back to octet-stream. This matters for extra HTML parts: they are written as .bin, so they
// are not given the type text/html.
TEST(PreviewContentType, FollowsTheExtensionsPartsAreWrittenWith) {
    const struct {
        const wchar_t* name;
        const char* type;
    } cases[] = {
        {L"{A1}.html", "text/html"},
        {L"{A1}-1.png", "image/png"},
        {L"{A1}-2.JPG", "image/jpeg"},
        {L"{A1}-3.svg", "image/svg+xml"},
        {L"{A1}-4.css", "text/css"},
        {L"{A1}-5.bin", "application/octet-stream"},
        {L"{A1}.mht", "application/octet-stream"},
        {L"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewContentTypeOf(c.name), c.type) << platform::Utf8FromWide(c.name);
}

}  // namespace
