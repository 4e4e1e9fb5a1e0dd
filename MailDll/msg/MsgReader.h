// Reads a message file into a message: its properties (named ones by their names), recipients,
// attachments and attached messages. Nothing in the file is trusted: values are read up to
// fixed bounds, each storage and stream at most once, and storages that are damaged are left out
// rather than failing the whole file (an attachment whose attached message can't be read stays
// as a by-value attachment).
#pragma once

#include <string>

#include "MailDll/cfb/CompoundFileReader.h"
#include "MailDll/message/MailMessage.h"

namespace msg {

// False with the error text when the file is no message file at all.
bool ReadMsgFile(const std::wstring& path, mail::MailMessage& message, std::wstring& errorText);
bool ReadMsg(const cfb::CompoundFileReader& file, mail::MailMessage& message, std::wstring& errorText);

}  // namespace msg
