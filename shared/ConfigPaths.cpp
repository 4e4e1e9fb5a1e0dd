// The per-user settings folder: the environment's choice of base folder and the program's folder
// name below it.
#include "shared/ConfigPaths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace configpaths {

namespace {

const wchar_t kFolderName[] = L"Quintaro Harrowmere Applications";

// An environment value taken only when it is an absolute path; empty otherwise.
std::wstring AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return platform::WideFromUtf8(value);
}

std::wstring BaseFolder() {
    std::wstring base = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (!base.empty()) return base;
    const char* home = std::getenv("HOME");
    return platform::JoinPath(platform::WideFromUtf8(home != nullptr ? home : "/tmp"), L".config");
}

}  // namespace

std::wstring SettingsFolder() {
    const std::wstring own = AbsoluteFromEnvironment("QUINTARO_CONFIG_DIR");
    if (!own.empty()) return platform::RemoveTrailingSeparators(own);
    return platform::JoinPath(BaseFolder(), kFolderName);
}

std::wstring MakeSettingsFolder() {
    const std::wstring folder = SettingsFolder();
    ::mkdir(platform::Utf8FromWide(platform::ParentFolder(folder)).c_str(), 0700);
    ::mkdir(platform::Utf8FromWide(folder).c_str(), 0700);
    return folder;
}

}  // namespace configpaths
