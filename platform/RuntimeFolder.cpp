#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Creates the folder when missing and accepts it only when it is private to this user.
bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0) return false;  // someone else may already have put things in it
    if ((st.st_mode & 0700) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::mutex g_chosenLock;
std::wstring g_chosenFolder;  // set by UsePrivateRuntimeFolder

}  // namespace

void UsePrivateRuntimeFolder(const std::wstring& folder) {
    std::lock_guard guard(g_chosenLock);
    g_chosenFolder = folder;
}

std::wstring PrivateRuntimeFolder() {
    {
        std::lock_guard guard(g_chosenLock);
        if (!g_chosenFolder.empty()) {
            const std::string folder = Utf8FromWide(g_chosenFolder);
            return folder.front() == '/' && MakePrivateFolder(folder) ? g_chosenFolder : std::wstring();
        }
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const std::string folder = Utf8FromWide(JoinPath(WideFromUtf8(runtime), L"quintaro"));
        if (MakePrivateFolder(folder)) return WideFromUtf8(folder);
    }
    const std::wstring name = L"quintaro-" + std::to_wstring(static_cast<unsigned long>(::geteuid()));
    const std::string folder = Utf8FromWide(JoinPath(TempFolder(), name));
    if (MakePrivateFolder(folder)) return WideFromUtf8(folder);
    return {};
}

}  // namespace platform
