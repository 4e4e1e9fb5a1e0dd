// Sending EWS and Autodiscover XML: the Bearer header with its one refresh, the gate with the
// ErrorServerBusy reader, and the texts of answers that are refusals or none at all.
#include "MailDll/live/EwsChannel.h"

#include "MailDll/live/EwsAnswers.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live::ews {

using platform::DispatchException;

EwsChannel::EwsChannel(HttpTransport& transport, RequestGate& gate, AccessTokenSource* tokens)
    : m_transport(transport), m_gate(gate), m_tokens(tokens) {}

HttpResponse EwsChannel::SendSigned(HttpRequest& request, const std::string& token) {
    if (!token.empty()) {
        std::erase_if(request.headers, [](const auto& header) { return header.first == "Authorization"; });
        request.headers.emplace_back("Authorization", "Bearer " + token);
    }
    return m_gate.Send(m_transport, request, ServerBusyWait);
}

HttpResponse EwsChannel::Post(const std::string& url, const std::string& xml, const HttpHeaders& extra) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = extra;
    request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    request.body = xml;
    if (!m_tokens) return SendSigned(request, {});
    const std::string token = m_tokens->AccessToken();
    HttpResponse response = SendSigned(request, token);
    // A token may run out between being handed out and being used; one fresh one is asked for.
    if (response.status == 401 && !SaysEwsSwitchedOff(response))
        response = SendSigned(request, m_tokens->Refresh(token));
    return response;
}

void EwsChannel::CheckAnswered(const HttpResponse& response) const {
    if (response.status == 0) {
        const std::string reason = response.error.empty() ? "no answer" : response.error;
        throw DispatchException(L"The server could not be reached: " + platform::WideFromUtf8(reason));
    }
    if (SaysEwsSwitchedOff(response) || (m_tokens && response.status == 403))
        throw DispatchException(kSwitchedOffText);
    if (response.status == 401) throw DispatchException(kRefusedText);
    if (response.status == 403)
        throw DispatchException(L"The server refused access to the mailbox (HTTP 403).");
}

}  // namespace live::ews
