// The requests of one Office 365 mailbox as the Graph back-end sends them: each through the
// mailbox's request gate, signed with the current Bearer token, and sent once more with a fresh
// token when the server refuses the first one. Error answers become a plain text from the
// server's error body ({"error": {"code", "message"}}); no text ever holds a token.
#pragma once

#include <string>

#include "MailDll/live/AccessTokenSource.h"
#include "MailDll/live/HttpTransport.h"
#include "MailDll/live/RequestGate.h"

namespace live {

class GraphClient {
public:
    // Keeps references: the transport, the token source and the gate outlive the client.
    GraphClient(HttpTransport& transport, AccessTokenSource& tokens, RequestGate& gate);

    // Sends the signed request and returns the server's answer, whatever its status.
    // platform::DispatchException when no answer came, when the server refused the fresh token too
    // ("Office 365 refused the sign-in: ..."), or when the token source has no token.
    HttpResponse Exchange(HttpRequest request);
    // Exchange, then DispatchException with the server's text unless the answer is a success.
    HttpResponse Expect(HttpRequest request);
    // Sends through the gate without a token (upload URLs carry their own authority); the same
    // failures as Expect.
    HttpResponse ExpectUnsigned(const HttpRequest& request);

    // The code of an error body ("ErrorFolderExists"), or empty.
    static std::string ErrorCode(const HttpResponse& response);
    // The text of a failed answer: the error body's message, else its status.
    static std::wstring FailureText(const HttpResponse& response);
    [[noreturn]] static void Fail(const HttpResponse& response);

private:
    HttpResponse Signed(HttpRequest request, const std::string& token);

    HttpTransport& m_transport;
    AccessTokenSource& m_tokens;
    RequestGate& m_gate;
};

}  // namespace live
