// The token store's JSON form of a token set. The expiry is kept in whole seconds since 1970.
#include "MailDll/live/TokenSet.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace live {

std::string TokenSetToJson(const TokenSet& tokens) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(tokens.expiresAt.time_since_epoch());
    const nlohmann::json json = {
        {"access", tokens.access}, {"refresh", tokens.refresh}, {"expiresAt", seconds.count()}};
    return json.dump();
}

std::optional<TokenSet> TokenSetFromJson(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto access = json.find("access");
    const auto refresh = json.find("refresh");
    const auto expiresAt = json.find("expiresAt");
    if (access == json.end() || !access->is_string() || access->get_ref<const std::string&>().empty())
        return std::nullopt;
    TokenSet tokens;
    tokens.access = access->get<std::string>();
    if (refresh != json.end() && refresh->is_string()) tokens.refresh = refresh->get<std::string>();
    // A missing or unreadable expiry counts as expired, so the token is refreshed before use.
    if (expiresAt != json.end() && expiresAt->is_number_integer()) {
        const auto seconds =
            std::clamp<std::int64_t>(expiresAt->get<std::int64_t>(), 0, std::int64_t{1} << 40);
        tokens.expiresAt = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
    return tokens;
}

}  // namespace live
