// The program's settings file: the profile "Quintaro Outlook Harrowmere" under the key "Quintaro
// Harrowmere Applications" in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), with the section "HarrowmereSettings 17.05" that holds "ApplicationLook" and
// "LiveCaFile".
#pragma once

#include <string>

// The settings file's path; its folder is created (private to the user) when missing.
std::wstring SettingsFilePath();
// "ApplicationLook" of the settings section, or the default when absent.
int ReadApplicationLook(const std::wstring& settingsFile);
void WriteApplicationLook(const std::wstring& settingsFile, int value);
// "LiveCaFile": a CA file the live export's sessions trust besides the system's (for servers with
// their own certificates); empty when absent.
std::wstring ReadLiveCaFile(const std::wstring& settingsFile);
