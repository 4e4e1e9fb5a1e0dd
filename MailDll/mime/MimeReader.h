// Reads an Internet message (RFC 5322 with MIME) into a message: the sender and recipients, the
// subject, date and message id, the original header as the transport header, the first text
// and HTML bodies that are no attachments, every other part as an attachment (its name, type,
// content id and bytes), and attached messages as messages of their own.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace mime {

bool ReadMimeFile(const std::wstring& path, mail::MailMessage& message, std::wstring& errorText);
bool ReadMime(const std::string& text, mail::MailMessage& message, std::wstring& errorText);

}  // namespace mime
