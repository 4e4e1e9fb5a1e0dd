// Signing, the one retry after a refused token, and the texts of failed Graph answers.
#include "MailDll/live/GraphClient.h"

#include <nlohmann/json.hpp>

#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live {

namespace {

using platform::DispatchException;

constexpr int kUnauthorized = 401;

bool IsSuccess(const HttpResponse& response) { return response.status >= 200 && response.status < 300; }

// The "error" object of an answer's body; null when the body is no such JSON.
nlohmann::json ErrorObject(const HttpResponse& response) {
    const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object()) return nullptr;
    const auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return nullptr;
    return *error;
}

std::string StringField(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto field = object.find(name);
    return field != object.end() && field->is_string() ? field->get<std::string>() : std::string();
}

}  // namespace

GraphClient::GraphClient(HttpTransport& transport, AccessTokenSource& tokens, RequestGate& gate)
    : m_transport(transport), m_tokens(tokens), m_gate(gate) {}

HttpResponse GraphClient::Signed(HttpRequest request, const std::string& token) {
    request.headers.emplace_back("Authorization", "Bearer " + token);
    HttpResponse response = m_gate.Send(m_transport, request);
    if (response.status == 0) throw DispatchException(FailureText(response));
    return response;
}

HttpResponse GraphClient::Exchange(HttpRequest request) {
    const std::string token = m_tokens.AccessToken();
    HttpResponse response = Signed(request, token);
    if (response.status != kUnauthorized) return response;
    response = Signed(std::move(request), m_tokens.Refresh(token));
    if (response.status != kUnauthorized) return response;
    throw DispatchException(L"Office 365 refused the sign-in: " + FailureText(response));
}

HttpResponse GraphClient::Expect(HttpRequest request) {
    HttpResponse response = Exchange(std::move(request));
    if (!IsSuccess(response)) Fail(response);
    return response;
}

HttpResponse GraphClient::ExpectUnsigned(const HttpRequest& request) {
    HttpResponse response = m_gate.Send(m_transport, request);
    if (!IsSuccess(response)) Fail(response);
    return response;
}

std::string GraphClient::ErrorCode(const HttpResponse& response) {
    return StringField(ErrorObject(response), "code");
}

std::wstring GraphClient::FailureText(const HttpResponse& response) {
    if (response.status == 0) {
        return response.error.empty() ? L"Office 365 could not be reached."
                                      : platform::WideFromUtf8(response.error);
    }
    const std::string message = StringField(ErrorObject(response), "message");
    if (!message.empty()) return platform::WideFromUtf8(message);
    if (response.status == 429 || response.status == 503)
        return L"Office 365 is too busy to answer (HTTP " + std::to_wstring(response.status) +
               L"); try again later.";
    return L"Office 365 answered with HTTP status " + std::to_wstring(response.status) + L".";
}

void GraphClient::Fail(const HttpResponse& response) { throw DispatchException(FailureText(response)); }

}  // namespace live
