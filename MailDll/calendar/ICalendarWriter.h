// Writes a message as an iCalendar file (VERSION 2.0): an appointment or meeting message as a
// VEVENT (with METHOD REQUEST, CANCEL or REPLY for meeting messages), its changed instances as
// VEVENTs of their own with the series' UID and a RECURRENCE-ID, and its zone as a VTIMEZONE;
// a task as a VTODO; a journal entry and every other class as a VJOURNAL dated by the item, so
// that any message opens in a calendar program. Texts are escaped and folded by libical.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace calendar {

// The iCalendar text; false with the error text when it can't be made.
bool WriteICalendar(const mail::MailMessage& message, std::string& out, std::wstring& errorText);
// Writes a new file at the path; false with the error text when it can't be made.
bool WriteICalendarFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText);

}  // namespace calendar
