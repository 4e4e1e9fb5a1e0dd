// The eleven looks of the "Style" menu: each command, its menu text and the colours the ribbon
// and the caption bar take in it. The look in force at start is the first.
#pragma once

#include <wx/colour.h>

#include <vector>

struct VisualTheme {
    int command;
    const wchar_t* menuText;
    int themeValue;      // the look's number in the settings' convention
    wxColour primary;    // the ribbon's background and the caption bar
    wxColour secondary;  // the ribbon's highlight
    wxColour tertiary;   // the ribbon's text colour
};

const std::vector<VisualTheme>& VisualThemes();
// The theme of the command, or null.
const VisualTheme* FindVisualTheme(int command);
// The look in force once the application is constructed.
inline constexpr int kStartThemeValue = 5;
