// The library of the calendar writers, which the mail-store library loads when it first saves a
// calendar file: its one export gives the writers.
#include "MailDll/calendar/CalendarWriters.h"

extern "C" __attribute__((visibility("default"))) const calendar::CalendarWriters* QuintaroCalendarWriters() {
    return &calendar::LinkedCalendarWriters();
}
