#include "MailDll/objects/LibraryBeside.h"

#include <dlfcn.h>

#include "platform/Text.h"

namespace mailobj {

namespace {

// The folder of the file this library was loaded from; empty when that was not an absolute path.
std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ExportBesideThisLibrary), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    if (path.empty() || path.front() != '/') return {};
    return path.substr(0, path.rfind('/'));
}

}  // namespace

void* ExportBesideThisLibrary(const char* fileName, const char* exportName, std::wstring& errorText) {
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        errorText = L"the folder of the mail-store library is not known, so " +
                    platform::WideFromUtf8(fileName) + L" can't be loaded.";
        return nullptr;
    }
    const std::string path = folder + "/" + fileName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        errorText = L"the library could not be loaded (" +
                    platform::WideFromUtf8(why != nullptr ? why : path) + L").";
        return nullptr;
    }
    void* found = ::dlsym(library, exportName);
    if (found == nullptr) {
        ::dlclose(library);
        errorText = platform::WideFromUtf8(path) + L" is not the library it should be.";
    }
    return found;
}

}  // namespace mailobj
