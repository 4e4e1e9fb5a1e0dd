// Reads the accounts file with nlohmann-json. Every field is checked for its type and range; one
// bad entry makes the whole file count as broken, so no half-read account is ever used.
#include "MailDll/live/AccountList.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/ConfigPaths.h"

namespace live {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxFileSize = 1 << 20;

std::string Text(const Json& entry, const char* key, const std::string& fallback) {
    if (!entry.contains(key) || entry[key].is_null()) return fallback;
    if (!entry[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return entry[key].get<std::string>();
}

Account ReadAccount(const Json& entry) {
    if (!entry.is_object()) throw std::runtime_error("an account is not an object");
    Account account;
    account.name = Text(entry, "name", "");
    if (account.name.empty()) throw std::runtime_error("an account has no name");
    account.kind = Text(entry, "kind", "imap");
    account.server = Text(entry, "server", "");
    account.security = Text(entry, "security", "tls");
    if (account.security != "tls" && account.security != "starttls" && account.security != "none")
        throw std::runtime_error("the security of \"" + account.name + "\" is not tls, starttls or none");
    account.user = Text(entry, "user", "");
    account.caFile = Text(entry, "caFile", "");
    account.port = account.security == "tls" ? 993 : 143;
    if (entry.contains("port")) {
        const Json& port = entry["port"];
        if (!port.is_number_integer() || port.get<long long>() < 1 || port.get<long long>() > 65535)
            throw std::runtime_error("the port of \"" + account.name + "\" is not a number from 1 to 65535");
        account.port = port.get<int>();
    }
    if (entry.contains("default")) {
        if (!entry["default"].is_boolean()) throw std::runtime_error("\"default\" is not true or false");
        account.isDefault = entry["default"].get<bool>();
    }
    return account;
}

}  // namespace

std::string AccountsFilePath() {
    return platform::Utf8FromWide(platform::JoinPath(configpaths::SettingsFolder(), L"accounts.json"));
}

AccountList ReadAccountsFile(const std::string& path) {
    AccountList list;
    std::ifstream file(path, std::ios::binary);
    if (!file) return list;
    std::string text(kMaxFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    try {
        if (text.size() > kMaxFileSize) throw std::runtime_error("the file is too large");
        const Json root = Json::parse(text);
        if (!root.is_object() || !root.contains("accounts") || !root["accounts"].is_array())
            throw std::runtime_error("it has no list \"accounts\"");
        for (const Json& entry : root["accounts"]) list.accounts.push_back(ReadAccount(entry));
    } catch (const std::exception& error) {
        list.accounts.clear();
        list.error = "The account list \"" + path + "\" can't be read: " + error.what() + ".";
    }
    return list;
}

AccountList ReadAccounts() { return ReadAccountsFile(AccountsFilePath()); }

}  // namespace live
