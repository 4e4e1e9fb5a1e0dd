// Writes a message as an HTML document in UTF-8: its subject as the title, the header block of
// the item's facts as a table, then the body. The body is the message's HTML body converted from
// its character set (its own charset declarations dropped, the header block put at the start of
// its <body>), else the HTML its RTF body encapsulates, else the text of the RTF body, else the
// text body, as escaped preformatted text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MailDll/message/ItemHeader.h"
#include "MailDll/message/MailMessage.h"

namespace html {

// The HTML document; false with the error text when it can't be made.
bool WriteHtml(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes a new file at the path; false with the error text when it can't be made or written.
bool WriteHtmlFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

// The header fields as an HTML table followed by a rule, values escaped and their line breaks
// as <br>; empty when there are no fields.
std::string HeaderBlockHtml(const std::vector<mail::HeaderField>& fields);
// The message's HTML body in UTF-8; none when it has none.
std::optional<std::string> HtmlBodyUtf8(const mail::PropertyBag& properties);
// Text with "&", "<", ">" and quotes as character references, in UTF-8.
std::string EscapeHtml(std::wstring_view text);

}  // namespace html
