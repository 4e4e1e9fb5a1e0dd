// The mail-store library's calendar writers: their library is loaded beside this one when the
// first calendar file is saved.
#include <mutex>

#include "MailDll/objects/CalendarWritersOfObjects.h"
#include "MailDll/objects/LibraryBeside.h"

namespace mailobj {

const calendar::CalendarWriters* CalendarWritersOfObjects(std::wstring& errorText) {
    static std::mutex lock;
    static const calendar::CalendarWriters* writers = nullptr;
    std::lock_guard guard(lock);
    // A failed load is tried again at the next save, so a library put in place meanwhile is used.
    if (writers == nullptr) {
        const auto entry = reinterpret_cast<calendar::CalendarWritersExport>(ExportBesideThisLibrary(
            calendar::kCalendarLibraryFileName, calendar::kCalendarWritersExport, errorText));
        if (entry == nullptr) {
            errorText = L"Calendar files can't be written: " + errorText;
            return nullptr;
        }
        writers = entry();
    }
    return writers;
}

}  // namespace mailobj
