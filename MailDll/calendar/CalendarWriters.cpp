/*
 * Gathers the two calendar writers linked into this binary in one static table, built on first
 * use.
 */
#include "MailDll/calendar/CalendarWriters.h"

#include "MailDll/calendar/ICalendarWriter.h"
#include "MailDll/calendar/VCalendarWriter.h"

namespace calendar {

const CalendarWriters& LinkedCalendarWriters() {
    static const CalendarWriters writers{&WriteICalendarFile, &WriteVCalendarFile};
    return writers;
}

}  // namespace calendar
