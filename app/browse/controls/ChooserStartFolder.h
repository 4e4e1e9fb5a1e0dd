// The folder chooser for target folders, and the folder a folder chooser opens in. The system's
// chooser given no folder opens in its list of recent places, where no folder can be chosen and a
// typed path is not taken: it always gets one.
#pragma once

#include <string>

class wxWindow;

// The folder the field holds when it is a folder, else the user's home folder.
std::wstring ChooserStartFolder(const std::wstring& field);
// Asks for a target folder in the system's folder chooser, opened where ChooserStartFolder says;
// true with the chosen folder in the field, false with the field untouched when the user cancels.
bool ChooseTargetFolder(wxWindow* parent, std::wstring& field);
