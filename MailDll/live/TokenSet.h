// The tokens of one signed-in account (access token, refresh token and when the access token
// expires) and their form in the token store: a small JSON object.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace live {

struct TokenSet {
    std::string access;
    std::string refresh;  // empty when the server gave none
    std::chrono::system_clock::time_point expiresAt;
};

// {"access": ..., "refresh": ..., "expiresAt": seconds since 1970 (UTC)}
std::string TokenSetToJson(const TokenSet& tokens);
// None when the text is not such an object or has no access token.
std::optional<TokenSet> TokenSetFromJson(const std::string& text);

}  // namespace live
