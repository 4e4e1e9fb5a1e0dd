#include "app/browse/AppSettings.h"

#include <sys/stat.h>
#include <wx/fileconf.h>

#include <cstdlib>

#include "app/browse/ProductNames.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

std::wstring ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return platform::WideFromUtf8(xdg);
    const char* home = std::getenv("HOME");
    return platform::JoinPath(platform::WideFromUtf8(home != nullptr ? home : "/tmp"), L".config");
}

}  // namespace

std::wstring SettingsFilePath() {
    const std::wstring base = ConfigFolder();
    const std::wstring folder = platform::JoinPath(base, kSettingsKey);
    ::mkdir(platform::Utf8FromWide(base).c_str(), 0700);
    ::mkdir(platform::Utf8FromWide(folder).c_str(), 0700);
    return platform::JoinPath(folder, std::wstring(kApplicationName) + L".conf");
}

int ReadApplicationLook(const std::wstring& settingsFile) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    long value = kDefaultApplicationLook;
    config.Read(wxString(L"/") + kSettingsSection + L"/" + kApplicationLookValue, &value,
                kDefaultApplicationLook);
    return static_cast<int>(value);
}

void WriteApplicationLook(const std::wstring& settingsFile, int value) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    config.Write(wxString(L"/") + kSettingsSection + L"/" + kApplicationLookValue, static_cast<long>(value));
    config.Flush();
}
