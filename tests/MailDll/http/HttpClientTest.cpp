// The libcurl transport against the scripted server on 127.0.0.1: exchanges with headers and
// bodies, redirects handed back, addresses refused before any connection, Basic authentication
// and failures that give a plain text without the password.
#include <gtest/gtest.h>

#include "MailDll/live/HttpClient.h"
#include "tests/support/FakeHttpServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakeHttpAnswer;
using testsupport::FakeHttpServer;

FakeHttpAnswer Answer(int status, std::string body, live::HttpHeaders headers = {}) {
    FakeHttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

live::HttpRequest Get(std::string url, live::HttpHeaders headers = {}) {
    live::HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

TEST(HttpClient, RoundTripsCarryMethodHeadersAndBodies) {
    FakeHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Script("GET", "/items", {Answer(200, "[1,2]", {{"X-Answer", "yes"}})});
    server.Script("POST", "/items", {Answer(201, "made")});
    server.Script("PATCH", "/items/7", {Answer(204, "")});
    server.Script("GET", "/moved", {Answer(302, "", {{"Location", "/elsewhere"}})});
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* answer;
    };
    const Case cases[] = {
        {"GET", "/items?top=5", "", 200, "[1,2]"},
        {"POST", "/items", R"({"a":1})", 201, "made"},
        {"PATCH", "/items/7", R"({"b":2})", 204, ""},
        {"GET", "/moved", "", 302, ""},  // not followed: the caller decides
    };
    live::HttpClient client({});
    for (const auto& c : cases) {
        live::HttpRequest request{c.method,
                                  server.BaseUrl() + c.target,
                                  {{"X-Trace", "t1"}, {"Content-Type", "application/json"}},
                                  c.body};
        const auto response = client.Send(request);
        EXPECT_EQ(response.status, c.status) << c.method << c.target << response.error;
        EXPECT_EQ(response.body, c.answer) << c.method << c.target;
        const auto seen = server.Requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.Header("x-trace"), "t1");
    }
    EXPECT_EQ(client.Send(Get(server.BaseUrl() + "/items")).Header("x-answer"), "yes");
    EXPECT_EQ(client.Send(Get(server.BaseUrl() + "/moved")).Header("LOCATION"), "/elsewhere");
    EXPECT_EQ(server.Requests("GET", "/elsewhere").size(), 0u);
}

TEST(HttpClient, PlainHttpOnlyToThisComputer) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {{"localhost", true},
                          {"LocalHost", true},
                          {"127.0.0.1", true},
                          {"127.9.8.7", true},
                          {"::1", true},
                          {"[::1]", true},
                          {"128.0.0.1", false},
                          {"0.0.0.0", false},
                          {"192.0.2.1", false},
                          {"::2", false},
                          {"example.com", false},
                          {"localhost.example.com", false},
                          {"127.0.0.1.nip.io", false},
                          {"", false}};
    for (const auto& c : cases) EXPECT_EQ(live::HttpClient::IsLoopbackHost(c.host), c.loopback) << c.host;

    // A documentation-only address that would hang until the connect timeout if it were tried.
    live::HttpClientSettings settings;
    settings.connectTimeout = 30s;
    live::HttpClient client(settings);
    for (const char* url : {"http://192.0.2.1/ews", "http://example.com:80/", "ftp://127.0.0.1/",
                            "file:///etc/passwd", "not an address"}) {
        const auto started = std::chrono::steady_clock::now();
        const auto response = client.Send(Get(url));
        EXPECT_EQ(response.status, 0) << url;
        EXPECT_FALSE(response.error.empty()) << url;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << url;
    }
    EXPECT_EQ(client.Send(Get("http://192.0.2.1/ews")).error,
              "Plain http is used only with this computer; 192.0.2.1 needs an https address.");
}

TEST(HttpClient, BasicAuthenticationIsSentAndThePasswordAppearsInNoText) {
    FakeHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Script("GET", "/ews", {Answer(200, "ok")});
    const std::string password = "Pa55:w0rd-only-here";
    live::HttpClientSettings settings;
    settings.auth = live::HttpAuth::Basic;
    settings.user = "anna";
    settings.password = password;
    live::HttpClient client(settings);
    EXPECT_EQ(client.Send(Get(server.BaseUrl() + "/ews")).status, 200);
    // "anna:Pa55:w0rd-only-here" in base64
    EXPECT_EQ(server.Requests().at(0).Header("Authorization"), "Basic YW5uYTpQYTU1OncwcmQtb25seS1oZXJl");

    const int closedPort = [] {
        FakeHttpServer gone;
        return gone.Port();
    }();
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closedPort) + "/ews",
                                   "https://127.0.0.1:" + std::to_string(server.Port()) + "/ews"}) {
        const auto response = client.Send(Get(url));
        EXPECT_EQ(response.status, 0) << url;
        EXPECT_NE(response.error.find("127.0.0.1"), std::string::npos) << response.error;
        EXPECT_EQ(response.error.find("Pa55"), std::string::npos) << response.error;
    }
}

TEST(HttpClient, HeaderWithALineBreakIsNotSent) {
    FakeHttpServer server;
    server.Script("GET", "/", {Answer(200, "ok")});
    live::HttpClient client({});
    const auto response = client.Send(Get(server.BaseUrl() + "/", {{"X-Name", "a\r\nX-Injected: 1"}}));
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
