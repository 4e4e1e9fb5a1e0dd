// The preview's "Item Body" tab in a frame of its own: the header lines, a message page that
// tries to run scripts and to reach a local listener in every way a page can (none may get
// through, while a page without the content policy does reach it), the folder the view's scheme
// serves and nothing else, a later view served by its own handler, and a message saved by the
// mail-store library shown with its picture. Also its screenshot.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/webview.h>

#include <algorithm>
#include <memory>

#include "MailDll/mime/MimeWriter.h"
#include "app/browse/preview/DlgItemPriview.h"
#include "app/browse/preview/PreviewFileHandler.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Text.h"
#include "tests/app/browse/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace guitest {
namespace {

using namespace std::chrono_literals;

// A TCP listener on a free port of the loop-back address that counts the connections made to it.
class LocalListener {
public:
    LocalListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 64) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no local listener";
        }
        m_port = ntohs(address.sin_port);
    }
    ~LocalListener() { ::close(m_socket); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    // The text with every "LISTENER/" replaced by the listener's URL.
    std::string Resolve(std::string text) const {
        const std::string placeholder = "LISTENER/";
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), Url(""));
        return text;
    }
    // Takes (and closes) the connections waiting; the number taken so far.
    int Connections() {
        for (int connection; (connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(connection);
            ++m_connections;
        }
        return m_connections;
    }

private:
    int m_socket = -1;
    int m_port = 0;
    int m_connections = 0;
};

std::string PngBytes(int width, int height) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.SetRGB(x, y, static_cast<unsigned char>(40 + 180 * x / width), 110,
                         static_cast<unsigned char>(220 - 150 * y / height));
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A web archive as the mail-store library saves it: the HTML body and a picture with the
// content id "chart@body".
std::wstring SaveMessageArchive(const std::wstring& folder, const std::string& html) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Quarterly figures");
    message.properties.SetBytes(mail::pid::kHtml, mail::ptype::kBinary, Bytes(html));
    message.properties.SetLong(mail::pid::kInternetCodePage, 65001);
    mail::MailAttachment picture;
    picture.properties.SetUnicode(mail::pid::kAttachLongFileName, L"chart.png");
    picture.properties.SetUnicode(mail::pid::kAttachMimeTag, L"image/png");
    picture.properties.SetUnicode(mail::pid::kAttachContentId, L"chart@body");
    picture.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, Bytes(PngBytes(240, 90)));
    message.attachments.push_back(std::move(picture));
    const std::wstring path = folder + L"/" + platform::NewGuidText() + L".mht";
    std::wstring error;
    EXPECT_TRUE(mime::WriteMhtFile(message, path, error)) << platform::Utf8FromWide(error);
    return path;
}

// The file name the stem of an archive gives its page or its n-th part.
std::wstring StemOf(const std::wstring& mhtPath) {
    const std::wstring name = mhtPath.substr(mhtPath.rfind(L'/') + 1);
    return name.substr(0, name.rfind(L'.'));
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

wxStaticText* Label(wxWindow& panel, const wxString& text) {
    for (wxWindow* child : panel.GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (label != nullptr && label->GetLabel() == text) return label;
    }
    return nullptr;
}

wxString TextOf(wxWindow& panel, const char* name) {
    auto* text = dynamic_cast<wxStaticText*>(panel.FindWindow(name));
    return text != nullptr ? text->GetLabelText() : wxString("(none)");
}

class BodyView : public testing::Test {
protected:
    BodyView() {
        platform::CreateDirectoryLevel(Folder());
        OpenView();
    }
    ~BodyView() override { CloseView(); }

    void OpenView() {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Item Body", wxPoint(0, 0), wxSize(900, 650));
        m_view = new CDlgItemPriview(m_frame);
        m_frame->Show();
        m_loaded.clear();
        if (m_view->Browser() != nullptr)
            m_view->Browser()->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
                m_loaded.push_back(event.GetURL());
                event.Skip();
            });
        PumpFor(100ms);
    }
    void CloseView() {
        if (m_frame != nullptr) m_frame->Destroy();
        m_frame = nullptr;
        m_view = nullptr;
        PumpFor(100ms);
    }
    std::wstring Folder() const { return m_temp.Path() + L"/HarrowmerePreview"; }
    // True once the page of the folder with the file name has loaded.
    bool IsLoaded(const std::wstring& name) const {
        return std::any_of(m_loaded.begin(), m_loaded.end(), [&](const wxString& url) {
            std::wstring loaded;
            return CPreviewFileHandler::FileNameOf(url, loaded) && loaded == name;
        });
    }
    bool WaitForPage(const std::wstring& name) {
        return PumpUntil([&] { return IsLoaded(name); }, 30s);
    }
    // The web process reports a page's title apart from its load: a busy machine shows it later.
    bool WaitForTitle(const char* title) {
        return PumpUntil([&] { return m_view->Browser()->GetCurrentTitle() == title; }, 10s);
    }
    bool WaitForEmptyPage() {
        return PumpUntil([&] { return !m_loaded.empty() && m_loaded.back() == "about:blank"; }, 30s);
    }

    testsupport::TempFolder m_temp;
    BoxAnswers m_boxes;
    wxFrame* m_frame = nullptr;
    CDlgItemPriview* m_view = nullptr;
    std::vector<wxString> m_loaded;  // the URLs loaded, in order
};

TEST_F(BodyView, HeaderLinesShowWithTheFirstHeaderAndTheirTextsWithTheBody) {
    ASSERT_NE(m_view->Browser(), nullptr);
    ASSERT_NE(Label(*m_view, "Sent:"), nullptr);
    ASSERT_NE(Label(*m_view, "Date:"), nullptr);
    EXPECT_FALSE(Label(*m_view, "Sent:")->IsShown());
    EXPECT_FALSE(Label(*m_view, "Date:")->IsShown());
    EXPECT_EQ(Label(*m_view, "Sent:")->GetForegroundColour(), *wxBLUE);

    m_view->SetHeader(L"Lunch & more", L"Ann <ann@example.org>", L"03/14/2024 09:30");
    EXPECT_TRUE(Label(*m_view, "Sent:")->IsShown());
    EXPECT_TRUE(Label(*m_view, "Date:")->IsShown());
    EXPECT_EQ(TextOf(*m_view, "subject"), "");

    // An empty path does nothing; a missing archive shows the texts over an empty page, no box.
    m_view->Navigate(L"");
    EXPECT_EQ(TextOf(*m_view, "subject"), "");
    m_view->Navigate(Folder() + L"/missing.mht");
    EXPECT_EQ(TextOf(*m_view, "subject"), "Lunch & more");
    EXPECT_EQ(TextOf(*m_view, "from"), "Ann <ann@example.org>");
    EXPECT_EQ(TextOf(*m_view, "date"), "03/14/2024 09:30");
    EXPECT_TRUE(WaitForEmptyPage());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(BodyView, MessagePageRunsNoScriptAndReachesNothingOutside) {
    ASSERT_NE(m_view->Browser(), nullptr);
    LocalListener listener;
    // Every way a page has to run a script or to load from elsewhere; "LISTENER/" is the
    // listener's URL.
    const std::string html = listener.Resolve(R"(<html><head><title>Kept</title>
<meta http-equiv="refresh" content="0; url=LISTENER/refresh">
<link rel="stylesheet" href="LISTENER/style.css">
<link rel="preconnect" href="LISTENER/">
<link rel="prefetch" href="LISTENER/prefetch">
<style>@import url(LISTENER/import.css); p { background: url(LISTENER/background.png) }</style>
<script src="LISTENER/script.js"></script>
<script>document.title = 'ran';</script></head>
<body onload="document.title = 'onload'" background="LISTENER/body.png">
<p>text</p><img src="LISTENER/x.png"><img src="cid:chart@body">
<img src="file:///etc/hostname"><img src="qpreview://preview/..%2Fsecret.png">
<iframe src="LISTENER/frame"></iframe>
<object data="LISTENER/object"></object>
<video poster="LISTENER/poster.png" src="LISTENER/video.mp4"></video>
<svg><image href="LISTENER/svg.png"/></svg>
</body></html>)");
    m_temp.WriteFile(L"secret.png", Bytes(PngBytes(4, 4)));
    const std::wstring mht = SaveMessageArchive(Folder(), html);
    const std::wstring stem = StemOf(mht);

    m_view->Navigate(mht);
    // A page whose loads reached the listener would not finish loading (the listener never
    // answers): the wait ends on either.
    ASSERT_TRUE(PumpUntil([&] { return IsLoaded(stem + L".html") || listener.Connections() > 0; }, 30s));
    // The local picture comes through the scheme.
    EXPECT_TRUE(PumpUntil([&] { return Contains(m_view->ServedFiles(), stem + L"-1.png"); }, 10s));
    PumpFor(3s);
    EXPECT_EQ(listener.Connections(), 0);
    EXPECT_EQ(m_view->Browser()->GetCurrentTitle(), "Kept");
    std::wstring shown;
    EXPECT_TRUE(CPreviewFileHandler::FileNameOf(m_view->Browser()->GetCurrentURL(), shown));
    EXPECT_EQ(shown, stem + L".html");
    EXPECT_EQ(m_view->ServedFiles(), (std::vector<std::wstring>{stem + L".html", stem + L"-1.png"}));

    // A page of the folder without the content policy: its picture does reach the listener (so
    // the listener and the wait are real), and its scripts still don't run (the view's own
    // setting, not only the policy, keeps them off). The picture comes after the scripts.
    m_temp.WriteFile(L"HarrowmerePreview/control.html",
                     Bytes(listener.Resolve(R"(<html><head><title>Control</title>
<script>document.title = 'ran';</script></head>
<body onload="document.title = 'onload'"><img src="LISTENER/control.png"></body></html>)")));
    m_view->NavigateHtml(Folder() + L"/control.html");
    EXPECT_TRUE(PumpUntil([&] { return listener.Connections() > 0; }, 10s));
    PumpFor(500ms);
    EXPECT_TRUE(WaitForTitle("Control")) << m_view->Browser()->GetCurrentTitle();
}

TEST(PreviewFileHandler, ServesOnlyPlainFileNamesOfItsFolder) {
    testsupport::TempFolder temp;
    const std::wstring folder = temp.Path() + L"/preview";
    platform::CreateDirectoryLevel(folder);
    platform::CreateDirectoryLevel(folder + L"/sub");
    temp.WriteFile(L"preview/a b.png", Bytes("png"));
    temp.WriteFile(L"preview/sub/c.png", Bytes("png"));
    temp.WriteFile(L"secret.png", Bytes("secret"));
    CPreviewFileHandler handler;
    handler.SetFolder(folder);
    const struct {
        const char* uri;
        const char* type;  // null: no file
    } cases[] = {
        {"qpreview://preview/a%20b.png", "image/png"},
        {"qpreview://preview/a%20b.png?x=1#top", "image/png"},
        {"qpreview://preview/%61%20b.png", "image/png"},
        {"qpreview://preview/..%2Fsecret.png", nullptr},
        {"qpreview://preview/%2E%2E/secret.png", nullptr},
        {"qpreview://preview/../secret.png", nullptr},
        {"qpreview://preview/sub/c.png", nullptr},
        {"qpreview://preview/sub%2Fc.png", nullptr},
        {"qpreview://preview/sub%5Cc.png", nullptr},
        {"qpreview://preview/sub", nullptr},
        {"qpreview://preview/..", nullptr},
        {"qpreview://preview/", nullptr},
        {"qpreview://preview/a%20b.png%00.html", nullptr},
        {"qpreview://preview/%zz", nullptr},
        {"qpreview://other/a%20b.png", nullptr},
        {"qpreview:a%20b.png", nullptr},
        {"file:///etc/hostname", nullptr},
        {"qpreview://preview/%2Fetc%2Fhostname", nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<wxFSFile> file(handler.GetFile(c.uri));
        EXPECT_EQ(file != nullptr, c.type != nullptr) << c.uri;
        if (file && c.type != nullptr) {
            EXPECT_EQ(file->GetMimeType(), c.type) << c.uri;
        }
    }
    EXPECT_EQ(handler.Served(), (std::vector<std::wstring>(3, L"a b.png")));
    handler.SetFolder(L"");
    EXPECT_EQ(std::unique_ptr<wxFSFile>(handler.GetFile("qpreview://preview/a%20b.png")), nullptr);
}

TEST_F(BodyView, LaterViewIsServedByItsOwnHandler) {
    ASSERT_NE(m_view->Browser(), nullptr);
    m_temp.WriteFile(L"HarrowmerePreview/first.html", Bytes("<p>first</p>"));
    m_view->NavigateHtml(Folder() + L"/first.html");
    ASSERT_TRUE(WaitForPage(L"first.html"));
    CloseView();

    OpenView();
    m_temp.WriteFile(L"HarrowmerePreview/second.html", Bytes("<p>second</p>"));
    m_view->NavigateHtml(Folder() + L"/second.html");
    ASSERT_TRUE(WaitForPage(L"second.html"));
    EXPECT_EQ(m_view->ServedFiles(), std::vector<std::wstring>{L"second.html"});
}

TEST_F(BodyView, ArchiveOfTheMailLibraryShowsWithItsPicture) {
    ASSERT_NE(m_view->Browser(), nullptr);
    const std::wstring mht = SaveMessageArchive(
        Folder(),
        "<html><head><title>Figures</title></head><body><img src=\"cid:chart@body\"></body></html>");
    m_view->SetHeader(L"Quarterly figures", L"Ann", L"03/14/2024");
    m_view->Navigate(mht);
    const std::wstring stem = StemOf(mht);
    ASSERT_TRUE(WaitForPage(stem + L".html"));
    EXPECT_TRUE(PumpUntil([&] { return Contains(m_view->ServedFiles(), stem + L"-1.png"); }, 10s));
    EXPECT_TRUE(WaitForTitle("Figures")) << m_view->Browser()->GetCurrentTitle();
    EXPECT_EQ(testsupport::ReadFileBytes(Folder() + L"/" + stem + L"-1.png"), Bytes(PngBytes(240, 90)));
}

class ScreensBodyView : public BodyView {};

TEST_F(ScreensBodyView, PreviewBodyHtml) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    const std::wstring mht = SaveMessageArchive(
        Folder(),
        "<html><body style=\"font-family: sans-serif\">"
        "<h2 style=\"color:#1f4e79\">Quarterly figures</h2>"
        "<p>Hello team,</p><p>the figures for the <b>first quarter</b> are in. Sales grew by "
        "<span style=\"color:#2e7d32; font-weight:bold\">12&nbsp;%</span>, costs by "
        "<span style=\"color:#c62828\">3&nbsp;%</span>.</p>"
        "<p><img src=\"cid:chart@body\" alt=\"chart\" style=\"border:1px solid #999\"></p>"
        "<p style=\"font-style:italic; color:#555\">Kind regards,<br>Ann</p></body></html>");
    m_view->SetHeader(L"Quarterly figures \u2013 first quarter", L"Ann Example <ann@example.org>",
                      L"03/14/2024 09:30");
    m_view->Navigate(mht);
    const std::wstring stem = StemOf(mht);
    ASSERT_TRUE(WaitForPage(stem + L".html"));
    ASSERT_TRUE(PumpUntil([&] { return Contains(m_view->ServedFiles(), stem + L"-1.png"); }, 10s));
    m_frame->Raise();
    Capture("preview-body-html", 1000ms);
}

}  // namespace
}  // namespace guitest
