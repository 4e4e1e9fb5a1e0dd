// Writes a message as a vCalendar 1.0 file: an appointment or meeting message as a VEVENT with
// its times in UTC (all-day events as local midnights), its recurrence in vCalendar's own rule
// grammar where that grammar can say it, its excluded instances, attendees and reminder; a task
// as a VTODO; every other class as a VEVENT at the item's own date, so that any message opens in
// a calendar program. Texts with non-ASCII characters or line breaks are quoted-printable UTF-8
// with soft line breaks; backslashes, semicolons and commas in texts are escaped with a
// backslash. Lines end in CRLF.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace calendar {

// The vCalendar text; false with the error text when it can't be made.
bool WriteVCalendar(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes a new file at the path; false with the error text when it can't be made.
bool WriteVCalendarFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

}  // namespace calendar
