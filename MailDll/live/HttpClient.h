// The real HTTP transport of the live back-ends, over libcurl: TLS certificates always verified
// (against the system's trust store, plus a CA file when one is set), plain http only to this
// computer, redirects handed back to the caller, and error texts that name the host and curl's
// reason but never a header, a body or a secret.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "MailDll/live/HttpTransport.h"

namespace live {

enum class HttpAuth {
    None,
    Basic,
    Ntlm,
    Password,   // NTLM or Basic, whichever the server asks for (one request more to learn it)
    Negotiate,  // Kerberos/SPNEGO through GSS-API with the user's own tickets; user and password unused
};

struct HttpClientSettings {
    std::string caFile;  // a PEM file trusted besides the system's store; empty: the system's only
    HttpAuth auth = HttpAuth::None;
    std::string user;
    std::string password;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds totalTimeout = std::chrono::seconds(300);  // the whole exchange
    std::string userAgent;                                               // empty: none sent
};

class HttpClient : public HttpTransport {
public:
    explicit HttpClient(HttpClientSettings settings);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The answer, or status 0 with a plain text in `error` when there is none (refused address,
    // no connection, certificate not verified, timeout). Never throws for a failed exchange.
    HttpResponse Send(const HttpRequest& request) override;
    // The same with its own limit for the whole exchange (a large upload or download).
    HttpResponse Send(const HttpRequest& request, std::chrono::milliseconds totalTimeout);

    // True for "localhost", 127.0.0.0/8 and ::1 (bracketed or not): the hosts plain http may go to.
    static bool IsLoopbackHost(const std::string& host);

private:
    void* TakeHandle();
    void GiveBack(void* handle);

    HttpClientSettings m_settings;
    std::mutex m_lock;
    std::vector<void*> m_idle;  // easy handles between calls, keeping their connections open
};

}  // namespace live
