// One HTTP exchange as the live back-ends see it, behind an interface so that the back-ends can be
// tested against scripted answers. The real transport (HttpClient) verifies TLS certificates and
// never writes a secret anywhere; Bearer tokens are added by the back-ends themselves.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace live {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
};

struct HttpResponse {
    int status = 0;  // 0: no answer (the transport's text is in `error`)
    HttpHeaders headers;
    std::string body;
    std::string error;

    // The first header of the name (compared without case), or empty.
    std::string Header(const std::string& name) const;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends the request and waits for the whole answer. Safe to call from several threads at once.
    virtual HttpResponse Send(const HttpRequest& request) = 0;
};

}  // namespace live
