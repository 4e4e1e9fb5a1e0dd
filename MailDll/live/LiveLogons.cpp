// The log-ons' back-ends. A back-end is handed out as a pointer that shares ownership of a parts
// record (HTTP client, gates, token sources, back-ends), so the parts live until the last of the
// log-on's back-ends is let go. The Office 365 sign-in asks for Graph's scopes; EWS's token comes
// from the same refresh token, since one token serves one service only.
#include "MailDll/live/LiveLogons.h"

#include <thread>

#include "MailDll/live/EwsBackend.h"
#include "MailDll/live/GraphBackend.h"
#include "MailDll/live/HttpClient.h"
#include "MailDll/live/OAuthTokenSource.h"
#include "MailDll/live/RequestGate.h"
#include "platform/Dispatch.h"

namespace live {

namespace {

using platform::DispatchException;

// How often a waiting sign-in looks whether it was cancelled.
constexpr std::chrono::milliseconds kCancelCheck{100};

// "scheme://host[:port]" of an address.
std::string Origin(const std::string& url) {
    const auto hostAt = url.find("://");
    if (hostAt == std::string::npos) return url;
    return url.substr(0, url.find('/', hostAt + 3));
}

struct EwsParts {
    explicit EwsParts(HttpClientSettings settings) : http(std::move(settings)) {}

    HttpClient http;
    RequestGate gate;
    std::unique_ptr<EwsBackend> ews;
};

HttpClientSettings ClientSettings(const std::string& caFile) {
    HttpClientSettings settings;
    settings.caFile = caFile;
    return settings;
}

OAuthSettings SignInSettings(const CloudSettings& settings, std::string scopes) {
    OAuthSettings oauth;
    oauth.authority = settings.authority;
    oauth.tenant = settings.tenant;
    oauth.clientId = settings.clientId;
    oauth.scopes = std::move(scopes);
    return oauth;
}

struct CloudParts {
    CloudParts(const std::string& user, const CloudSettings& settings, TokenStore tokenStore)
        : http(ClientSettings(settings.caFile)),
          graphAuth(SignInSettings(settings, "offline_access " + Origin(settings.graphUrl) +
                                                 "/Mail.ReadWrite " + Origin(settings.graphUrl) +
                                                 "/User.Read")),
          graphFlow(http, graphAuth),
          ewsFlow(http, SignInSettings(
                            settings, "offline_access " + Origin(settings.ewsUrl) + "/EWS.AccessAsUser.All")),
          store(std::move(tokenStore)),
          graphTokens(graphFlow, store, "office365:" + user),
          ewsTokens(ewsFlow, store, "office365-ews:" + user) {}

    HttpClient http;
    OAuthSettings graphAuth;
    RequestGate graphGate;
    RequestGate ewsGate;
    OAuthDeviceFlow graphFlow;
    OAuthDeviceFlow ewsFlow;
    TokenStore store;
    OAuthTokenSource graphTokens;
    OAuthTokenSource ewsTokens;
    std::unique_ptr<GraphBackend> graph;
    std::unique_ptr<EwsBackend> ews;
};

// True when the source has a token now: a saved one, or one renewed from a saved refresh token.
bool HasToken(OAuthTokenSource& tokens) {
    try {
        tokens.AccessToken();
        return true;
    } catch (const DispatchException&) {
        return false;
    }
}

}  // namespace

std::string EwsUrlOfServer(const std::string& server) {
    if (server.starts_with("https://") || server.starts_with("http://")) return server;
    return "https://" + server + "/EWS/Exchange.asmx";
}

std::shared_ptr<LiveBackend> OpenEwsMailbox(const ServerLogon& logon) {
    HttpClientSettings http;
    http.caFile = logon.caFile;
    if (logon.user.empty()) {
        http.auth = HttpAuth::Negotiate;
    } else {
        http.auth = HttpAuth::Password;
        http.user = logon.user;
        http.password = logon.password;
    }
    auto parts = std::make_shared<EwsParts>(std::move(http));
    EwsSettings settings;
    settings.ewsUrl = logon.server.empty() ? std::string() : EwsUrlOfServer(logon.server);
    settings.mailboxAddress = logon.mailbox;
    parts->ews = std::make_unique<EwsBackend>(parts->http, parts->gate, nullptr, std::move(settings));
    return {parts, parts->ews.get()};
}

CloudMailbox OpenCloudMailbox(const std::string& user, const CloudSettings& settings, TokenStore& store,
                              const OAuthDeviceFlow::Prompt& prompt, const std::atomic<bool>& cancel) {
    auto parts = std::make_shared<CloudParts>(user, settings, store);
    if (!HasToken(parts->graphTokens)) {
        if (!prompt) throw DispatchException(L"No sign-in is saved for this account; sign in again.");
        // The polls' waits end early when the sign-in is cancelled.
        OAuthDeviceFlow signIn(parts->http, parts->graphAuth, [&cancel](std::chrono::milliseconds wait) {
            const auto end = std::chrono::steady_clock::now() + wait;
            while (!cancel && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, kCancelCheck));
        });
        parts->graphTokens.Save(signIn.SignIn(prompt, cancel));
    }
    CloudMailbox mailbox;
    parts->graph = std::make_unique<GraphBackend>(parts->http, parts->graphTokens, parts->graphGate,
                                                  GraphSettings{settings.graphUrl});
    mailbox.backends.emplace_back(parts, parts->graph.get());
    try {
        if (!HasToken(parts->ewsTokens))
            parts->ewsTokens.Save(parts->ewsFlow.Refresh(parts->graphTokens.RefreshToken()));
        parts->ews = std::make_unique<EwsBackend>(parts->http, parts->ewsGate, &parts->ewsTokens,
                                                  EwsSettings{settings.ewsUrl, user});
        mailbox.backends.emplace_back(parts, parts->ews.get());
    } catch (const DispatchException& error) {
        mailbox.ewsFailure = error.Text();
    }
    return mailbox;
}

}  // namespace live
