/*
 * Reads and writes the program's settings through wxFileConfig, on a file whose path the caller
 * passes in. Nothing is cached: each call opens the file anew, so a later read sees what an
 * earlier write flushed. Entries are addressed by an absolute path of section and value name. The
 * application look is the one value written here.
 */
#include "app/browse/controls/AppSettings.h"

#include <wx/fileconf.h>

#include "app/browse/controls/ProductNames.h"
#include "platform/Paths.h"
#include "shared/ConfigPaths.h"

std::wstring SettingsFilePath() {
    return platform::JoinPath(configpaths::MakeSettingsFolder(), std::wstring(kApplicationName) + L".conf");
}

int ReadApplicationLook(const std::wstring& settingsFile) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    long value = kDefaultApplicationLook;
    // A missing entry yields the default.
    config.Read(wxString(L"/") + kSettingsSection + L"/" + kApplicationLookValue, &value,
                kDefaultApplicationLook);
    return static_cast<int>(value);
}

void WriteApplicationLook(const std::wstring& settingsFile, int value) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    config.Write(wxString(L"/") + kSettingsSection + L"/" + kApplicationLookValue, static_cast<long>(value));
    // Write changes the copy in memory; this brings it to the file before returning.
    config.Flush();
}

namespace {

// The fallback serves a missing entry only: one that is present but empty comes back empty.
std::wstring ReadText(const wxFileConfig& config, const wchar_t* name, const wchar_t* fallback = L"") {
    wxString value;
    config.Read(wxString(L"/") + kSettingsSection + L"/" + name, &value, fallback);
    return value.ToStdWstring();
}

}  // namespace

std::wstring ReadLiveCaFile(const std::wstring& settingsFile) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    return ReadText(config, L"LiveCaFile");
}

CloudSignInSettings ReadCloudSignInSettings(const std::wstring& settingsFile) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    // The values fill the result by position, so their order must match CloudSignInSettings.
    return {ReadText(config, L"Office365ClientId"), ReadText(config, L"Office365Tenant", L"organizations"),
            ReadText(config, L"Office365Authority"), ReadText(config, L"Office365GraphUrl"),
            ReadText(config, L"Office365EwsUrl")};
}
