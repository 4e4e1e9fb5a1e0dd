// The session's log-ons by server and the Office 365 sign-in, end to end against a scripted HTTP
// server on 127.0.0.1: the hosted mailbox at a given server (no Autodiscover), its archive and
// public folders by the stores' look-ups, a folder made and a message stored through EWS; the
// device-code sign-in with its prompt, Graph for the mailbox and EWS with a token of its own, the
// saved sign-in reused, and a sign-in cancelled while it waits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "MailDll/live/LiveLogons.h"
#include "MailDll/objects/MailObjects.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DispatchDriver;
using platform::InvokeKind;
using platform::Variant;
using testsupport::FakeHttpAnswer;
namespace id = maildispatch;

constexpr char kEwsPath[] = "/EWS/Exchange.asmx";
constexpr char kTokenPath[] = "/organizations/oauth2/v2.0/token";
constexpr char kDeviceCodePath[] = "/organizations/oauth2/v2.0/devicecode";

std::string Answer(const std::string& name) {
    std::string text;
    EXPECT_TRUE(testsupport::ReadTextFile(std::string(QUINTARO_LIVE_ANSWERS) + "/" + name, text)) << name;
    return text;
}

FakeHttpAnswer Reply(int status, const std::string& body, const std::string& type = "application/json") {
    FakeHttpAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = type;
    return answer;
}
FakeHttpAnswer Xml(const std::string& name) {
    return Reply(200, Answer("ews/" + name), "text/xml; charset=utf-8");
}
FakeHttpAnswer Json(const std::string& text) { return Reply(200, text); }

class ServerLogon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_server.Port(), 0);
        ::setenv("QUINTARO_CONFIG_DIR", m_config.NativePath().c_str(), 1);
        m_session.AttachDispatch(mailobj::NewSessionObject(m_state));
    }
    void TearDown() override { ::unsetenv("QUINTARO_CONFIG_DIR"); }

    std::wstring Url(const std::string& path) const {
        return platform::WideFromUtf8(m_server.BaseUrl() + path);
    }

    DispatchDriver Stores() {
        return DispatchDriver(m_session.Invoke(id::kSessionStores, InvokeKind::PropertyGet).AsObject());
    }
    DispatchDriver DefaultStore() {
        return DispatchDriver(Stores().Invoke(id::kStoresDefaultStore, InvokeKind::PropertyGet).AsObject());
    }
    std::vector<std::int32_t> StoreKinds() {
        DispatchDriver stores = Stores();
        std::vector<std::int32_t> kinds;
        const std::int32_t count = stores.Invoke(id::kStoresCount, InvokeKind::PropertyGet).AsInt();
        for (std::int32_t index = 1; index <= count; ++index)
            kinds.push_back(
                DispatchDriver(stores.Invoke(id::kStoresItem, InvokeKind::Method, {index}).AsObject())
                    .Invoke(id::kStoreKind, InvokeKind::PropertyGet)
                    .AsInt());
        return kinds;
    }
    // The kind of the store a look-up answers, or the look-up's failure.
    std::wstring ArchiveLookup() {
        try {
            const Variant found = DefaultStore().Invoke(id::kStoreFolder11, InvokeKind::Method,
                                                        {Variant(), std::int32_t{0}, std::int32_t{0}});
            return std::to_wstring(
                DispatchDriver(found.AsObject()).Invoke(id::kStoreKind, InvokeKind::PropertyGet).AsInt());
        } catch (const platform::DispatchException& error) {
            return error.Text();
        }
    }
    std::wstring PublicLookup() {
        try {
            const Variant found = m_session.Invoke(id::kSessionFolderFor, InvokeKind::Method,
                                                   {Variant(), std::int32_t{0}, std::int32_t{0}});
            return std::to_wstring(
                DispatchDriver(found.AsObject()).Invoke(id::kStoreKind, InvokeKind::PropertyGet).AsInt());
        } catch (const platform::DispatchException& error) {
            return error.Text();
        }
    }
    void PutCloudSettings() {
        m_session.Invoke(id::kSessionCloudClientId, InvokeKind::PropertyPut, {L"app-id"});
        m_session.Invoke(id::kSessionCloudAuthority, InvokeKind::PropertyPut, {Url("")});
        m_session.Invoke(id::kSessionCloudGraphUrl, InvokeKind::PropertyPut, {Url("/graph/v1.0")});
        m_session.Invoke(id::kSessionCloudEwsUrl, InvokeKind::PropertyPut, {Url(kEwsPath)});
        m_session.Invoke(id::kSessionCloudSignIn, InvokeKind::PropertyPut, {true});
    }
    // Logs on to Office 365 on another thread; the prompt the session showed meanwhile.
    std::wstring CloudLogon(const std::function<void()>& whilePrompted = {}) {
        auto logon = std::async(std::launch::async, [this] {
            m_session.Invoke(id::kSessionLogonHostedExchangeMailbox, InvokeKind::Method,
                             {L"ada@mail.example.test", L"ada@mail.example.test", L""});
        });
        std::wstring prompt;
        while (logon.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            if (!prompt.empty()) continue;
            prompt = m_session.Invoke(id::kSessionSignInPrompt, InvokeKind::PropertyGet).AsText();
            if (!prompt.empty() && whilePrompted) whilePrompted();
        }
        logon.get();
        return prompt;
    }

    testsupport::FakeHttpServer m_server;
    testsupport::TempFolder m_config;
    std::shared_ptr<mailobj::SessionState> m_state = std::make_shared<mailobj::SessionState>();
    DispatchDriver m_session;
};

TEST(EwsUrlOfServer, NamesBecomeTheHttpsAddressAndAddressesStay) {
    EXPECT_EQ(live::EwsUrlOfServer("mail.lakeview.example"),
              "https://mail.lakeview.example/EWS/Exchange.asmx");
    EXPECT_EQ(live::EwsUrlOfServer("https://ews.example/x.asmx"), "https://ews.example/x.asmx");
    EXPECT_EQ(live::EwsUrlOfServer("http://127.0.0.1:8080/EWS"), "http://127.0.0.1:8080/EWS");
}

TEST_F(ServerLogon, HostedMailboxAtAServerStoresThroughEwsWithoutAutodiscover) {
    FakeHttpAnswer challenge = Reply(401, "", "text/plain");
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"mail\""}};
    m_server.Script("POST", kEwsPath,
                    {challenge, Xml("getfolder_archive.xml"), Xml("getfolder_public.xml"),
                     Xml("getfolder_root.xml"), Xml("createfolder_ok.xml"), Xml("createitem_ok.xml")});
    m_session.Invoke(id::kSessionLogonHostedExchangeMailbox, InvokeKind::Method,
                     {L"anna@lakeview.example", L"anna", L"pass-word", Url(kEwsPath)});

    EXPECT_EQ(StoreKinds(), (std::vector<std::int32_t>{id::kStoreKindMailbox, id::kStoreKindArchive,
                                                       id::kStoreKindPublicFolders}));
    EXPECT_EQ(DefaultStore().Invoke(id::kStoreName, InvokeKind::PropertyGet).AsText(),
              L"anna@lakeview.example");
    EXPECT_EQ(ArchiveLookup(), std::to_wstring(id::kStoreKindArchive));
    EXPECT_EQ(PublicLookup(), std::to_wstring(id::kStoreKindPublicFolders));

    DispatchDriver root(DefaultStore().Invoke(id::kStoreRootFolder68, InvokeKind::PropertyGet).AsObject());
    DispatchDriver folders(root.Invoke(id::kFolderFolders, InvokeKind::PropertyGet).AsObject());
    const auto folder = folders.Invoke(id::kFoldersAdd, InvokeKind::Method, {L"Imported"}).AsObject();
    auto message = std::make_shared<mail::MailMessage>();
    message->properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Note");
    message->properties.SetUnicode(mail::pid::kSubject, L"Quarterly figures");
    DispatchDriver(mailobj::NewMessageObject(m_state, nullptr, message, false))
        .Invoke(id::kMessageCopyTo, InvokeKind::Method, {folder});

    for (const auto& request : m_server.Requests())
        EXPECT_EQ(request.path, kEwsPath) << "nothing but EWS at the given server, no Autodiscover";
    const auto requests = m_server.Requests("POST", kEwsPath);
    ASSERT_EQ(requests.size(), 6u);  // the challenged one, three roots, the folder, the item
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic YW5uYTpwYXNzLXdvcmQ=");  // anna:pass-word
    EXPECT_EQ(requests[1].Header("X-AnchorMailbox"), "anna@lakeview.example");
    EXPECT_NE(requests[4].body.find("CreateFolder"), std::string::npos);
    EXPECT_NE(requests[5].body.find("CreateItem"), std::string::npos);

    m_session.Invoke(id::kSessionLogoff, InvokeKind::Method);
    EXPECT_TRUE(StoreKinds().empty());
}

TEST_F(ServerLogon, ExchangeMailboxWithoutArchiveOrPublicFoldersSaysSoOnLookUp) {
    m_server.Script("POST", kEwsPath,
                    {Xml("getfolder_ErrorFolderNotFound.xml"), Xml("getfolder_ErrorFolderNotFound.xml"),
                     Xml("getfolder_root.xml")});
    m_session.Invoke(id::kSessionLogonExchangeMailbox, InvokeKind::Method,
                     {L"anna@lakeview.example", Url(kEwsPath)});
    EXPECT_EQ(StoreKinds(), std::vector<std::int32_t>{id::kStoreKindMailbox});
    EXPECT_EQ(ArchiveLookup(), L"This mailbox has no archive.");
    EXPECT_EQ(PublicLookup(), L"No public folders were found for this mailbox.");

    // A refused log-on says why and never shows the password.
    m_server.Script("POST", kEwsPath, {Reply(401, "", "text/plain")});
    try {
        m_session.Invoke(id::kSessionLogonHostedExchangeMailbox, InvokeKind::Method,
                         {L"anna@lakeview.example", L"anna", L"pass-word", Url(kEwsPath)});
        ADD_FAILURE();
    } catch (const platform::DispatchException& error) {
        EXPECT_NE(error.Text(), L"");
        EXPECT_EQ(error.Text().find(L"pass-word"), std::wstring::npos);
    }
}

TEST_F(ServerLogon, CloudSignInByDeviceCodeThenGraphForTheMailboxAndEwsForTheArchive) {
    PutCloudSettings();
    m_server.Script("POST", kDeviceCodePath, {Json(R"({"device_code": "dc-secret", "user_code": "ABCD-EFGH",
                              "verification_uri": "https://login.example/device", "expires_in": 900,
                              "interval": 1})")});
    m_server.Script(
        "POST", kTokenPath,
        {Json(R"({"access_token": "graph-token", "refresh_token": "refresh-1", "expires_in": 3600})"),
         Json(R"({"access_token": "ews-token", "refresh_token": "refresh-2", "expires_in": 30})")});
    m_server.Script("GET", "/graph/v1.0/me", {Json(Answer("graph/me.json"))});
    m_server.Script("GET", "/graph/v1.0/me/mailFolders/msgfolderroot",
                    {Json(Answer("graph/root_folder.json"))});
    m_server.Script("POST", kEwsPath,
                    {Xml("getfolder_archive.xml"), Xml("getfolder_ErrorFolderNotFound.xml")});

    EXPECT_EQ(CloudLogon(), L"ABCD-EFGH\nhttps://login.example/device\n900");
    EXPECT_EQ(m_session.Invoke(id::kSessionSignInPrompt, InvokeKind::PropertyGet).AsText(), L"");
    EXPECT_EQ(StoreKinds(), (std::vector<std::int32_t>{id::kStoreKindMailbox, id::kStoreKindArchive}));
    EXPECT_EQ(DefaultStore().Invoke(id::kStoreName, InvokeKind::PropertyGet).AsText(), L"Ada Rowntree");
    EXPECT_EQ(ArchiveLookup(), std::to_wstring(id::kStoreKindArchive));

    const auto tokens = m_server.Requests("POST", kTokenPath);
    ASSERT_GE(tokens.size(), 2u);  // the short-lived EWS token is renewed before each use
    EXPECT_NE(tokens[1].body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(tokens[1].body.find("refresh_token=refresh-1"), std::string::npos);
    EXPECT_NE(tokens[1].body.find("EWS.AccessAsUser.All"), std::string::npos);
    EXPECT_EQ(m_server.Requests("GET", "/graph/v1.0/me")[0].Header("Authorization"), "Bearer graph-token");
    EXPECT_EQ(m_server.Requests("POST", kEwsPath)[0].Header("Authorization"), "Bearer ews-token");

    // A new session signs in with the saved tokens: no code is shown and none is asked for. The
    // EWS token (nearly expired) can't be renewed: the mailbox is still reached, and the archive's
    // look-up gives the refusal.
    m_server.Script("POST", kTokenPath, {Reply(400, R"({"error": "unauthorized_client",
                                    "error_description": "EWS is not allowed for this application."})")});
    m_state = std::make_shared<mailobj::SessionState>();
    m_session.AttachDispatch(mailobj::NewSessionObject(m_state));
    PutCloudSettings();
    EXPECT_EQ(CloudLogon(), L"");
    EXPECT_EQ(m_server.Requests("POST", kDeviceCodePath).size(), 1u);
    EXPECT_EQ(StoreKinds(), std::vector<std::int32_t>{id::kStoreKindMailbox});
    EXPECT_EQ(ArchiveLookup(), L"The sign-in could not be renewed: EWS is not allowed for this application.");
}

TEST_F(ServerLogon, CloudSignInCancelledWhileItWaitsEndsTheLogon) {
    PutCloudSettings();
    m_server.Script(
        "POST", kDeviceCodePath,
        {Json(R"({"device_code": "dc", "user_code": "WXYZ", "verification_uri": "https://login.example/d",
                              "expires_in": 900, "interval": 30})")});
    m_server.Script("POST", kTokenPath, {Reply(400, R"({"error": "authorization_pending"})")});
    const auto started = std::chrono::steady_clock::now();
    try {
        CloudLogon([this] { m_session.Invoke(id::kSessionCancelSignIn, InvokeKind::Method); });
        ADD_FAILURE();
    } catch (const platform::DispatchException& error) {
        EXPECT_EQ(error.Text(), L"The sign-in was cancelled.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the wait ends early";
    EXPECT_TRUE(m_server.Requests("POST", kTokenPath).empty());
    EXPECT_TRUE(StoreKinds().empty());
}

}  // namespace
