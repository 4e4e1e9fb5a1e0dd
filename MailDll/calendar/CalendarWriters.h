// The calendar files' writers as the mail objects reach them. The writers, with libical and the
// Unicode libraries it needs, live in a library of their own that the mail-store library loads
// when it first saves a calendar file, so that saving messages in other formats never loads them.
#pragma once

#include <string>

#include "MailDll/message/MailMessage.h"

namespace calendar {

struct CalendarWriters {
    bool (*writeICalendarFile)(const mail::MailMessage& message, const std::wstring& path,
                               std::wstring& errorText);
    bool (*writeVCalendarFile)(const mail::MailMessage& message, const std::wstring& path,
                               std::wstring& errorText);
};

// The writers linked into this program or library.
const CalendarWriters& LinkedCalendarWriters();

// The file name of the library of the calendar writers, and the function it exports that gives
// LinkedCalendarWriters() of its own copy.
inline constexpr char kCalendarLibraryFileName[] = "libQuintaroMailCalendar.so";
inline constexpr char kCalendarWritersExport[] = "QuintaroCalendarWriters";
using CalendarWritersExport = const CalendarWriters* (*)();

}  // namespace calendar
