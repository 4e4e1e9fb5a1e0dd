// Where the program keeps its per-user settings: one folder shared by the window program's
// settings file and the live mailbox accounts and secrets.
#pragma once

#include <string>

namespace configpaths {

// The per-user settings folder: $QUINTARO_CONFIG_DIR itself when set (tests use a folder of their
// own), else "Quintaro Harrowmere Applications" under $XDG_CONFIG_HOME (when absolute) or
// ~/.config. Nothing is made on disk.
std::wstring SettingsFolder();

// SettingsFolder(), made (with its parent) mode 0700 where it does not exist yet.
std::wstring MakeSettingsFolder();

}  // namespace configpaths
