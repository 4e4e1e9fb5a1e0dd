// The keyring's entries for account secrets: the schema "org.quintaro.Harrowmere.Secret" with the
// attributes "settings" (the settings folder) and "account". Errors from the keyring are not
// passed on: the caller falls back to its secrets file, and no text that could hold a secret is
// kept.
#include "MailDll/live/KeyringSecrets.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace live {

namespace {

const SecretSchema* AccountSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.quintaro.Harrowmere.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Frees a keyring call's error without reading it.
void Drop(GError* error) {
    if (error != nullptr) g_error_free(error);
}

}  // namespace

KeyringSecrets::KeyringSecrets(std::string settingsFolder) : m_settingsFolder(std::move(settingsFolder)) {}

bool KeyringSecrets::Reachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && *address != '\0';
}

std::optional<std::string> KeyringSecrets::Lookup(const std::string& account) const {
    if (!Reachable()) return std::nullopt;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(AccountSchema(), nullptr, &error, "settings",
                                               m_settingsFolder.c_str(), "account", account.c_str(), nullptr);
    Drop(error);
    if (found == nullptr) return std::nullopt;
    std::string secret(found);
    secret_password_free(found);
    return secret;
}

bool KeyringSecrets::Store(const std::string& account, const std::string& secret) const {
    // The keyring keeps text: a secret with a zero byte or that is not UTF-8 stays in the file.
    if (!Reachable() || secret.find('\0') != std::string::npos ||
        !g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
        return false;
    }
    const std::string label = "Quintaro Harrowmere: " + account;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        AccountSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
        "settings", m_settingsFolder.c_str(), "account", account.c_str(), nullptr);
    Drop(error);
    return stored != FALSE;
}

bool KeyringSecrets::Clear(const std::string& account) const {
    if (!Reachable()) return false;
    GError* error = nullptr;
    const gboolean cleared =
        secret_password_clear_sync(AccountSchema(), nullptr, &error, "settings", m_settingsFolder.c_str(),
                                   "account", account.c_str(), nullptr);
    Drop(error);
    return cleared != FALSE;
}

}  // namespace live
