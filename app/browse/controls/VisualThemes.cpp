/*
 * Keeps the fixed table of looks, finds a look by its command, and judges which text colours can
 * be read on given backgrounds. Each colour is reduced to its relative luminance, two luminances
 * give a contrast ratio, and a text colour counts by its worst ratio over the backgrounds. ReadsOn
 * holds that worst ratio against a fixed limit, while ReadableTextOn uses it to choose between
 * black and white.
 */
#include "app/browse/controls/VisualThemes.h"

#include <algorithm>
#include <cmath>

namespace {

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(const wxColour& colour) {
    // Undoes the sRGB curve for one channel. Values up to 10 (10 / 255 = 0.0392) take the straight
    // part, higher ones the power curve.
    const auto linear = [](unsigned char value) {
        const double share = value / 255.0;
        return share <= 0.03928 ? share / 12.92 : std::pow((share + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.Red()) + 0.7152 * linear(colour.Green()) + 0.0722 * linear(colour.Blue());
}

// The least contrast of the text colour on the backgrounds.
double LeastContrast(const wxColour& text, const std::vector<wxColour>& backgrounds) {
    // 21 is the highest ratio there is (1.05 / 0.05), so an empty list of backgrounds passes as
    // fully readable.
    double least = 21.0;
    for (const wxColour& background : backgrounds) least = std::min(least, ContrastRatio(text, background));
    return least;
}

}  // namespace

const std::vector<VisualTheme>& VisualThemes() {
    // Built once, on the first call, and constant from then on, so the pointers FindVisualTheme
    // hands out into it stay valid.
    static const std::vector<VisualTheme> themes{
        {32831, L"Office 2007 &Blue Theme", 5, {194, 216, 241}, {255, 223, 114}, {0, 0, 0}},
        {32832, L"Office 2007 B&lack Theme", 6, {83, 83, 83}, {255, 197, 92}, {255, 255, 255}},
        {32833, L"Office 2007 &Silver Theme", 7, {208, 212, 221}, {255, 223, 114}, {0, 0, 0}},
        {32834, L"Office 2007 &Aqua Theme", 8, {177, 215, 222}, {255, 223, 114}, {0, 0, 0}},
        {32937, L"Office 2010 Bl&ue Theme", 13, {207, 221, 238}, {252, 219, 100}, {0, 0, 0}},
        {32938, L"Office 2010 Blac&k Theme", 14, {68, 68, 68}, {252, 219, 100}, {255, 255, 255}},
        {32939, L"Office 2010 Sil&ver Theme", 15, {233, 236, 238}, {252, 219, 100}, {0, 0, 0}},
        {32940, L"Windows &7/8/10 Theme", 12, {240, 240, 240}, {205, 230, 247}, {0, 0, 0}},
        {32941, L"Office 2013 &White Theme", 19, {255, 255, 255}, {205, 230, 247}, {0, 0, 0}},
        {32942, L"Office 2013 &Light Gray Theme", 20, {241, 241, 241}, {205, 230, 247}, {0, 0, 0}},
        {32947, L"Office 2013 &Dark Gray Theme", 21, {171, 171, 171}, {205, 230, 247}, {0, 0, 0}},
    };
    return themes;
}

const VisualTheme* FindVisualTheme(int command) {
    for (const VisualTheme& theme : VisualThemes()) {
        if (theme.command == command) return &theme;
    }
    return nullptr;
}

double ContrastRatio(const wxColour& a, const wxColour& b) {
    // The 0.05 keeps the divisor above zero for black. Dividing the larger by the smaller makes
    // the order of the arguments irrelevant.
    const double first = Luminance(a) + 0.05;
    const double second = Luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

wxColour ReadableTextOn(const std::vector<wxColour>& backgrounds) {
    // Black wins a tie. On (171, 171, 171) black reaches about 9.1 and white about 2.3, so the
    // text is black.
    return LeastContrast(*wxBLACK, backgrounds) >= LeastContrast(*wxWHITE, backgrounds) ? *wxBLACK : *wxWHITE;
}

bool ReadsOn(const wxColour& text, const std::vector<wxColour>& backgrounds) {
    return LeastContrast(text, backgrounds) >= kReadableContrast;
}
