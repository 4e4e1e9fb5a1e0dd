// Device-code sign-in against the scripted server: the poll loop's pending and slow-down answers
// (waits recorded, not slept), its failures and cancel, refresh, and the stored-token source
// renewing once for many threads refused together.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "MailDll/live/HttpClient.h"
#include "MailDll/live/OAuthDeviceFlow.h"
#include "MailDll/live/OAuthTokenSource.h"
#include "platform/Dispatch.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakeHttpAnswer;

const char* const kDevicePath = "/organizations/oauth2/v2.0/devicecode";
const char* const kTokenPath = "/organizations/oauth2/v2.0/token";

FakeHttpAnswer Json(int status, std::string body, std::chrono::milliseconds hold = 0ms) {
    FakeHttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.hold = hold;
    return answer;
}

FakeHttpAnswer Error(const std::string& code) { return Json(400, R"({"error":")" + code + R"("})"); }

const FakeHttpAnswer kPending = Error("authorization_pending");

FakeHttpAnswer Granted(const std::string& access, const std::string& refresh = "refresh-2") {
    return Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":")" + access + R"(")" +
                         (refresh.empty() ? "" : R"(,"refresh_token":")" + refresh + R"(")") + "}");
}

// A flow against the scripted server, its waits recorded.
struct FlowRig {
    testsupport::FakeHttpServer server;
    live::HttpClient client{live::HttpClientSettings{}};
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> onWait;
    live::OAuthDeviceFlow flow{client, Settings("app-1"), [this](std::chrono::milliseconds wait) {
                                   waits.push_back(wait);
                                   if (onWait) onWait();
                               }};

    live::OAuthSettings Settings(std::string clientId) {
        live::OAuthSettings settings;
        settings.authority = server.BaseUrl() + "/";
        settings.clientId = std::move(clientId);
        settings.scopes = "https://mail.example/.default offline_access";
        return settings;
    }
    void ScriptDeviceCode(int expiresIn = 900) {
        server.Script(
            "POST", kDevicePath,
            {Json(200, R"({"device_code":"dev-secret","user_code":"ABCD-EFGH",)"
                       R"("verification_uri":"https://login.example/device","expires_in":)" +
                           std::to_string(expiresIn) + R"(,"interval":"5","message":"Go there."})")});
    }
};

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::DispatchException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(OAuthDeviceFlow, PollsThroughPendingAndSlowDownToTokens) {
    FlowRig rig;
    rig.ScriptDeviceCode();
    rig.server.Script("POST", kTokenPath, {kPending, kPending, Error("slow_down"), Granted("access-1")});
    live::DeviceCodePrompt shown;
    std::atomic<bool> cancel{false};
    const auto tokens = rig.flow.SignIn([&](const live::DeviceCodePrompt& p) { shown = p; }, cancel);

    EXPECT_EQ(shown.userCode, "ABCD-EFGH");
    EXPECT_EQ(shown.verificationUri, "https://login.example/device");
    EXPECT_EQ(shown.expiresIn, 900s);
    EXPECT_EQ(shown.message, "Go there.");
    EXPECT_EQ(rig.waits, (std::vector<std::chrono::milliseconds>{5s, 5s, 5s, 10s}));
    EXPECT_EQ(tokens.access, "access-1");
    EXPECT_EQ(tokens.refresh, "refresh-2");
    EXPECT_NEAR(std::chrono::duration<double>(tokens.expiresAt - std::chrono::system_clock::now()).count(),
                3600, 60);

    const auto start = rig.server.Requests("POST", kDevicePath);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].body, "client_id=app-1&scope=https%3A%2F%2Fmail.example%2F.default%20offline_access");
    const auto polls = rig.server.Requests("POST", kTokenPath);
    ASSERT_EQ(polls.size(), 4u);
    EXPECT_EQ(polls[0].body,
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=app-1&device_code="
              "dev-secret");
    EXPECT_EQ(polls[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(OAuthDeviceFlow, FailuresGivePlainTexts) {
    struct Case {
        const char* name;
        std::vector<FakeHttpAnswer> answers;
        int expiresIn;
        std::string text;
    };
    const Case cases[] = {
        {"expired",
         {kPending, Error("expired_token")},
         900,
         "The sign-in code has expired; start the sign-in again."},
        {"code ran out while pending",
         {kPending},
         12,
         "The sign-in code has expired; start the sign-in again."},
        {"denied", {Error("access_denied")}, 900, "The sign-in was declined."},
        {"other",
         {Json(
             400,
             R"({"error":"invalid_client","error_description":"AADSTS7000218: Body lacks a field.\r\nTrace ID: 1"})")},
         900,
         "The sign-in failed: AADSTS7000218: Body lacks a field."},
        {"not json",
         {Json(502, "<html>bad gateway</html>")},
         900,
         "The sign-in service gave an answer that could not be read (HTTP 502)."},
    };
    for (const auto& c : cases) {
        FlowRig rig;
        rig.ScriptDeviceCode(c.expiresIn);
        rig.server.Script("POST", kTokenPath, c.answers);
        std::atomic<bool> cancel{false};
        EXPECT_EQ(ErrorOf([&] { rig.flow.SignIn({}, cancel); }), c.text) << c.name;
    }
}

TEST(OAuthDeviceFlow, CancelStopsPollingBetweenWaits) {
    FlowRig rig;
    rig.ScriptDeviceCode();
    rig.server.Script("POST", kTokenPath, {kPending});
    std::atomic<bool> cancel{false};
    rig.onWait = [&] {
        if (rig.waits.size() == 2) cancel = true;
    };
    EXPECT_EQ(ErrorOf([&] { rig.flow.SignIn({}, cancel); }), "The sign-in was cancelled.");
    EXPECT_EQ(rig.server.Requests("POST", kTokenPath).size(), 1u);
}

TEST(OAuthDeviceFlow, RefreshKeepsTheOldRefreshTokenWhenNoneIsSent) {
    FlowRig rig;
    rig.server.Script(
        "POST", kTokenPath,
        {Granted("access-3", ""), Json(400, R"({"error":"invalid_grant","error_description":"x"})")});
    const auto tokens = rig.flow.Refresh("refresh-1");
    EXPECT_EQ(tokens.access, "access-3");
    EXPECT_EQ(tokens.refresh, "refresh-1");
    EXPECT_EQ(rig.server.Requests().at(0).body,
              "grant_type=refresh_token&client_id=app-1&refresh_token=refresh-1&scope="
              "https%3A%2F%2Fmail.example%2F.default%20offline_access");
    EXPECT_EQ(ErrorOf([&] { rig.flow.Refresh("refresh-1"); }),
              "The saved sign-in is no longer accepted; sign in again.");
}

TEST(OAuthDeviceFlow, NoClientIdStopsBeforeAnyRequest) {
    FlowRig rig;
    live::OAuthDeviceFlow flow(rig.client, rig.Settings(""), [](std::chrono::milliseconds) {});
    std::atomic<bool> cancel{false};
    const std::string text = "No application id is set for Office 365 sign-in.";
    EXPECT_EQ(ErrorOf([&] { flow.Start(); }), text);
    EXPECT_EQ(ErrorOf([&] { flow.Refresh("refresh-1"); }), text);
    EXPECT_EQ(ErrorOf([&] { flow.Poll(live::DeviceCode{}, cancel); }), text);
    EXPECT_TRUE(rig.server.Requests().empty());
}

TEST(OAuthTokenSource, StoredTokenUntilAMinuteBeforeExpiryThenRenewed) {
    FlowRig rig;
    rig.server.Script("POST", kTokenPath, {Granted("access-new")});
    testsupport::TempFolder folder;
    live::TokenStore store(folder.NativePath());
    live::OAuthTokenSource source(rig.flow, store, "anna@example.com");
    EXPECT_EQ(ErrorOf([&] { source.AccessToken(); }), "No sign-in is saved for this account; sign in again.");

    const auto now = std::chrono::system_clock::now();
    source.Save({"access-old", "refresh-1", now + 5min});
    EXPECT_EQ(source.AccessToken(), "access-old");
    EXPECT_TRUE(rig.server.Requests().empty());

    source.Save({"access-old", "refresh-1", now + 30s});
    EXPECT_EQ(source.AccessToken(), "access-new");
    EXPECT_EQ(rig.server.Requests().size(), 1u);
    const auto kept = live::TokenSetFromJson(store.Get("anna@example.com").value_or(""));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->access, "access-new");
    EXPECT_EQ(kept->refresh, "refresh-2");
}

TEST(OAuthTokenSource, EightThreadsRefusedTogetherCauseOneRefresh) {
    FlowRig rig;
    rig.server.Script("POST", kTokenPath, {Granted("access-new")});
    testsupport::TempFolder folder;
    live::TokenStore store(folder.NativePath());
    live::OAuthTokenSource source(rig.flow, store, "anna@example.com");
    source.Save({"access-old", "refresh-1", std::chrono::system_clock::now() + 1h});

    std::latch together(8);
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            together.arrive_and_wait();
            got[i] = source.Refresh("access-old");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(got, std::vector<std::string>(8, "access-new"));
    EXPECT_EQ(rig.server.Requests("POST", kTokenPath).size(), 1u);
}

TEST(TokenSet, JsonRoundTripAndDamagedTexts) {
    const live::TokenSet tokens{"a", "r",
                                std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
    const auto back = live::TokenSetFromJson(live::TokenSetToJson(tokens));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->access, "a");
    EXPECT_EQ(back->refresh, "r");
    EXPECT_EQ(back->expiresAt, tokens.expiresAt);
    for (const char* damaged : {"", "[]", "{}", R"({"access":""})", R"({"access":5})", "{\"access\":\"a\""})
        EXPECT_FALSE(live::TokenSetFromJson(damaged)) << damaged;
    // An unreadable expiry counts as expired.
    EXPECT_EQ(
        live::TokenSetFromJson(R"({"access":"a","expiresAt":"soon"})")->expiresAt.time_since_epoch().count(),
        0);
}

}  // namespace
