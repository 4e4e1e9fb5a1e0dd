// What an IMAP mailbox keeps of a message besides its bytes: which item classes it takes, the
// flags made from the read, flag and reply states, and the internal date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"

namespace live {

// True for the classes of mail-like items: IPM.Note and IPM.Note.*, IPM.Post,
// IPM.Schedule.Meeting.* and REPORT.IPM.Note.* (compared without regard to case).
bool IsMailClass(const std::wstring& messageClass);
// The APPEND flags: \Seen when read, \Flagged for flag status 2, \Answered when the last verb
// was a reply (102, 103) or the answered status bit is set.
std::vector<std::string> AppendFlags(const mail::MailMessage& message);
// The internal date text ("05-Jan-2024 13:07:09 +0000") of the delivery time, else the submit
// time; none when the message has neither (or one that can't be a date).
std::optional<std::string> InternalDate(const mail::MailMessage& message);
// The date text of a FILETIME; none for 0 and for the stores' "no date" values.
std::optional<std::string> InternalDateText(std::uint64_t fileTime);

}  // namespace live
