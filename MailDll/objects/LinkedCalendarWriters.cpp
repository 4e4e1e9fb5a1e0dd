// The mail objects linked into a program together with the calendar writers use those directly.
#include "MailDll/objects/CalendarWritersOfObjects.h"

namespace mailobj {

const calendar::CalendarWriters* CalendarWritersOfObjects(std::wstring&) {
    return &calendar::LinkedCalendarWriters();
}

}  // namespace mailobj
