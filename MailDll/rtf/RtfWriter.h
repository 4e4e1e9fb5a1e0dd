// Writes a message as an RTF document: the header block of the item's facts (bold labels, then
// the values) in front of the body. The body is the message's own RTF body where it decompresses
// with a matching check value and is RTF (its formatting and, for one made from HTML, its
// encapsulated HTML kept), else the text body, else the text of the HTML body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MailDll/message/MailMessage.h"

namespace rtf {

// The RTF document; false with the error text when it can't be made.
bool WriteRtf(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes a new file at the path; false with the error text when it can't be made or written.
bool WriteRtfFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

// The message's RTF body decompressed; none when it has none, it does not decompress whole or
// what it holds is no RTF document.
std::optional<std::vector<std::uint8_t>> DecompressedRtfBody(const mail::PropertyBag& properties);

}  // namespace rtf
