// The mail-store library's live back-ends: their library is loaded at the first live log-on, from
// the folder this library was loaded from (never through a search path that someone else could
// steer), and kept until the process ends, as the back-ends it makes may outlive a session.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "MailDll/objects/LiveOpenersOfObjects.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace mailobj {

namespace {

// The folder of the file this library was loaded from; empty when that was not an absolute path.
std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LiveOpenersOfObjects), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    if (path.empty() || path.front() != '/') return {};
    return path.substr(0, path.rfind('/'));
}

// The openers of the library beside this one; null with the reason when it can't be loaded.
const live::LiveOpeners* LoadOpeners(std::wstring& errorText) {
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        errorText = L"Live mailboxes can't be reached: the folder of the mail-store library is not known.";
        return nullptr;
    }
    const std::string path = folder + "/" + live::kLiveLibraryFileName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        errorText = L"Live mailboxes can't be reached: their library could not be loaded (" +
                    platform::WideFromUtf8(why != nullptr ? why : path) + L").";
        return nullptr;
    }
    const auto entry = reinterpret_cast<live::LiveOpenersExport>(::dlsym(library, live::kLiveOpenersExport));
    const live::LiveOpeners* openers = entry != nullptr ? entry() : nullptr;
    if (openers == nullptr) {
        ::dlclose(library);
        errorText = L"Live mailboxes can't be reached: " + platform::WideFromUtf8(path) +
                    L" is not the library of the live mailboxes.";
    }
    return openers;
}

}  // namespace

const live::LiveOpeners& LiveOpenersOfObjects() {
    static std::mutex lock;
    static const live::LiveOpeners* openers = nullptr;
    std::lock_guard guard(lock);
    // A failed load is tried again at the next log-on, so a library put in place meanwhile is used.
    std::wstring errorText;
    if (openers == nullptr) openers = LoadOpeners(errorText);
    if (openers == nullptr) throw platform::DispatchException(errorText);
    return *openers;
}

}  // namespace mailobj
