// Secrets (passwords and sign-in tokens) of the live mailbox accounts by account key. They go to
// the user's keyring when the session has one; otherwise, or when the keyring refuses, to
// "secrets.json" in the per-user settings folder: the folder mode 0700, the file 0600, written
// whole to a new file and renamed over the old one, so it is never seen half written.
#pragma once

#include <optional>
#include <string>

#include "MailDll/live/KeyringSecrets.h"

namespace live {

class TokenStore {
public:
    // The store in the settings folder, or in another folder (tests).
    TokenStore();
    explicit TokenStore(std::string folder);

    // The secret of the account, from the keyring, else the file; none when neither has one.
    std::optional<std::string> Get(const std::string& account) const;
    // Sets the account's secret: in the keyring, and then no copy is left in the file; else in the
    // file. std::runtime_error (without the secret) when neither takes it.
    void Put(const std::string& account, const std::string& secret);
    // Drops the account's secret from the keyring and the file; false when neither had one.
    bool Remove(const std::string& account);

    std::string FilePath() const;

private:
    bool RemoveFromFile(const std::string& account);

    std::string m_folder;
    KeyringSecrets m_keyring;
};

}  // namespace live
