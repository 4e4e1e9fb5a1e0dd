// Secrets of the live mailbox accounts in the user's keyring: the desktop's Secret Service,
// reached over the session bus through libsecret. Each secret is filed under the settings folder
// it belongs to and the account's key, so that two settings folders never share one. The keyring
// is used only when the session names its bus: nothing is started to reach one.
#pragma once

#include <optional>
#include <string>

namespace live {

class KeyringSecrets {
public:
    explicit KeyringSecrets(std::string settingsFolder);

    // True when the session names its bus (DBUS_SESSION_BUS_ADDRESS); whether a keyring answers
    // there is known only when one is asked.
    static bool Reachable();

    // The account's secret; none when the keyring has none or can't be asked.
    std::optional<std::string> Lookup(const std::string& account) const;
    // Files the secret in the default keyring; false when the keyring can't be reached or
    // refuses it (a locked keyring whose unlock was dismissed, say).
    bool Store(const std::string& account, const std::string& secret) const;
    // Removes the account's secret; true when one was removed.
    bool Clear(const std::string& account) const;

private:
    std::string m_settingsFolder;
};

}  // namespace live
