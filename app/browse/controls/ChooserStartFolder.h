// The folder a folder chooser opens in. The system's chooser given no folder opens in its list of
// recent places, where no folder can be chosen and a typed path is not taken: it always gets one.
#pragma once

#include <string>

// The folder the field holds when it is a folder, else the user's home folder.
std::wstring ChooserStartFolder(const std::wstring& field);
