// The device authorization grant's two endpoints, spoken as form posts with JSON answers. The
// service's numbers (intervals, lifetimes) are bounded so a broken answer can't make the poll loop
// spin or sleep for days. Error texts take the service's error code or the first line of its
// description, never a field that holds a token or the device code.
#include "MailDll/live/OAuthDeviceFlow.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live {

namespace {

using Json = nlohmann::json;
using std::chrono::seconds;

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr seconds kSlowDownStep{5};
constexpr std::size_t kMaxDescription = 300;

[[noreturn]] void Fail(const std::string& text) {
    throw platform::DispatchException(platform::WideFromUtf8(text));
}

std::string FormEncoded(const std::string& value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Form(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) form += '&';
        form += std::string(name) + "=" + FormEncoded(value);
    }
    return form;
}

// The answer's JSON object; throws when there is no answer or it is not JSON.
Json AnswerJson(const HttpResponse& response) {
    if (response.status == 0) Fail("The sign-in service could not be reached: " + response.error);
    Json json = Json::parse(response.body, nullptr, false);
    if (!json.is_object())
        Fail("The sign-in service gave an answer that could not be read (HTTP " +
             std::to_string(response.status) + ").");
    return json;
}

std::string Text(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A number of seconds, sent as a number or (by older services) as a text, kept within bounds.
seconds Seconds(const Json& json, const char* key, seconds fallback, seconds low, seconds high) {
    const auto found = json.find(key);
    long long value = fallback.count();
    if (found != json.end() && found->is_number_integer()) {
        value = found->get<long long>();
    } else if (found != json.end() && found->is_string()) {
        const std::string text = found->get<std::string>();
        if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), ::isdigit))
            value = std::stoll(text);
    }
    return std::clamp(seconds(value), low, high);
}

// The service's reason in one line: the first line of its description, else its error code.
std::string Reason(const Json& json) {
    std::string text = Text(json, "error_description");
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.empty()) text = Text(json, "error");
    if (text.empty()) text = "no reason given";
    if (text.size() > kMaxDescription) text = text.substr(0, kMaxDescription) + "...";
    return text;
}

TokenSet Tokens(const Json& json, const std::string& oldRefresh) {
    TokenSet tokens;
    tokens.access = Text(json, "access_token");
    if (tokens.access.empty()) Fail("The sign-in service gave no access token.");
    tokens.refresh = Text(json, "refresh_token");
    if (tokens.refresh.empty()) tokens.refresh = oldRefresh;
    tokens.expiresAt = std::chrono::system_clock::now() +
                       Seconds(json, "expires_in", seconds(3600), seconds(0), seconds(366 * 24 * 3600));
    return tokens;
}

void FailForPollError(const std::string& error, const Json& json) {
    if (error == "expired_token") Fail("The sign-in code has expired; start the sign-in again.");
    if (error == "access_denied" || error == "authorization_declined") Fail("The sign-in was declined.");
    Fail("The sign-in failed: " + Reason(json));
}

}  // namespace

OAuthDeviceFlow::OAuthDeviceFlow(HttpTransport& transport, OAuthSettings settings, Sleeper sleeper)
    : m_transport(transport), m_settings(std::move(settings)), m_sleeper(std::move(sleeper)) {
    if (!m_sleeper) m_sleeper = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    while (!m_settings.authority.empty() && m_settings.authority.back() == '/')
        m_settings.authority.pop_back();
}

void OAuthDeviceFlow::RequireClientId() const {
    if (m_settings.clientId.empty()) Fail("No application id is set for Office 365 sign-in.");
}

HttpResponse OAuthDeviceFlow::PostForm(const std::string& endpoint, const std::string& form) {
    HttpRequest request;
    request.method = "POST";
    request.url = m_settings.authority + "/" + FormEncoded(m_settings.tenant) + "/oauth2/v2.0/" + endpoint;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = form;
    return m_transport.Send(request);
}

DeviceCode OAuthDeviceFlow::Start() {
    RequireClientId();
    const auto response =
        PostForm("devicecode", Form({{"client_id", m_settings.clientId}, {"scope", m_settings.scopes}}));
    const Json json = AnswerJson(response);
    DeviceCode code;
    code.deviceCode = Text(json, "device_code");
    code.prompt.userCode = Text(json, "user_code");
    code.prompt.verificationUri = Text(json, "verification_uri");
    if (response.status != 200 || code.deviceCode.empty() || code.prompt.userCode.empty() ||
        code.prompt.verificationUri.empty())
        Fail("The sign-in could not be started: " + Reason(json));
    code.prompt.expiresIn = Seconds(json, "expires_in", seconds(900), seconds(1), seconds(24 * 3600));
    code.prompt.message = Text(json, "message");
    code.interval = Seconds(json, "interval", seconds(5), seconds(1), seconds(60));
    return code;
}

TokenSet OAuthDeviceFlow::Poll(const DeviceCode& code, const std::atomic<bool>& cancel) {
    RequireClientId();
    const std::string form = Form(
        {{"grant_type", kDeviceGrant}, {"client_id", m_settings.clientId}, {"device_code", code.deviceCode}});
    seconds interval = code.interval;
    seconds waited{0};
    for (;;) {
        if (cancel) Fail("The sign-in was cancelled.");
        if (waited >= code.prompt.expiresIn) Fail("The sign-in code has expired; start the sign-in again.");
        m_sleeper(interval);
        waited += interval;
        if (cancel) Fail("The sign-in was cancelled.");

        const auto response = PostForm("token", form);
        const Json json = AnswerJson(response);
        if (response.status == 200) return Tokens(json, {});
        const std::string error = Text(json, "error");
        if (error == "authorization_pending") continue;
        if (error == "slow_down") {
            interval = std::min(interval + kSlowDownStep, seconds(120));
            continue;
        }
        FailForPollError(error, json);
    }
}

TokenSet OAuthDeviceFlow::SignIn(const Prompt& prompt, const std::atomic<bool>& cancel) {
    const DeviceCode code = Start();
    if (prompt) prompt(code.prompt);
    return Poll(code, cancel);
}

TokenSet OAuthDeviceFlow::Refresh(const std::string& refreshToken) {
    RequireClientId();
    if (refreshToken.empty()) Fail("The saved sign-in can't be renewed; sign in again.");
    const auto response = PostForm("token", Form({{"grant_type", "refresh_token"},
                                                  {"client_id", m_settings.clientId},
                                                  {"refresh_token", refreshToken},
                                                  {"scope", m_settings.scopes}}));
    const Json json = AnswerJson(response);
    if (response.status == 200) return Tokens(json, refreshToken);
    if (Text(json, "error") == "invalid_grant")
        Fail("The saved sign-in is no longer accepted; sign in again.");
    Fail("The sign-in could not be renewed: " + Reason(json));
}

}  // namespace live
