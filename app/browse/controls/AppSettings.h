// The program's settings file: the profile "Quintaro Outlook Harrowmere" under the key "Quintaro
// Harrowmere Applications" in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), with the section "HarrowmereSettings 17.05" that holds "ApplicationLook",
// "LiveCaFile" and the Office 365 sign-in's "Office365ClientId", "Office365Tenant",
// "Office365Authority", "Office365GraphUrl" and "Office365EwsUrl".
#pragma once

#include <string>

#include "app/export/RdoDrivers.h"

// The settings file's path; its folder is created (private to the user) when missing.
std::wstring SettingsFilePath();
// "ApplicationLook" of the settings section, or the default when absent.
int ReadApplicationLook(const std::wstring& settingsFile);
void WriteApplicationLook(const std::wstring& settingsFile, int value);
// "LiveCaFile": a CA file the live export's sessions trust besides the system's (for servers with
// their own certificates); empty when absent.
std::wstring ReadLiveCaFile(const std::wstring& settingsFile);
// The Office 365 sign-in's application id (none by default: the sign-in then says it is
// missing), tenant ("organizations" by default) and service addresses (empty: the services').
CloudSignInSettings ReadCloudSignInSettings(const std::wstring& settingsFile);
