// The calendar writers the mail objects save calendar files with. A program that links the mail
// objects links the writers too and gets them directly; the mail-store library loads them from
// their own library when it first saves a calendar file.
#pragma once

#include <string>

#include "MailDll/calendar/CalendarWriters.h"

namespace mailobj {

// Null, with a plain text in `errorText`, when the writers can't be had.
const calendar::CalendarWriters* CalendarWritersOfObjects(std::wstring& errorText);

}  // namespace mailobj
