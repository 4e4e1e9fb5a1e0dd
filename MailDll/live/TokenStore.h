// Secrets (passwords, later tokens) of the live mailbox accounts by account name, kept in
// "secrets.json" in the per-user settings folder: the folder mode 0700, the file 0600, written
// whole to a new file and renamed over the old one, so it is never seen half written.
#pragma once

#include <optional>
#include <string>

namespace live {

class TokenStore {
public:
    // The store in the settings folder, or in another folder (tests).
    TokenStore();
    explicit TokenStore(std::string folder);

    // The secret of the account; none when there is none or the file can't be read.
    std::optional<std::string> Get(const std::string& account) const;
    // Sets the account's secret. std::runtime_error (without the secret) when it can't be written.
    void Put(const std::string& account, const std::string& secret);
    // Drops the account's secret; false when it had none.
    bool Remove(const std::string& account);

    std::string FilePath() const;

private:
    std::string m_folder;
};

}  // namespace live
