// Writes a message as a message file: Unicode (text values as UTF-16) or ANSI (text values as
// 8-bit text in each message's own code page, which it names, and the store support mask saying
// so).
#pragma once

#include <string>

#include "MailDll/cfb/CompoundFileWriter.h"
#include "MailDll/message/MailMessage.h"

namespace msg {

enum class TextEncoding { Unicode, Ansi };

// The message as a compound file, ready to be written. It refers to the message's values, so the
// message must stay as it is until the file has been written.
cfb::CompoundFileWriter BuildMsg(const mail::MailMessage& message, TextEncoding encoding);
// Writes a new file at the path; false with the error text when it can't be made.
bool WriteMsgFile(const mail::MailMessage& message, TextEncoding encoding, const std::wstring& path,
                  std::wstring& errorText);

}  // namespace msg
