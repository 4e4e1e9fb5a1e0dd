#include "app/browse/AppSettings.h"

#include <wx/fileconf.h>

#include "app/browse/ProductNames.h"
#include "platform/Paths.h"
#include "shared/ConfigPaths.h"

std::wstring SettingsFilePath() {
    return platform::JoinPath(configpaths::MakeSettingsFolder(), std::wstring(kApplicationName) + L".conf");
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

std::wstring ReadLiveCaFile(const std::wstring& settingsFile) {
    wxFileConfig config(kApplicationName, kSettingsKey, settingsFile, wxString(), wxCONFIG_USE_LOCAL_FILE);
    wxString value;
    config.Read(wxString(L"/") + kSettingsSection + L"/LiveCaFile", &value, wxString());
    return value.ToStdWstring();
}
