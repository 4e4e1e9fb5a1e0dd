// HTTP exchanges over libcurl easy handles. Each call takes an idle handle of the client (or a new
// one), resets it and sets every option anew, so no setting of one call leaks into the next while
// open connections and TLS sessions are kept. The answer's headers are those of its last status
// line (authentication rounds and interim answers are dropped); its body is capped in size.
#include "MailDll/live/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace live {

namespace {

constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxHeaders = 1000;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string host;  // IPv6 in brackets, as in the address
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    for (auto [part, target] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
        *target = text;
        curl_free(text);
    }
    return parts;
}

// The reason the address may not be used, or none.
std::optional<std::string> AddressRefusal(const std::string& url, std::string& host) {
    const auto parts = SplitUrl(url);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
        return std::string("The address is not a valid http or https address.");
    host = parts->host;
    if (parts->scheme == "http" && !HttpClient::IsLoopbackHost(host))
        return "Plain http is used only with this computer; " + host + " needs an https address.";
    return std::nullopt;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c > 32 && c < 127 && c != ':' && c != '(' && c != ')' && c != ',' && c != ';';
    });
}

// Owns the request's header list for the life of one exchange.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Add(const std::string& line) {
        curl_slist* added = curl_slist_append(list, line.c_str());
        if (!added) return false;
        list = added;
        return true;
    }
};

// The request's headers for curl; false when one can't be sent as given (a line break in it).
bool BuildHeaders(const HttpHeaders& headers, HeaderList& out) {
    for (const auto& [name, value] : headers) {
        if (!IsToken(name) || HasLineBreak(value)) return false;
        // "Name;" is curl's way of sending a header with an empty value.
        if (!out.Add(value.empty() ? name + ";" : name + ": " + value)) return false;
    }
    // A large body is sent at once instead of after a "100 Continue" round.
    return out.Add("Expect:");
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

struct Collector {
    HttpResponse* response;
    bool tooLarge = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    const std::string_view line(data, size * count);
    HttpHeaders& headers = collector->response->headers;
    if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();  // a new answer (after 100 Continue or an authentication round)
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && headers.size() < kMaxHeaders) {
        headers.emplace_back(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    std::string& body = collector->response->body;
    const size_t bytes = size * count;
    if (bytes > kMaxBodyBytes - body.size()) {
        collector->tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    body.append(data, bytes);
    return bytes;
}

void SetMethodAndBody(CURL* handle, const HttpRequest& request) {
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    if (request.method != "POST" || request.body.empty()) {
        // POSTFIELDS below turns the request into a POST; the custom method names it anew.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    }
}

void SetAuthentication(CURL* handle, const HttpClientSettings& settings) {
    switch (settings.auth) {
        case HttpAuth::None:
            break;
        case HttpAuth::Basic:
        case HttpAuth::Ntlm:
        case HttpAuth::Password: {
            const unsigned long methods = settings.auth == HttpAuth::Basic  ? CURLAUTH_BASIC
                                          : settings.auth == HttpAuth::Ntlm ? CURLAUTH_NTLM
                                                                            : CURLAUTH_BASIC | CURLAUTH_NTLM;
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH, methods);
            curl_easy_setopt(handle, CURLOPT_USERNAME, settings.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.password.c_str());
            break;
        }
        case HttpAuth::Negotiate:
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE);
            curl_easy_setopt(handle, CURLOPT_USERPWD, ":");
            break;
    }
}

void SetConnection(CURL* handle, const HttpClientSettings& settings, std::chrono::milliseconds total) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM for timeouts
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // A CA file is read besides the compiled-in certificate folder of the system.
    if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
    // This computer is never reached through a proxy: plain http to it stays on it.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (!settings.userAgent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.userAgent.c_str());
}

std::string FailureText(CURLcode code, const char* buffer, const std::string& host, bool tooLarge) {
    if (tooLarge)
        return "The answer from " + host + " is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MB.";
    const std::string reason = buffer[0] != '\0' ? buffer : curl_easy_strerror(code);
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE)
        return "The server's certificate could not be verified: " + reason + " (" + host + ")";
    return "The request to " + host + " failed: " + reason;
}

HttpResponse Failure(std::string text) {
    HttpResponse response;
    response.error = std::move(text);
    return response;
}

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings) : m_settings(std::move(settings)) { InitCurlOnce(); }

HttpClient::~HttpClient() {
    for (void* handle : m_idle) curl_easy_cleanup(handle);
}

bool HttpClient::IsLoopbackHost(const std::string& host) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    std::string lower(name.size(), '\0');
    std::transform(name.begin(), name.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void* HttpClient::TakeHandle() {
    {
        std::lock_guard guard(m_lock);
        if (!m_idle.empty()) {
            void* handle = m_idle.back();
            m_idle.pop_back();
            curl_easy_reset(handle);
            return handle;
        }
    }
    return curl_easy_init();
}

void HttpClient::GiveBack(void* handle) {
    std::lock_guard guard(m_lock);
    m_idle.push_back(handle);
}

HttpResponse HttpClient::Send(const HttpRequest& request) { return Send(request, m_settings.totalTimeout); }

HttpResponse HttpClient::Send(const HttpRequest& request, std::chrono::milliseconds totalTimeout) {
    std::string host;
    if (auto refusal = AddressRefusal(request.url, host)) return Failure(*refusal);
    if (!IsToken(request.method)) return Failure("The request method is not valid.");
    HeaderList headers;
    if (!BuildHeaders(request.headers, headers))
        return Failure("A request header to " + host + " is not valid.");

    CURL* handle = TakeHandle();
    if (!handle) return Failure("The request to " + host + " could not be prepared.");
    HttpResponse response;
    Collector collector{&response};
    char buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, buffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collector);
    SetConnection(handle, m_settings, totalTimeout);
    SetAuthentication(handle, m_settings);
    SetMethodAndBody(handle, request);

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    if (code == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The handle must not keep pointers into this call's buffers while it waits idle.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    GiveBack(handle);

    if (code != CURLE_OK) return Failure(FailureText(code, buffer, host, collector.tooLarge));
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace live
