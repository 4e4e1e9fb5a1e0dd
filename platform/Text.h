// Text conversion: std::wstring is the wide string of the whole project; UTF-16LE appears
// only where bytes are laid out (store values, snapshot files). 8-bit text in a Windows code
// page is converted with iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The code page that stands in for the system's "ANSI code page" unless a setting names another.
inline constexpr const char* kDefaultAnsiCodePage = "WINDOWS-1252";

// The ANSI code page in use (iconv name). Read from QUINTARO_ANSI_CODEPAGE when set.
std::string AnsiCodePage();

// UTF-8 (file system names, command lines) <-> wide. Invalid UTF-8 bytes become U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// UTF-16LE bytes -> wide, stopping at the first zero code unit. An odd trailing byte is ignored;
// unpaired surrogates become U+FFFD.
std::wstring WideFromUtf16Le(std::span<const std::uint8_t> bytes);
// Wide -> UTF-16LE bytes without a terminator.
std::string Utf16LeFromWide(std::wstring_view wide);

// 8-bit text in the given code page (iconv name) -> wide, stopping at the first zero byte.
// Bytes the code page does not define become U+FFFD.
std::wstring WideFromCodePage(std::span<const std::uint8_t> bytes, const std::string& codePage);
// 8-bit text in the ANSI code page -> wide.
std::wstring WideFromAnsi(std::span<const std::uint8_t> bytes);
// 8-bit text in the code page of this number -> wide; 0, or a number CodePageName does not
// know, reads it in the ANSI code page.
std::wstring WideFromCodePageNumber(std::span<const std::uint8_t> bytes, int codePage);
// Wide -> 8-bit text in the given code page (iconv name); characters it can't hold become "?".
std::string CodePageFromWide(std::wstring_view wide, const std::string& codePage);
// Wide -> 8-bit text in the ANSI code page.
std::string AnsiFromWide(std::wstring_view wide);
// The number of the ANSI code page ("WINDOWS-1251" and "CP1251" give 1251); 1252 when its name
// carries no number.
int AnsiCodePageNumber();
// The iconv name of a code page number that texts are written in ("WINDOWS-1251", "CP932",
// "UTF-8" for 65001, US-ASCII read as its Windows superset); empty for any other number. Names
// come from a fixed list, so that a hostile number never reaches the converter (which keeps a
// converter for every name it is given).
std::string CodePageName(int codePage);
// The ANSI code page of a Windows locale id (1049 gives 1251); 1252 for locales it doesn't know.
int AnsiCodePageOfLocale(std::uint32_t localeId);
// True for the Windows code pages that a message's 8-bit texts may be written in (the
// single-byte and double-byte ones, and 65001).
bool IsEightBitWindowsCodePage(int codePage);
// The code page a message's 8-bit texts are in by its own numbers: its message code page
// (PR_MESSAGE_CODEPAGE) when that is one of those, else the code page of its locale
// (PR_MESSAGE_LOCALE_ID) when that is not 0, else its internet code page (PR_INTERNET_CPID) when
// that is a single-byte or double-byte Windows code page; none when they name none.
std::optional<int> NamedEightBitCodePage(std::optional<std::int32_t> messageCodePage,
                                         std::optional<std::int32_t> localeId,
                                         std::optional<std::int32_t> internetCodePage);
// The same, falling back on `inherited` (an enclosing message's or the store's code page), and
// on the ANSI code page when that is 0 too.
int EightBitCodePage(std::optional<std::int32_t> messageCodePage, std::optional<std::int32_t> localeId,
                     std::optional<std::int32_t> internetCodePage, int inherited);

// A C-library locale opened once and freed when the module that holds it is unloaded.
class OwnedLocale {
public:
    OwnedLocale(int categoryMask, const char* name);
    ~OwnedLocale();
    OwnedLocale(const OwnedLocale&) = delete;
    OwnedLocale& operator=(const OwnedLocale&) = delete;
    // The locale; null ((locale_t)0) when it could not be opened.
    void* Get() const { return m_locale; }

private:
    void* m_locale;
};

// Locale-independent helpers used wherever the system compares names without regard to case.
std::wstring ToLower(std::wstring_view text);
std::wstring ToUpper(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool IsBlank(wchar_t c);
std::wstring Trim(std::wstring_view text);

}  // namespace platform
