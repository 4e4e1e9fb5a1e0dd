// The HTTP side of the EWS and Autodiscover requests of one mailbox: XML POSTed through the
// mailbox's request gate, signed with a Bearer token when a token source is given (a fresh
// token asked for once when the server refuses one with 401), ErrorServerBusy answers retried
// after the back-off they ask for, and refusals turned into texts the user can act on. No
// token, password or header value is ever put into a text.
#pragma once

#include <string>

#include "MailDll/live/AccessTokenSource.h"
#include "MailDll/live/HttpTransport.h"
#include "MailDll/live/RequestGate.h"

namespace live::ews {

inline constexpr wchar_t kRefusedText[] = L"The server refused the user name or password.";
inline constexpr wchar_t kSwitchedOffText[] =
    L"Office 365 has switched off Exchange Web Services for this tenant: its archive and public folders "
    L"can't be "
    L"reached.";

class EwsChannel {
public:
    // The token source may be null (the transport then signs requests itself, as on premises).
    EwsChannel(HttpTransport& transport, RequestGate& gate, AccessTokenSource* tokens);

    // POSTs the XML with the extra headers and returns the last answer, whatever its status.
    // DispatchException when the token source has no token.
    HttpResponse Post(const std::string& url, const std::string& xml, const HttpHeaders& extra);

    // Throws DispatchException for an answer that is no answer (the transport's text) and for a
    // refusal: the switch-off text when the service says EWS is off (or, with tokens, for any
    // 403), the refused text for other 401s, a text with the status for other 403s.
    void CheckAnswered(const HttpResponse& response) const;

private:
    HttpResponse SendSigned(HttpRequest& request, const std::string& token);

    HttpTransport& m_transport;
    RequestGate& m_gate;
    AccessTokenSource* m_tokens;
};

}  // namespace live::ews
