// The saved live mailbox accounts: "accounts.json" in the per-user settings folder, holding
// {"accounts": [{"name", "kind", "server", "port", "security", "user", "caFile", "default"}]}.
// Only "name" is required; "kind" is "imap" when left out, "security" "tls", and "port" 993 for
// TLS and 143 otherwise. An "ews" account is a mailbox over EWS: "user" is its address and log-on
// name, "server" its server's name or EWS address (none: found with Autodiscover). An "office365"
// account logs on with the sign-in saved for its "user". The file holds no secrets (they are in
// the token store).
#pragma once

#include <string>
#include <vector>

namespace live {

struct Account {
    std::string name;
    std::string kind = "imap";  // "imap", "ews" or "office365"
    std::string server;
    int port = 993;
    std::string security = "tls";  // "tls", "starttls" or "none"
    std::string user;
    std::string caFile;  // trusted besides the system's authorities; may be empty
    bool isDefault = false;
};

struct AccountList {
    std::vector<Account> accounts;
    // Why the file could not be read; empty when it was read or is not there (no accounts).
    std::string error;
};

// The accounts of the file at the path. A broken file gives no accounts and the reason.
AccountList ReadAccountsFile(const std::string& path);
// The accounts of "accounts.json" in the settings folder.
AccountList ReadAccounts();
std::string AccountsFilePath();

}  // namespace live
