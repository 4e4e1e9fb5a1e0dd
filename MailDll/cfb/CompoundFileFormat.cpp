#include "MailDll/cfb/CompoundFileFormat.h"

#include <algorithm>
#include <cwctype>

#include "platform/Text.h"

namespace cfb {

std::u16string Utf16Name(const std::wstring& name) {
    // Characters below the surrogates are one code unit each, as they stand (every name this
    // library makes is such).
    if (std::all_of(name.begin(), name.end(),
                    [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0xD800; }))
        return std::u16string(name.begin(), name.end());
    const std::string bytes = platform::Utf16LeFromWide(name);
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

int CompareNames(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upperA = static_cast<char16_t>(std::towupper(static_cast<wint_t>(a[i])));
        const auto upperB = static_cast<char16_t>(std::towupper(static_cast<wint_t>(b[i])));
        if (upperA != upperB) return upperA < upperB ? -1 : 1;
    }
    return 0;
}

std::u16string UpperName(const std::u16string& name) {
    std::u16string upper(name.size(), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        // ASCII other than the small letters is its own upper case in every locale.
        const char16_t unit = name[i];
        upper[i] = unit < 0x80 && (unit < u'a' || unit > u'z')
                       ? unit
                       : static_cast<char16_t>(std::towupper(static_cast<wint_t>(unit)));
    }
    return upper;
}

}  // namespace cfb
