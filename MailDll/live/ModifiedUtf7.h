// IMAP mailbox names in modified UTF-7: printable ASCII stands for itself ("&" as "&-"), every
// other run of characters is UTF-16 in base64 (with "," for "/") between "&" and "-".
#pragma once

#include <optional>
#include <string>

namespace live {

// The name as the server is to be sent it (ASCII only).
std::string EncodeMailboxName(const std::wstring& name);
// The name a server sent; none when it is not valid modified UTF-7 (a byte outside printable
// ASCII, a shift without its "-", a bad base64 digit, left-over bits, a lone surrogate or NUL).
std::optional<std::wstring> DecodeMailboxName(const std::string& encoded);

}  // namespace live
