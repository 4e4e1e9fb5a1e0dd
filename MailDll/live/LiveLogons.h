// The back-ends of the log-ons by server: a mailbox on an Exchange server reached over EWS with
// the user's own Kerberos tickets, a hosted mailbox over EWS with its address and password, and
// an Office 365 mailbox after a device-code sign-in, with Graph for the mailbox and EWS (with a
// token of its own) for the archive and the public folders. Each back-end owns the HTTP client,
// request gate and token source it sends through. Failures throw platform::DispatchException with
// a plain text that holds no password or token.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MailDll/live/LiveBackend.h"
#include "MailDll/live/OAuthDeviceFlow.h"
#include "MailDll/live/TokenStore.h"

namespace live {

// The EWS address of a server: a host name becomes https://<name>/EWS/Exchange.asmx, an address
// that starts with http:// or https:// is taken as it is.
std::string EwsUrlOfServer(const std::string& server);

struct ServerLogon {
    std::string mailbox;   // the mailbox's SMTP address (its display name, Autodiscover, routing)
    std::string user;      // the log-on name; empty: the user's own Kerberos tickets (Negotiate)
    std::string password;  // with a user: sent as NTLM or, over TLS, Basic, as the server asks
    std::string server;    // empty: the EWS address is found with Autodiscover from the mailbox
    std::string caFile;    // trusted besides the system's authorities; may be empty
};

// The mailbox's back-end; nothing is sent before its first call unless Autodiscover is needed.
std::shared_ptr<LiveBackend> OpenEwsMailbox(const ServerLogon& logon);

struct CloudSettings {
    std::string clientId;  // the application id registered with the sign-in service
    std::string tenant = "organizations";
    std::string authority = "https://login.microsoftonline.com";
    std::string graphUrl = "https://graph.microsoft.com/v1.0";
    std::string ewsUrl = "https://outlook.office365.com/EWS/Exchange.asmx";
    std::string caFile;
};

struct CloudMailbox {
    // Graph (the mailbox) first, then EWS (its archive and public folders) when it can be reached.
    std::vector<std::shared_ptr<LiveBackend>> backends;
    // Why EWS can't be reached (its token was refused); empty when it can.
    std::wstring ewsFailure;
};

// Signs `user` in: with the tokens saved by an earlier sign-in while they can be renewed, else by
// device code, shown through `prompt` (none: a saved sign-in is required) and polled until done,
// refused, expired or `cancel`. The tokens are saved in the store under the user's name.
CloudMailbox OpenCloudMailbox(const std::string& user, const CloudSettings& settings, TokenStore& store,
                              const OAuthDeviceFlow::Prompt& prompt, const std::atomic<bool>& cancel);

}  // namespace live
