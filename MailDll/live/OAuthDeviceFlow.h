// Sign-in by device code (OAuth 2.0 device authorization grant) against an identity service laid
// out as {authority}/{tenant}/oauth2/v2.0/{devicecode,token}: the user is shown a code and an
// address to enter it at on any device, while this side polls the token endpoint until the sign-in
// is done, declined, expired or cancelled; later access tokens come from the refresh token.
// Failures throw platform::DispatchException with a plain text that never holds a token or a code.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "MailDll/live/HttpTransport.h"
#include "MailDll/live/RequestGate.h"
#include "MailDll/live/TokenSet.h"

namespace live {

struct OAuthSettings {
    std::string authority = "https://login.microsoftonline.com";
    std::string tenant = "organizations";
    std::string clientId;  // the application id registered with the service; no default
    std::string scopes;    // space-separated; "offline_access" among them for a refresh token
};

// What the user is told: the code to enter, where, and for how long it is good.
struct DeviceCodePrompt {
    std::string userCode;
    std::string verificationUri;
    std::chrono::seconds expiresIn{0};
    std::string message;  // the service's own instruction text (may be empty)
};

struct DeviceCode {
    DeviceCodePrompt prompt;
    std::string deviceCode;  // secret: sent back to the token endpoint only
    std::chrono::seconds interval{5};
};

class OAuthDeviceFlow {
public:
    using Prompt = std::function<void(const DeviceCodePrompt&)>;

    // The sleeper defaults to sleeping on the calling thread; tests record the waits instead.
    OAuthDeviceFlow(HttpTransport& transport, OAuthSettings settings, Sleeper sleeper = {});

    // Asks the service for a device code.
    DeviceCode Start();
    // Polls until the user has signed in (the tokens), or throws: declined, expired, cancelled
    // (`cancel` is read before every wait and poll), or any other refusal.
    TokenSet Poll(const DeviceCode& code, const std::atomic<bool>& cancel);
    // Start, the prompt, then Poll.
    TokenSet SignIn(const Prompt& prompt, const std::atomic<bool>& cancel);
    // New tokens from a refresh token; the old refresh token is kept when the service sends none.
    TokenSet Refresh(const std::string& refreshToken);

private:
    HttpResponse PostForm(const std::string& endpoint, const std::string& form);
    void RequireClientId() const;

    HttpTransport& m_transport;
    OAuthSettings m_settings;
    Sleeper m_sleeper;
};

}  // namespace live
