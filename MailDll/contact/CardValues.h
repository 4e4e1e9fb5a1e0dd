// Values of an item in the forms a vCard writes them: dates and timestamps from FILETIMEs,
// telephone numbers as tel: URIs, e-mail addresses as mailto: URIs, web and messaging addresses
// as URIs, binary data as a data: URI, and a stable urn:uuid made from an item's key bytes.
// Every input is taken as it comes from a store: any text, any number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace contact {

// The date of a FILETIME in UTC as YYYYMMDD; empty outside the years 1601 to 4500 (a later
// year is how stores say "no date").
std::string DateText(std::uint64_t fileTime);
// The time of a FILETIME in UTC as YYYYMMDDTHHMMSSZ; empty where DateText is.
std::string TimestampText(std::uint64_t fileTime);
// The midnight nearest to a FILETIME (one past noon goes on to the next day): a date that was
// kept as local midnight turned into UTC lands back on its own day.
std::uint64_t NearestMidnight(std::uint64_t fileTime);

// A number written as a global telephone number ("+" and digits with spaces, dashes, dots and
// brackets between them) as a tel: URI; empty for anything else.
std::string TelUri(std::wstring_view number);
// True for text of the form local@domain without spaces, brackets or separators around it.
bool LooksLikeAddress(std::wstring_view text);
// The mailto: URI of an address, with the characters a URI can't hold percent-encoded.
std::string MailtoUri(std::wstring_view address);
// A web address as a URI: http:// in front when it names no scheme, spaces and other characters
// a URI can't hold percent-encoded; empty when it is blank.
std::string WebUri(std::wstring_view text);
// A messaging address as a URI: as it stands when it names a scheme, as sip: when it is an
// address of the form local@domain; empty otherwise.
std::string MessagingUri(std::wstring_view text);
// A data: URI holding the bytes in base64.
std::string DataUri(std::string_view mediaType, std::span<const std::uint8_t> bytes);
// A name-based urn:uuid of the bytes: the same bytes always give the same one.
std::string UuidUrn(std::span<const std::uint8_t> key);

}  // namespace contact
