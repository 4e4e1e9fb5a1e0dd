// The Office 365 back-end against scripted HTTP answers (recorded in tests/data/live/graph from the
// published Graph shapes): folders with their class, paging, the message JSON that keeps items
// received and dated, the token refresh, throttling, upload sessions and the failure texts,
// none of which may hold a token.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "MailDll/live/GraphBackend.h"
#include "MailDll/live/GraphMessageJson.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using live::HttpHeaders;
using live::HttpRequest;
using live::HttpResponse;
using nlohmann::json;

// Send compares whole URLs as text, so each scripted URL has to be spelled exactly as the back-end
// builds it, query order and escapes included.
const std::string kApi = "https://graph.microsoft.com/v1.0";
// FakeTokens starts with this token and hands out kFreshToken after a refresh. They differ so that
// a test can tell from the Authorization header which one a request carried.
const std::string kFirstToken = "tok-secret-1";
const std::string kFreshToken = "tok-secret-2";
// The query part is a credential of its own, so FailureOf looks for "session-secret" beside the
// two tokens.
const std::string kUploadUrl = "https://upload.example.test/sessions/AAMkMsg-upload?authtoken=session-secret";
// Asks for each folder's container class, the extended property "String 0x3613", along with its
// name. The spaces of the filter are written as %20 and the quotes stay as they are.
const std::string kChildrenQuery =
    "/childFolders?$top=100&$select=id,displayName&$expand=singleValueExtendedProperties("
    "$filter=id%20eq%20'String%200x3613')";

// Uses EXPECT and not ASSERT because gtest's ASSERT macros can't be used in a function that
// returns a value. An unreadable file therefore fails the test but still gives an empty body to go
// on with.
std::string Answer(const std::string& name) {
    std::string text;
    EXPECT_TRUE(testsupport::ReadTextFile(std::string(QUINTARO_GRAPH_ANSWERS) + "/" + name, text)) << name;
    return text;
}

// One expected request and the answer it gets.
struct Step {
    std::string method;
    std::string url;
    int status = 200;
    std::string answerFile;  // a recorded answer, or none for an empty body
    // Headers of the answer, not of the expected request; the throttling test sets Retry-After
    // here.
    HttpHeaders headers{};
};

// Answers requests in the order of its script and keeps every request for the checks after.
class ScriptedTransport : public live::HttpTransport {
public:
    // Doesn't set m_next back, so a transport takes one script, before its first request.
    void Script(std::vector<Step> steps) { m_steps = std::move(steps); }

    // The lock keeps the recorded requests and the position in the script in step if calls come
    // from several threads. A request is recorded before the script is looked at, so even an
    // unexpected one shows up in the list.
    HttpResponse Send(const HttpRequest& request) override {
        std::lock_guard guard(m_lock);
        requests.push_back(request);
        // Past the end of the script the test is marked as failed, but the back-end still gets a
        // plain 500, so it runs its normal failure path.
        if (m_next >= m_steps.size()) {
            ADD_FAILURE() << "unexpected " << request.method << " " << request.url;
            return {500, {}, "", ""};
        }
        const Step& step = m_steps[m_next++];
        // A wrong method or URL is reported without stopping: the step is used up and its answer
        // returned, so one mismatch doesn't shift the steps after it.
        EXPECT_EQ(request.method + " " + request.url, step.method + " " + step.url);
        return {step.status, step.headers, step.answerFile.empty() ? "" : Answer(step.answerFile), ""};
    }
    // The counterpart of the check in Send: that one catches requests too many, this one requests
    // that were not made. It takes no lock, so call it once the back-end's calls have returned.
    bool AllAnswered() const { return m_next == m_steps.size(); }

    // Has the same order as the script, so requests[i] belongs to step i. Read it only after the
    // calls have returned, as m_lock doesn't cover readers outside.
    std::vector<HttpRequest> requests;

private:
    std::mutex m_lock;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

// Stands in for the sign-in. Refresh gives the fresh token whichever one was refused, and keeps
// the refused ones so that tests can count refreshes and see what was handed in.
class FakeTokens : public live::AccessTokenSource {
public:
    std::string AccessToken() override { return m_current; }
    std::string Refresh(const std::string& refused) override {
        refusedTokens.push_back(refused);
        m_current = kFreshToken;
        return m_current;
    }
    std::vector<std::string> refusedTokens;

private:
    std::string m_current = kFirstToken;
};

// Compares names without regard to case, as HTTP does. A missing header gives an empty string,
// which is how a test checks that no Authorization was sent.
std::string HeaderOf(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
        if (platform::EqualsNoCase(platform::WideFromUtf8(key), platform::WideFromUtf8(name))) return value;
    return {};
}

// The extended property of the id in a message's JSON, or none.
std::optional<std::string> Extended(const json& message, const std::string& id) {
    // Throws if the message has no such array or the value found isn't a JSON string, so a number
    // sent as a bare number fails the test too.
    for (const json& property : message.at("singleValueExtendedProperties"))
        if (property.at("id") == id) return property.at("value").get<std::string>();
    return std::nullopt;
}

// Stores the time as a FILETIME: 100-nanosecond ticks, hence ten million to the second, added to
// the tick count at the Unix epoch.
void SetFileTime(mail::MailMessage& message, std::uint16_t id, std::int64_t unixSeconds) {
    const std::uint64_t fileTime =
        mail::kUnixEpochAsFileTime + static_cast<std::uint64_t>(unixSeconds) * 10000000ULL;
    mail::Bytes bytes(8);
    // Lowest byte first: byte 0 takes bits 0 to 7, byte 7 takes bits 56 to 63.
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fileTime >> (8 * i));
    message.properties.SetBytes(id, mail::ptype::kSysTime, bytes);
}

// Type 1 is expected under toRecipients, 2 under ccRecipients and 3 under bccRecipients.
mail::MailRecipient Recipient(std::int32_t type, const std::wstring& name, const std::wstring& address) {
    mail::MailRecipient recipient;
    recipient.properties.SetLong(mail::pid::kRecipientType, type);
    recipient.properties.SetUnicode(mail::pid::kDisplayName, name);
    recipient.properties.SetUnicode(mail::pid::kSmtpAddress, address);
    return recipient;
}

// The message most tests start from. Without flags the property isn't set at all, which is a
// different case from flags of 0.
mail::MailMessage Note(std::optional<std::int32_t> flags) {
    mail::MailMessage message;
    auto& p = message.properties;
    p.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    p.SetUnicode(mail::pid::kSubject, L"Quarterly figures");
    p.SetUnicode(mail::pid::kBody, L"See the \"table\" <below>.");
    p.SetUnicode(mail::pid::kSenderName, L"Bram Okafor");
    p.SetUnicode(mail::pid::kSenderSmtpAddress, L"bram@mail.example.test");
    p.SetUnicode(mail::pid::kInternetMessageId, L"<q4@mail.example.test>");
    p.SetUnicode(mail::pid::kTransportHeaders, L"Received: from relay\r\nX-Note: kept\r\n");
    if (flags) p.SetLong(mail::pid::kMessageFlags, *flags);
    // The two times lie more than a day apart, so a mix-up of delivery and submit time shows in
    // the JSON. Both are UTC.
    SetFileTime(message, mail::pid::kDeliveryTime, 1704460029);      // 2024-01-05 13:07:09
    SetFileTime(message, mail::pid::kClientSubmitTime, 1704358800);  // 2024-01-04 09:00:00
    message.recipients.push_back(Recipient(1, L"Ada Rowntree", L"ada@mail.example.test"));
    message.recipients.push_back(Recipient(2, L"Cy Dunmore", L"cy@mail.example.test"));
    // Has no display name on purpose: the JSON is expected to leave out "name" and not to send an
    // empty one.
    message.recipients.push_back(Recipient(3, L"", L"audit@mail.example.test"));
    return message;
}

// Builds a file attachment whose content can be foretold. The type is application/pdf whatever the
// name, so logo.png going out as application/pdf shows that the type comes from the property and
// not from the extension.
mail::MailAttachment FileAttachment(const std::wstring& name, std::size_t size,
                                    const std::wstring& contentId = {}) {
    mail::MailAttachment attachment;
    attachment.fileName = name;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachByValue);
    attachment.properties.SetUnicode(mail::pid::kAttachMimeTag, L"application/pdf");
    mail::Bytes bytes(size);
    // Keeps the low eight bits of i * 7: five bytes are 00 07 0E 15 1C, which is "AAcOFRw=" in
    // base64.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    attachment.properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, std::move(bytes));
    // Left unset when empty; the tests expect isInline true with a content id and false without
    // one.
    if (!contentId.empty()) attachment.properties.SetUnicode(mail::pid::kAttachContentId, contentId);
    return attachment;
}

// Joins one back-end to a scripted transport, fake tokens and a gate that doesn't sleep. A test
// calls Backend once with its script, makes its calls, then checks the recorded requests, refused
// tokens and waits.
class GraphBackendTest : public ::testing::Test {
protected:
    // The script goes in before the back-end is built, so a request made while building it would
    // be checked too. The reference stays good until the fixture ends or Backend is called again.
    live::GraphBackend& Backend(std::vector<Step> steps) {
        m_transport.Script(std::move(steps));
        m_backend.emplace(m_transport, m_tokens, m_gate);
        return *m_backend;
    }

    // The text of the call's failure; it holds no token of any kind.
    std::wstring FailureOf(const std::function<void()>& call) {
        // Only DispatchException counts as a proper failure; another exception type passes through
        // and gtest reports it.
        try {
            call();
        } catch (const platform::DispatchException& error) {
            const std::string text = platform::Utf8FromWide(error.Text());
            for (const std::string& secret : {kFirstToken, kFreshToken, std::string("session-secret")})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
            return error.Text();
        }
        // A call that succeeds fails the test here, and the empty text also fails callers that
        // expect words.
        ADD_FAILURE() << "no failure";
        return {};
    }

    ScriptedTransport m_transport;
    FakeTokens m_tokens;
    // Declared before m_gate, whose wait function writes to it, so it is built first and destroyed
    // last.
    std::vector<std::chrono::milliseconds> m_waits;
    // Waits are noted and not slept, so the throttling test runs at once and can still check how
    // long the wait would have been.
    live::RequestGate m_gate{live::RequestGate::kDefaultInFlight,
                             [this](std::chrono::milliseconds wait) { m_waits.push_back(wait); }};
    // Declared last, so it is destroyed before the transport, tokens and gate it was given.
    std::optional<live::GraphBackend> m_backend;
};

// The ids end in "=" so that the tests cover escaping: "AAMkRoot==" has to appear in a path as
// "AAMkRoot%3D%3D".
const live::LiveFolder kRoot{"AAMkRoot==", L"Top of Information Store", L""};
const live::LiveFolder kInbox{"AAMkInbox=", L"Inbox", L"IPF.Note"};

// The script holds only the requests for the name and the root. Listing the stores and refusing
// the archive must therefore work without asking the service, or the transport would report an
// unexpected request.
TEST_F(GraphBackendTest, NameRootAndStores) {
    auto& backend = Backend({{"GET", kApi + "/me?$select=mail,userPrincipalName,displayName", 200, "me.json"},
                             {"GET", kApi + "/me/mailFolders/msgfolderroot", 200, "root_folder.json"}});
    EXPECT_EQ(backend.MailboxName(), L"Ada Rowntree");
    const live::LiveFolder root = backend.Root(live::StoreRole::Mailbox);
    EXPECT_EQ(root.id, "AAMkRoot==");
    EXPECT_EQ(backend.Stores(), std::vector<live::StoreRole>{live::StoreRole::Mailbox});
    EXPECT_FALSE(FailureOf([&] { backend.Root(live::StoreRole::Archive); }).empty());
    EXPECT_TRUE(m_transport.AllAnswered());
}

TEST_F(GraphBackendTest, CreateFolderSendsClassAndBearer) {
    auto& backend =
        Backend({{"POST", kApi + "/me/mailFolders/AAMkRoot%3D%3D/childFolders", 201, "folder_created.json"}});
    const live::LiveFolder folder = backend.CreateFolder(kRoot, L"Projects", L"IPF.Contact");
    EXPECT_EQ(folder.id, "AAMkNew-1=");
    EXPECT_EQ(folder.containerClass, L"IPF.Contact");
    // Uses at() so that a call that sent nothing ends in an exception and not in a read past the
    // end.
    const HttpRequest& sent = m_transport.requests.at(0);
    EXPECT_EQ(HeaderOf(sent, "Authorization"), "Bearer " + kFirstToken);
    EXPECT_EQ(HeaderOf(sent, "Content-Type"), "application/json");
    // Both sides are parsed before they are compared, so spacing and the order of keys don't
    // matter.
    EXPECT_EQ(json::parse(sent.body), json::parse(R"({"displayName": "Projects",
        "singleValueExtendedProperties": [{"id": "String 0x3613", "value": "IPF.Contact"}]})"));
}

// A 409 on creation isn't a failure: the back-end goes through the children, following the link to
// the second page, and returns the folder that has the name.
TEST_F(GraphBackendTest, ExistingFolderIsFoundByName) {
    const std::string children = kApi + "/me/mailFolders/AAMkRoot%3D%3D" + kChildrenQuery;
    auto& backend = Backend(
        {{"POST", kApi + "/me/mailFolders/AAMkRoot%3D%3D/childFolders", 409, "folder_exists_error.json"},
         {"GET", children, 200, "child_folders_page1.json"},
         {"GET", kApi + "/me/mailFolders/AAMkRoot%3D%3D/childFolders?$top=100&$skip=2", 200,
          "child_folders_page2.json"}});
    const live::LiveFolder folder = backend.CreateFolder(kRoot, L"projects", L"IPF.Note");
    EXPECT_EQ(folder.id, "AAMkProjects=");
    EXPECT_TRUE(m_transport.AllAnswered());
}

// The first listing uses up two answers, one for each page. The second gets a page whose link
// leads out of the API and has to end in a failure.
TEST_F(GraphBackendTest, ChildFoldersFollowNextLinkWithinTheApiOnly) {
    const std::string children = kApi + "/me/mailFolders/AAMkRoot%3D%3D" + kChildrenQuery;
    auto& backend = Backend({{"GET", children, 200, "child_folders_page1.json"},
                             {"GET", kApi + "/me/mailFolders/AAMkRoot%3D%3D/childFolders?$top=100&$skip=2",
                              200, "child_folders_page2.json"},
                             {"GET", children, 200, "child_folders_foreign_link.json"}});
    const std::vector<live::LiveFolder> folders = backend.Children(kRoot);
    // ASSERT, because the lines below index the list.
    ASSERT_EQ(folders.size(), 3u);  // the entry without an id is left out
    EXPECT_EQ(folders[0].name, L"Inbox");
    EXPECT_EQ(folders[1].containerClass, L"IPF.Contact");
    EXPECT_EQ(folders[2].id, "AAMkProjects=");
    EXPECT_EQ(folders[2].containerClass, L"IPF.Note");
    // A next page elsewhere is never asked for: the token would go with it.
    EXPECT_FALSE(FailureOf([&] { backend.Children(kRoot); }).empty());
    EXPECT_TRUE(m_transport.AllAnswered());
    // Send records a request even when its script has run out, so a fourth one, to the foreign
    // link, would be counted here.
    EXPECT_EQ(m_transport.requests.size(), 3u);
}

TEST(GraphMessageJson, ReceivedReadStateDatesAndRecipients) {
    struct Case {
        std::optional<std::int32_t> flags;
        std::string storedFlags;
    };
    // 0x8 is the unsent bit, 0x2 the unmodified bit: only the read bit is kept.
    const Case cases[] = {{0x1, "1"}, {0x9, "1"}, {0x8, "0"}, {0x2, "0"}, {std::nullopt, "0"}};
    for (const Case& c : cases) {
        const json message = json::parse(live::GraphMessageJson(Note(c.flags)));
        EXPECT_EQ(Extended(message, "Integer 0x0E07"), c.storedFlags);
        EXPECT_EQ(Extended(message, "SystemTime 0x0E06"), "2024-01-05T13:07:09Z");
        EXPECT_EQ(Extended(message, "SystemTime 0x0039"), "2024-01-04T09:00:00Z");
        EXPECT_EQ(Extended(message, "String 0x007D"), "Received: from relay\r\nX-Note: kept\r\n");
        // The note doesn't set 0x1090, so the property must be absent and not sent with a default.
        EXPECT_FALSE(Extended(message, "Integer 0x1090").has_value());
        EXPECT_EQ(message.at("subject"), "Quarterly figures");
        EXPECT_EQ(message.at("body"),
                  json::parse(R"({"contentType": "text", "content": "See the \"table\" <below>."})"));
        EXPECT_EQ(message.at("internetMessageId"), "<q4@mail.example.test>");
        EXPECT_EQ(message.at("from").at("emailAddress").at("address"), "bram@mail.example.test");
        // The whole array is compared, which also shows that the cc and bcc recipients didn't land
        // here.
        EXPECT_EQ(message.at("toRecipients"),
                  json::parse(
                      R"([{"emailAddress": {"name": "Ada Rowntree", "address": "ada@mail.example.test"}}])"));
        EXPECT_EQ(message.at("ccRecipients")[0].at("emailAddress").at("name"), "Cy Dunmore");
        EXPECT_EQ(message.at("bccRecipients"),
                  json::parse(R"([{"emailAddress": {"address": "audit@mail.example.test"}}])"));
    }
}

// The note still has its plain body, so this also shows that HTML wins when both are there. The
// bytes have to be turned from the message's code page into UTF-8, as JSON needs.
TEST(GraphMessageJson, HtmlBodyFlagAndImportance) {
    mail::MailMessage message = Note(0x1);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" would be read as part of \xDF.
    const std::string html =
        "<p>Gr\xFC\xDF"
        "e</p>";  // windows-1252 bytes
    message.properties.SetBytes(mail::pid::kHtml, mail::ptype::kBinary,
                                mail::Bytes(html.begin(), html.end()));
    message.properties.SetLong(mail::pid::kInternetCodePage, 1252);
    message.properties.SetLong(0x1090, 2);
    message.properties.SetLong(mail::pid::kImportance, 2);
    const json sent = json::parse(live::GraphMessageJson(message));
    EXPECT_EQ(sent.at("body"), json::parse(R"({"contentType": "html", "content": "<p>Grüße</p>"})"));
    EXPECT_EQ(Extended(sent, "Integer 0x1090"), "2");
    EXPECT_EQ(sent.at("importance"), "high");
}

// The attachment has no file name of its own, so its name is expected to come from the subject of
// the message inside.
TEST(GraphMessageJson, AttachedMessageGoesAsItemAttachment) {
    mail::MailAttachment attachment;
    attachment.properties.SetLong(mail::pid::kAttachMethod, mail::kAttachEmbeddedMessage);
    // The attachment owns the inner message through a unique_ptr.
    attachment.embedded = std::make_unique<mail::MailMessage>(Note(0x1));
    attachment.embedded->attachments.push_back(FileAttachment(L"inner.pdf", 3));
    const json sent = json::parse(live::GraphAttachmentJson(attachment));
    EXPECT_EQ(sent.at("@odata.type"), "#microsoft.graph.itemAttachment");
    EXPECT_EQ(sent.at("name"), "Quarterly figures");
    EXPECT_EQ(sent.at("item").at("@odata.type"), "#microsoft.graph.message");
    // The inner message needs its delivery time as an extended property just as an outer one does.
    EXPECT_EQ(Extended(sent.at("item"), "SystemTime 0x0E06"), "2024-01-05T13:07:09Z");
}

// The message is created first because the attachment is posted to the id in that answer. The id's
// "/", "+" and "=" must be escaped as %2F, %2B and %3D, or the slash would split the path.
TEST_F(GraphBackendTest, MessageIsCreatedWithItsPropertiesAndSmallAttachment) {
    auto& backend =
        Backend({{"POST", kApi + "/me/mailFolders/AAMkInbox%3D/messages", 201, "message_created.json"},
                 {"POST", kApi + "/me/messages/AAMkMsg%2F1%2Ba%3D/attachments", 201, ""}});
    mail::MailMessage message = Note(0x1);
    message.attachments.push_back(FileAttachment(L"logo.png", 5, L"logo@1"));
    backend.AddMessage(kInbox, message);
    // ASSERT, so that both requests are known to exist before they are indexed.
    ASSERT_TRUE(m_transport.AllAnswered());
    EXPECT_EQ(json::parse(m_transport.requests[0].body), json::parse(live::GraphMessageJson(message)));
    const json attachment = json::parse(m_transport.requests[1].body);
    EXPECT_EQ(attachment,
              json::parse(R"({"@odata.type": "#microsoft.graph.fileAttachment", "name": "logo.png",
        "contentType": "application/pdf", "contentBytes": "AAcOFRw=", "isInline": true, "contentId": "logo@1"})"));
    for (const HttpRequest& request : m_transport.requests)
        EXPECT_EQ(HeaderOf(request, "Authorization"), "Bearer " + kFirstToken);
}

// A 4 MiB file goes through an upload session and not in one POST. 320 KiB is 327680 bytes, and
// ten times that is 3276800, the size of the first chunk; the remaining 917504 bytes make the
// second.
TEST_F(GraphBackendTest, BigAttachmentGoesInChunksOf320KiBMultiples) {
    const std::size_t size = 4 * 1024 * 1024;
    auto& backend =
        Backend({{"POST", kApi + "/me/mailFolders/AAMkInbox%3D/messages", 201, "message_created.json"},
                 {"POST", kApi + "/me/messages/AAMkMsg%2F1%2Ba%3D/attachments/createUploadSession", 201,
                  "upload_session.json"},
                 {"PUT", kUploadUrl, 200, ""},
                 {"PUT", kUploadUrl, 201, ""}});
    mail::MailMessage message = Note(0x1);
    message.attachments.push_back(FileAttachment(L"scan.pdf", size));
    backend.AddMessage(kInbox, message);
    ASSERT_TRUE(m_transport.AllAnswered());
    EXPECT_EQ(json::parse(m_transport.requests[1].body),
              json::parse(R"({"AttachmentItem": {"attachmentType": "file",
        "name": "scan.pdf", "size": 4194304, "contentType": "application/pdf", "isInline": false}})"));
    // The end of a range is inclusive, so the first chunk ends at 3276799 and the last at size
    // minus one.
    const std::vector<std::string> ranges = {"bytes 0-3276799/4194304", "bytes 3276800-4194303/4194304"};
    const mail::Bytes& data = live::AttachmentBytes(message.attachments[0]);
    std::string uploaded;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Requests 0 and 1 created the message and the session, so the chunks start at 2.
        const HttpRequest& put = m_transport.requests[2 + i];
        EXPECT_EQ(HeaderOf(put, "Content-Range"), ranges[i]);
        // The upload URL carries its own authorization and lies outside the API, so the bearer
        // token must not go there.
        EXPECT_EQ(HeaderOf(put, "Authorization"), "");
        // Only the last chunk may have a size that isn't a multiple of 320 KiB.
        if (i + 1 < ranges.size()) {
            EXPECT_EQ(put.body.size() % (320 * 1024), 0u);
        }
        uploaded += put.body;
    }
    EXPECT_EQ(uploaded, std::string(data.begin(), data.end()));
}

// The message already exists when its attachment is refused, so it has to be deleted again or a
// copy without its attachment would stay in the folder. The caller must still see the attachment's
// failure, not the result of the clean-up.
TEST_F(GraphBackendTest, FailedAttachmentDeletesTheHalfMadeMessage) {
    auto& backend =
        Backend({{"POST", kApi + "/me/mailFolders/AAMkInbox%3D/messages", 201, "message_created.json"},
                 {"POST", kApi + "/me/messages/AAMkMsg%2F1%2Ba%3D/attachments", 413, "attachment_error.json"},
                 {"DELETE", kApi + "/me/messages/AAMkMsg%2F1%2Ba%3D", 204, ""}});
    mail::MailMessage message = Note(0x1);
    // Ten bytes are enough: the scripted 413 makes this fail, not the size.
    message.attachments.push_back(FileAttachment(L"big.bin", 10));
    EXPECT_EQ(FailureOf([&] { backend.AddMessage(kInbox, message); }),
              L"The attachment is too large for the mailbox.");
    EXPECT_TRUE(m_transport.AllAnswered());
}

// The first call recovers after one refresh, the second doesn't. FakeTokens hands out the same
// fresh token again, and the script refuses it both times.
TEST_F(GraphBackendTest, RefusedTokenIsRefreshedAndSentOnce) {
    auto& backend =
        Backend({{"GET", kApi + "/me/mailFolders/msgfolderroot", 401, "unauthorized_error.json"},
                 {"GET", kApi + "/me/mailFolders/msgfolderroot", 200, "root_folder.json"},
                 {"GET", kApi + "/me/mailFolders/msgfolderroot", 401, "unauthorized_error.json"},
                 {"GET", kApi + "/me/mailFolders/msgfolderroot", 401, "unauthorized_error.json"}});
    EXPECT_EQ(backend.Root(live::StoreRole::Mailbox).id, "AAMkRoot==");
    // The token that was refused is handed to Refresh, not an empty or newer one.
    EXPECT_EQ(m_tokens.refusedTokens, std::vector<std::string>{kFirstToken});
    EXPECT_EQ(HeaderOf(m_transport.requests[1], "Authorization"), "Bearer " + kFreshToken);
    // Refused again after the refresh: one more refresh, one more try, then the text.
    EXPECT_EQ(FailureOf([&] { backend.Root(live::StoreRole::Mailbox); }),
              L"Office 365 refused the sign-in: Access token has expired or is not yet valid.");
    // One refresh for each of the two calls; more would mean that the back-end keeps trying on a
    // token that stays refused.
    EXPECT_EQ(m_tokens.refusedTokens.size(), 2u);
    EXPECT_TRUE(m_transport.AllAnswered());
}

// The first call waits once and succeeds. The second gets five 503 answers, the first try and four
// more, and must then fail without a sixth request.
TEST_F(GraphBackendTest, ThrottledAnswersWaitAsAskedThenGiveUp) {
    const std::string url = kApi + "/me/mailFolders/msgfolderroot";
    // Has neither a body nor Retry-After, so the failure text has only the status to go by.
    const Step busy{"GET", url, 503, "", {}};
    auto& backend = Backend({{"GET", url, 429, "throttled_error.json", {{"Retry-After", "2"}}},
                             {"GET", url, 200, "root_folder.json"},
                             busy,
                             busy,
                             busy,
                             busy,
                             busy});
    EXPECT_EQ(backend.Root(live::StoreRole::Mailbox).id, "AAMkRoot==");
    // Checked before the second call, so that only the first call's waits are counted.
    ASSERT_EQ(m_waits.size(), 1u);
    EXPECT_EQ(m_waits[0], std::chrono::seconds(2));
    const std::wstring text = FailureOf([&] { backend.Root(live::StoreRole::Mailbox); });
    EXPECT_NE(text.find(L"503"), std::wstring::npos);
    EXPECT_TRUE(m_transport.AllAnswered());
}

// The script is empty: the class has to be refused before anything is sent, so nothing is left
// behind in the mailbox. The text names the class taken from the message.
TEST_F(GraphBackendTest, OnlyMailClassesAreStored) {
    auto& backend = Backend({});
    mail::MailMessage contact;
    contact.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Contact");
    EXPECT_EQ(FailureOf([&] { backend.AddMessage(kInbox, contact); }),
              L"Items of class IPM.Contact can't be stored in an Office 365 mailbox.");
    EXPECT_TRUE(m_transport.requests.empty());
}

}  // namespace
