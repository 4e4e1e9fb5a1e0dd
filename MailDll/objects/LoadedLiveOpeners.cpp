// The mail-store library's live back-ends: their library is loaded beside this one at the first
// live log-on.
#include <mutex>
#include <string>

#include "MailDll/objects/LibraryBeside.h"
#include "MailDll/objects/LiveOpenersOfObjects.h"
#include "platform/Dispatch.h"

namespace mailobj {

const live::LiveOpeners& LiveOpenersOfObjects() {
    static std::mutex lock;
    static const live::LiveOpeners* openers = nullptr;
    std::lock_guard guard(lock);
    // A failed load is tried again at the next log-on, so a library put in place meanwhile is used.
    if (openers == nullptr) {
        std::wstring errorText;
        const auto entry = reinterpret_cast<live::LiveOpenersExport>(
            ExportBesideThisLibrary(live::kLiveLibraryFileName, live::kLiveOpenersExport, errorText));
        if (entry == nullptr)
            throw platform::DispatchException(L"Live mailboxes can't be reached: " + errorText);
        openers = entry();
    }
    return *openers;
}

}  // namespace mailobj
