// The names the program shows and files itself under: the application name (window title, box
// captions, settings profile), the settings key and section, the product's addresses and the user
// guide's file name.
#pragma once

inline constexpr wchar_t kApplicationName[] = L"Quintaro Outlook Harrowmere";
inline constexpr wchar_t kSettingsKey[] = L"Quintaro Harrowmere Applications";
inline constexpr wchar_t kSettingsSection[] = L"HarrowmereSettings 17.05";
inline constexpr wchar_t kApplicationLookValue[] = L"ApplicationLook";
inline constexpr int kDefaultApplicationLook = 32832;
inline constexpr wchar_t kProductVersion[] = L"Version: 17.05";
inline constexpr wchar_t kHomePage[] = L"https://www.quintaro.example/harrowmere/";
inline constexpr wchar_t kSupportAddress[] = L"support@quintaro.example";
inline constexpr wchar_t kSalesAddress[] = L"sales@quintaro.example";
// The user guide, an HTML file in the program's folder that the Help command opens.
inline constexpr wchar_t kUserGuideFileName[] = L"QuintaroHarrowmere.html";
inline constexpr wchar_t kSingleInstanceMutexName[] = L"HARROWMERE-82C1-4f80-97C5-006FF4A4E302";
