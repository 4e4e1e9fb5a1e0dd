// Writes a message as an Internet message (RFC 5322 with MIME): the sender, the recipients by
// their kind, the subject, date and message ids in the header; the text and HTML bodies (as
// alternatives when both are there); and the attachments as parts of their own, each named with
// RFC 2231 parameters where the name needs them. An attached message is written as a message
// part of its own.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace mime {

// The Internet message; false with the error text when it can't be made.
bool WriteMime(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes a new file at the path; false with the error text when it can't be made.
bool WriteMimeFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);
// Writes the message as a web archive for display: the same header, and as its body the HTML
// body (or the text body as preformatted HTML) with the attachments it shows inline (those with
// a content id) as related parts.
bool WriteMhtFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

}  // namespace mime
