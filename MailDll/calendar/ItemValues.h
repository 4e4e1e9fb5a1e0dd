// An item's property values in the forms the calendar files take them: texts as UTF-8 without
// control characters, times as seconds since 1601 (none for the values stores write for "no
// date"), numbers only within their range, binary values only when they are binary, and the
// categories of the item's "Keywords". A value of the wrong type counts as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MailDll/message/PropertyBag.h"

namespace calendar {

// Text with its line breaks as "\n", tabs kept and every other control character (C0, DEL and
// C1) dropped.
std::string CleanText(std::wstring_view text);
// Text for a single line (names, categories): as CleanText, line breaks and tabs as spaces.
std::string CleanLine(std::wstring_view text);
// An address: as CleanText, without white space.
std::string CleanAddress(std::wstring_view text);

std::optional<std::int64_t> Time(const mail::PropertyBag& properties, std::uint16_t id);
std::optional<std::int64_t> NamedTime(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                      std::uint32_t lid);
std::span<const std::uint8_t> NamedBinary(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                          std::uint32_t lid);
std::optional<double> NamedDouble(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                  std::uint32_t lid);
// The value when it lies in [low, high].
std::optional<int> Ranged(std::optional<std::int32_t> value, int low, int high);

// The non-empty values of the multi-valued "Keywords" text property, at most 256.
std::vector<std::string> Categories(const mail::PropertyBag& properties);

// Upper-case hexadecimal of at most the first 512 bytes.
std::string Hex(std::span<const std::uint8_t> bytes);

}  // namespace calendar
