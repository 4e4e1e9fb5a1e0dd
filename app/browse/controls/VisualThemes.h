// The eleven looks of the "Style" menu: each command, its menu text and the colours the ribbon
// and the caption bar take in it. The look in force at start is the first.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>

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
// How well text of one colour reads on the other: the ratio of their relative luminances (each
// + 0.05), from 1 (the same) to 21 (black and white). 4.5 and more reads well.
double ContrastRatio(const wxColour& a, const wxColour& b);
inline constexpr double kReadableContrast = 4.5;
// True when text of the colour reads on every one of the backgrounds.
bool ReadsOn(const wxColour& text, const std::vector<wxColour>& backgrounds);
// Whichever of black and white reads better on every one of the backgrounds.
wxColour ReadableTextOn(const std::vector<wxColour>& backgrounds);
// The theme of the command, or null.
const VisualTheme* FindVisualTheme(int command);
// The look in force once the application is constructed.
inline constexpr int kStartThemeValue = 5;
