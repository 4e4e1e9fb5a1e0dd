// Writes the bytes of a saved document (RTF, HTML, calendar, card) as a new file: the caller names
// a path that must not exist yet (it writes to a temporary path and renames it over the target).
#pragma once

#include <string>
#include <string_view>

namespace mail {

// False with the error text when the file can't be made or written; a half-written file is
// removed.
bool WriteNewFile(const std::wstring& path, std::string_view bytes, std::wstring& errorText);

}  // namespace mail
