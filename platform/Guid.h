// GUIDs and their registry-form texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using GuidBytes = std::array<std::uint8_t, 16>;

// A new random GUID.
GuidBytes NewGuid();

// Registry form with braces, upper-case hexadecimal, 38 characters:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. The bytes are read in the GUID structure's order
// (first 4 bytes, then two 2-byte groups, little-endian; the last 8 bytes as they stand).
std::wstring GuidText(const GuidBytes& guid);

// The bytes of a registry-form text (braces optional, any case); false for any other text.
bool GuidFromText(std::wstring_view text, GuidBytes& guid);

// GuidText(NewGuid()).
std::wstring NewGuidText();

}  // namespace platform
