// The EWS back-end against a scripted transport with recorded answers: the requests it sends
// (their shape, headers and paging), how it reads answers and errors, Autodiscover with its
// redirects, the gate's wait for a busy server, and hostile answers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "MailDll/live/Autodiscover.h"
#include "MailDll/live/EwsBackend.h"
#include "MailDll/live/EwsXml.h"
#include "MailDll/mime/MimeWriter.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using live::EwsBackend;
using live::HttpRequest;
using live::HttpResponse;
using live::LiveFolder;
using live::StoreRole;
using live::ews::XmlElement;
using platform::DispatchException;

constexpr char kEwsUrl[] = "https://mail.lakeview.example/EWS/Exchange.asmx";
constexpr char kAddress[] = "anna@lakeview.example";

std::string Answer(const std::string& name) {
    std::string text;
    EXPECT_TRUE(testsupport::ReadTextFile(std::string(QUINTARO_EWS_ANSWERS) + "/" + name, text)) << name;
    return text;
}

HttpResponse Ok(const std::string& name) { return {200, {}, Answer(name), ""}; }

// The text with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Answers requests in order, keeping each request; a request beyond the script fails the test.
class ScriptedTransport : public live::HttpTransport {
public:
    explicit ScriptedTransport(std::vector<HttpResponse> answers) : m_answers(std::move(answers)) {}

    HttpResponse Send(const HttpRequest& request) override {
        std::lock_guard guard(m_lock);
        requests.push_back(request);
        if (m_next >= m_answers.size()) {
            ADD_FAILURE() << "unexpected request to " << request.url;
            return {500, {}, "", ""};
        }
        return m_answers[m_next++];
    }

    std::vector<HttpRequest> requests;

private:
    std::mutex m_lock;
    std::vector<HttpResponse> m_answers;
    std::size_t m_next = 0;
};

class Tokens : public live::AccessTokenSource {
public:
    std::string AccessToken() override { return "secret-token-1"; }
    std::string Refresh(const std::string&) override {
        ++refreshes;
        return "secret-token-2";
    }
    int refreshes = 0;
};

// A back-end over scripted answers, with the gate's waits recorded instead of slept.
struct Scripted {
    explicit Scripted(std::vector<HttpResponse> answers, std::string url = kEwsUrl, Tokens* tokens = nullptr)
        : transport(std::move(answers)),
          gate(4, [this](std::chrono::milliseconds wait) { waits.push_back(wait); }),
          backend(transport, gate, tokens, {std::move(url), kAddress}) {}

    ScriptedTransport transport;
    std::vector<std::chrono::milliseconds> waits;
    live::RequestGate gate;
    EwsBackend backend;
};

std::string HeaderOf(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) return value;
    }
    return {};
}

XmlElement Parsed(const std::string& xml) {
    auto tree = live::ews::ParseXml(xml);
    EXPECT_TRUE(tree) << xml;
    return tree ? *tree : XmlElement{};
}

std::string Unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EXPECT_GE(length, 0);
    length -=
        static_cast<int>(std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

// The text of the failure the call throws; empty when it throws none.
template <class Call>
std::wstring FailureOf(Call call) {
    try {
        call();
    } catch (const DispatchException& error) {
        return error.Text();
    }
    return {};
}

void SetFileTime(mail::MailMessage& message, std::uint16_t id, std::int64_t unixSeconds) {
    const std::uint64_t fileTime =
        mail::kUnixEpochAsFileTime + static_cast<std::uint64_t>(unixSeconds) * 10000000ULL;
    mail::Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(fileTime >> (8 * i));
    message.properties.SetBytes(id, mail::ptype::kSysTime, bytes);
}

// The ExtendedProperty values of a request's Message, by tag, with their types.
std::map<std::string, std::pair<std::string, std::string>> ExtendedProperties(const XmlElement& message) {
    std::map<std::string, std::pair<std::string, std::string>> found;
    for (const XmlElement& child : message.children) {
        if (child.name != "ExtendedProperty") continue;
        const XmlElement* uri = child.Child("ExtendedFieldURI");
        found[uri->Attribute("PropertyTag")] = {uri->Attribute("PropertyType"), child.ChildText("Value")};
    }
    return found;
}

TEST(EwsBackend, CreateItemSavesTheMimeWithReadStateClassAndDates) {
    struct Case {
        std::int32_t flags;
        const wchar_t* messageClass;
        std::string sentFlags, sentClass;
    };
    const Case cases[] = {
        {0x1 | 0x8, L"IPM.Note", "1", "IPM.Note"},  // read, and unsent in the store: never sent unsent
        {0x8, L"IPM.Contact", "0", "IPM.Contact"},  // non-mail items keep their class
        {0x0, L"", "0", "IPM.Note"},
    };
    for (const Case& c : cases) {
        Scripted ews({Ok("createitem_ok.xml")});
        mail::MailMessage message;
        message.properties.SetUnicode(mail::pid::kSubject, L"Quarterly figures");
        message.properties.SetUnicode(mail::pid::kBody, L"See the attached numbers.");
        message.properties.SetLong(mail::pid::kMessageFlags, c.flags);
        if (*c.messageClass) message.properties.SetUnicode(mail::pid::kMessageClass, c.messageClass);
        SetFileTime(message, mail::pid::kDeliveryTime, 1704460029);
        ews.backend.AddMessage({"AAMkInbox=", L"Inbox", L"IPF.Note"}, message);

        ASSERT_EQ(ews.transport.requests.size(), 1u);
        const HttpRequest& request = ews.transport.requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, kEwsUrl);
        EXPECT_EQ(HeaderOf(request, "Content-Type"), "text/xml; charset=utf-8");
        EXPECT_EQ(HeaderOf(request, "X-AnchorMailbox"), kAddress);
        EXPECT_EQ(HeaderOf(request, "X-PublicFolderMailbox"), "");
        const XmlElement envelope = Parsed(request.body);
        EXPECT_EQ(envelope.Find("RequestServerVersion")->Attribute("Version"), "Exchange2013_SP1");
        const XmlElement* create = envelope.Find("CreateItem");
        ASSERT_TRUE(create);
        EXPECT_EQ(create->Attribute("MessageDisposition"), "SaveOnly");
        EXPECT_EQ(create->Child("SavedItemFolderId")->Child("FolderId")->Attribute("Id"), "AAMkInbox=");
        const XmlElement* item = create->Find("Message");
        ASSERT_TRUE(item);
        ASSERT_FALSE(item->children.empty());
        EXPECT_EQ(item->children.front().name, "MimeContent");  // the first element of an item
        const std::string mime = Unbase64(item->children.front().text);
        EXPECT_NE(mime.find("Subject: Quarterly figures"), std::string::npos) << mime;
        EXPECT_NE(mime.find("See the attached numbers."), std::string::npos);

        const auto properties = ExtendedProperties(*item);
        EXPECT_EQ(properties.at("0x0E07"), std::make_pair(std::string("Integer"), c.sentFlags));
        EXPECT_EQ(properties.at("0x001A"), std::make_pair(std::string("String"), c.sentClass));
        EXPECT_EQ(properties.at("0x0E06"),
                  std::make_pair(std::string("SystemTime"), std::string("2024-01-05T13:07:09Z")));
        EXPECT_EQ(properties.count("0x0039"), 0u);  // no submit time known
    }
}

TEST(EwsBackend, CreateFolderSendsClassAndEscapedNameAndTakesAnExistingOne) {
    Scripted ews({Ok("createfolder_ok.xml"), Ok("createfolder_exists.xml"), Ok("findfolder_page2.xml")});
    const LiveFolder parent{"AAMkRootOfMailbox=", L"anna", L""};
    const LiveFolder made = ews.backend.CreateFolder(parent, L"Q&A <2024> \x01\"x\"", L"IPF.Appointment");
    EXPECT_EQ(made.id, "AAMkNewFolder=");
    EXPECT_EQ(made.containerClass, L"IPF.Appointment");

    const XmlElement request = Parsed(ews.transport.requests[0].body);
    const XmlElement* folder = request.Find("Folder");
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->children.size(), 2u);
    EXPECT_EQ(folder->children[0].name, "FolderClass");  // FolderClass comes before DisplayName
    EXPECT_EQ(folder->children[0].text, "IPF.Appointment");
    EXPECT_EQ(folder->children[1].text, "Q&A <2024> \"x\"");  // escaped; the control character dropped
    EXPECT_EQ(request.Find("ParentFolderId")->Child("FolderId")->Attribute("Id"), "AAMkRootOfMailbox=");

    // ErrorFolderExists: the folder of that name (compared without case) is found and taken.
    const LiveFolder existing = ews.backend.CreateFolder(parent, L"projects & PLANS", L"IPF.Contact");
    EXPECT_EQ(existing.id, "AAMkProjects=");
    ASSERT_EQ(ews.transport.requests.size(), 3u);
    EXPECT_TRUE(Parsed(ews.transport.requests[2].body).Find("FindFolder"));
}

TEST(EwsBackend, ChildrenArePagedToTheEndWithoutSearchFolders) {
    Scripted ews({Ok("findfolder_page1.xml"), Ok("findfolder_page2.xml")});
    const std::vector<LiveFolder> children = ews.backend.Children({"AAMkRootOfMailbox=", L"anna", L""});
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].id, "AAMkInbox=");
    EXPECT_EQ(children[1].containerClass, L"IPF.Appointment");
    EXPECT_EQ(children[2].name, L"Projects & Plans");
    ASSERT_EQ(ews.transport.requests.size(), 2u);
    for (std::size_t page = 0; page < 2; ++page) {
        const XmlElement request = Parsed(ews.transport.requests[page].body);
        EXPECT_EQ(request.Find("FindFolder")->Attribute("Traversal"), "Shallow");
        EXPECT_EQ(request.Find("BaseShape")->text, "IdOnly");
        const XmlElement* view = request.Find("IndexedPageFolderView");
        EXPECT_EQ(view->Attribute("MaxEntriesReturned"), "100");
        EXPECT_EQ(view->Attribute("Offset"), page == 0 ? "0" : "3");
        EXPECT_EQ(request.Find("ParentFolderIds")->Child("FolderId")->Attribute("Id"), "AAMkRootOfMailbox=");
    }
}

TEST(EwsBackend, StoresListTheArchiveAndPublicFoldersOnlyWhenTheirRootsAnswer) {
    struct Case {
        const char* archiveAnswer;
        const char* publicAnswer;
        std::vector<StoreRole> stores;
    };
    const Case cases[] = {
        {"getfolder_archive.xml",
         "getfolder_public.xml",
         {StoreRole::Mailbox, StoreRole::Archive, StoreRole::PublicFolders}},
        {"getfolder_ErrorNonExistentMailbox.xml",
         "getfolder_public.xml",
         {StoreRole::Mailbox, StoreRole::PublicFolders}},
        {"getfolder_ErrorFolderNotFound.xml", "getfolder_ErrorFolderNotFound.xml", {StoreRole::Mailbox}},
    };
    for (const Case& c : cases) {
        Scripted ews({Ok(c.archiveAnswer), Ok(c.publicAnswer)});
        EXPECT_EQ(ews.backend.Stores(), c.stores);
        EXPECT_EQ(ews.backend.Stores(), c.stores);  // asked once, then remembered
        ASSERT_EQ(ews.transport.requests.size(), 2u);
        EXPECT_EQ(Parsed(ews.transport.requests[0].body).Find("DistinguishedFolderId")->Attribute("Id"),
                  "archivemsgfolderroot");
        if (c.stores.size() == 3) {
            EXPECT_EQ(ews.backend.Root(StoreRole::Archive).id, "AAMkArchiveRoot=");
        } else {
            EXPECT_EQ(FailureOf([&] { ews.backend.Root(StoreRole::Archive); }), live::kNoArchiveText);
        }
    }
    // An archive root refused for another reason is left out of the list, and Root says why.
    const HttpResponse denied{
        200,
        {},
        Replaced(Answer("getfolder_ErrorFolderNotFound.xml"), "ErrorFolderNotFound", "ErrorAccessDenied"),
        ""};
    Scripted ews({denied, Ok("getfolder_public.xml"), denied});
    EXPECT_EQ(ews.backend.Stores(), (std::vector<StoreRole>{StoreRole::Mailbox, StoreRole::PublicFolders}));
    EXPECT_EQ(FailureOf([&] { ews.backend.Root(StoreRole::Archive); }),
              L"The folder or mailbox asked for isn't there. (ErrorAccessDenied)");
}

TEST(EwsBackend, AutodiscoverGivesTheUrlAndThePublicFolderMailbox) {
    Scripted ews({Ok("autodiscover_settings.xml"), Ok("getfolder_public.xml"), Ok("findfolder_page2.xml")},
                 "");
    EXPECT_EQ(ews.backend.EwsUrl(), "https://inside.hill.example/EWS/Exchange.asmx");  // EXCH before EXPR
    const HttpRequest& discover = ews.transport.requests[0];
    EXPECT_EQ(discover.url, "https://autodiscover.lakeview.example/autodiscover/autodiscover.xml");
    EXPECT_EQ(Parsed(discover.body).Find("EMailAddress")->text, kAddress);

    // The public folders: a made-up root whose only child is the real root, asked for with both
    // mailbox headers.
    const LiveFolder root = ews.backend.Root(StoreRole::PublicFolders);
    const std::vector<LiveFolder> top = ews.backend.Children(root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, L"All Public Folders");
    const std::vector<LiveFolder> below = ews.backend.Children(top[0]);
    ASSERT_EQ(below.size(), 1u);
    ASSERT_EQ(ews.transport.requests.size(), 3u);
    for (std::size_t i : {1u, 2u}) {
        const HttpRequest& request = ews.transport.requests[i];
        EXPECT_EQ(request.url, ews.backend.EwsUrl());
        EXPECT_EQ(HeaderOf(request, "X-AnchorMailbox"), kAddress);
        EXPECT_EQ(HeaderOf(request, "X-PublicFolderMailbox"), "pfmailbox@hill.example");
    }
    EXPECT_EQ(Parsed(ews.transport.requests[1].body).Find("DistinguishedFolderId")->Attribute("Id"),
              "publicfoldersroot");
    EXPECT_EQ(
        Parsed(ews.transport.requests[2].body).Find("ParentFolderIds")->Child("FolderId")->Attribute("Id"),
        "AQEuAAADPublicRoot=");
}

TEST(EwsBackend, AutodiscoverFollowsRedirectsButNotForEver) {
    Scripted ews({{0, {}, "", "connection refused"},
                  Ok("autodiscover_redirect_addr.xml"),
                  Ok("autodiscover_settings.xml")},
                 "");
    ASSERT_EQ(ews.transport.requests.size(), 3u);
    EXPECT_EQ(ews.transport.requests[1].url, "https://lakeview.example/autodiscover/autodiscover.xml");
    EXPECT_EQ(ews.transport.requests[2].url,
              "https://autodiscover.hill.example/autodiscover/autodiscover.xml");
    EXPECT_EQ(Parsed(ews.transport.requests[2].body).Find("EMailAddress")->text, "anna@hill.example");
    EXPECT_EQ(ews.backend.EwsUrl(), "https://inside.hill.example/EWS/Exchange.asmx");

    // Redirected to itself: given up after ten redirects. A redirect to plain http is not taken.
    const std::string loop = Answer("autodiscover_redirect_addr.xml");
    const std::string toSelf = Replaced(loop, "anna@hill.example", "anna@lakeview.example");
    std::vector<HttpResponse> answers(live::ews::kMaxAutodiscoverRedirects + 1, {200, {}, toSelf, ""});
    ScriptedTransport transport(answers);
    live::RequestGate gate;
    live::ews::EwsChannel channel(transport, gate, nullptr);
    EXPECT_EQ(FailureOf([&] { live::ews::Autodiscover(channel, kAddress); }),
              L"Autodiscover was redirected too many times.");
}

TEST(EwsBackend, ServerBusyIsRetriedAfterItsBackOff) {
    Scripted ews({{500, {}, Answer("server_busy.xml"), ""}, Ok("createitem_ok.xml")});
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Hello");
    ews.backend.AddMessage({"AAMkInbox=", L"Inbox", L"IPF.Note"}, message);
    EXPECT_EQ(ews.transport.requests.size(), 2u);
    EXPECT_EQ(ews.waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2500)});
}

TEST(EwsBackend, FailuresGiveTheServersTextOrOursWithoutSecrets) {
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Hello");
    const LiveFolder inbox{"AAMkInbox=", L"Inbox", L"IPF.Note"};
    {
        Scripted ews({Ok("createitem_error.xml")});
        EXPECT_EQ(FailureOf([&] { ews.backend.AddMessage(inbox, message); }),
                  L"The message exceeds the maximum supported size. (ErrorMessageSizeExceeded)");
    }
    struct Case {
        HttpResponse answer;
        bool withTokens;
        std::wstring text;
    };
    const Case cases[] = {
        {{401, {}, "", ""}, true, live::ews::kRefusedText},
        {{401, {}, "", ""}, false, live::ews::kRefusedText},
        {{403, {}, "", ""}, true, live::ews::kSwitchedOffText},
        {{401, {{"x-ms-diagnostics", "2000008;reason=\"EWS is disabled for this organization\""}}, "", ""},
         true,
         live::ews::kSwitchedOffText},
        {{403, {}, "<m:ResponseCode>ErrorAccessDenied</m:ResponseCode>", ""},
         false,
         live::ews::kSwitchedOffText},
    };
    for (const Case& c : cases) {
        Tokens tokens;
        Scripted ews({c.answer, c.answer}, kEwsUrl, c.withTokens ? &tokens : nullptr);
        const std::wstring text = FailureOf([&] { ews.backend.AddMessage(inbox, message); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find(L"secret"), std::wstring::npos);
        if (c.withTokens) {
            EXPECT_EQ(HeaderOf(ews.transport.requests[0], "Authorization"), "Bearer secret-token-1");
            // A plain 401 gets one fresh token; a switch-off answer none.
            const bool refreshed = c.answer.status == 401 && c.text == live::ews::kRefusedText;
            EXPECT_EQ(tokens.refreshes, refreshed ? 1 : 0);
            if (refreshed) {
                EXPECT_EQ(HeaderOf(ews.transport.requests[1], "Authorization"), "Bearer secret-token-2");
            }
        }
    }
}

TEST(EwsBackend, HostileAnswersAreRefusedWithoutHarm) {
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<a>";  // deeper than libxml2 reads
    const std::string huge = "<r>" + std::string(live::ews::kMaxAnswerBytes, 'x') + "</r>";
    const std::string many = "<r>" + [] {
        std::string elements;
        for (std::size_t i = 0; i <= live::ews::kMaxAnswerElements; ++i) elements += "<e/>";
        return elements;
    }() + "</r>";
    const std::string bodies[] = {Answer("hostile_entities.xml"),
                                  Answer("hostile_external_entity.xml"),
                                  deep,
                                  huge,
                                  many,
                                  "not xml at all",
                                  ""};
    for (const std::string& body : bodies) {
        Scripted ews({{200, {}, body, ""}});
        const std::wstring text = FailureOf([&] { ews.backend.Children({"AAMkInbox=", L"Inbox", L""}); });
        EXPECT_EQ(text, L"The server's answer could not be read (HTTP 200).");
    }
}

}  // namespace
