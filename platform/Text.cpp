#include "platform/Text.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

OwnedLocale::OwnedLocale(int categoryMask, const char* name)
    : m_locale(newlocale(categoryMask, name, static_cast<locale_t>(nullptr))) {}

OwnedLocale::~OwnedLocale() {
    if (m_locale != nullptr) freelocale(static_cast<locale_t>(m_locale));
}

std::string AnsiCodePage() {
    const char* setting = std::getenv("QUINTARO_ANSI_CODEPAGE");
    return (setting != nullptr && *setting != '\0') ? std::string(setting)
                                                    : std::string(kDefaultAnsiCodePage);
}

std::wstring WideFromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1Fu;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0Fu;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07u;
        } else {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        bool valid = i + len <= utf8.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (b & 0x3Fu);
            }
        }
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// The little-endian UTF-16 code unit at the given bytes.
std::uint16_t Utf16LeUnit(const std::uint8_t* at) {
    std::uint16_t unit = 0;
    std::memcpy(&unit, at, sizeof unit);
    if constexpr (std::endian::native == std::endian::big)
        unit = static_cast<std::uint16_t>((unit >> 8) | (unit << 8));
    return unit;
}

bool IsSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

std::wstring WideFromUtf16Le(std::span<const std::uint8_t> bytes) {
    // Written in one pass into a buffer sized for every unit, then cut to what was written.
    const std::size_t units = bytes.size() / 2;
    std::wstring out(units, L'\0');
    wchar_t* const first = out.data();
    wchar_t* put = first;
    const std::uint8_t* const in = bytes.data();
    std::size_t i = 0;
    while (i < units) {
        // Characters of the basic plane, as nearly all are, one after another.
        std::uint16_t unit = Utf16LeUnit(in + 2 * i);
        while (unit != 0 && !IsSurrogate(unit)) {
            *put++ = static_cast<wchar_t>(unit);
            if (++i == units) break;
            unit = Utf16LeUnit(in + 2 * i);
        }
        if (i == units || unit == 0) break;
        // A surrogate: a high half followed by a low half is one character, any other a
        // replacement.
        const std::uint16_t next = i + 1 < units ? Utf16LeUnit(in + 2 * i + 2) : std::uint16_t{0};
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            *put++ = static_cast<wchar_t>(0x10000 + ((unit - 0xD800u) << 10) + (next - 0xDC00u));
            i += 2;
        } else {
            *put++ = L'\uFFFD';
            ++i;
        }
    }
    out.resize(static_cast<std::size_t>(put - first));
    return out;
}

std::string Utf16LeFromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t wc : wide) {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

namespace {

// One conversion descriptor per code page; iconv descriptors are not thread-safe, so each use
// takes the lock. Conversions are short (one property value), so contention does not matter.
struct CodePageConverter {
    std::mutex lock;
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    std::string name;
    CodePageConverter() = default;
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;
    ~CodePageConverter() {
        if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
};

CodePageConverter& ConverterFor(const std::string& codePage) {
    static std::mutex registryLock;
    static std::vector<std::unique_ptr<CodePageConverter>> converters;
    std::lock_guard guard(registryLock);
    for (auto& c : converters) {
        if (c->name == codePage) return *c;
    }
    auto c = std::make_unique<CodePageConverter>();
    c->name = codePage;
    c->handle = iconv_open("WCHAR_T", codePage.c_str());
    converters.push_back(std::move(c));
    return *converters.back();
}

}  // namespace

std::wstring WideFromCodePage(std::span<const std::uint8_t> bytes, const std::string& codePage) {
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) ++length;
    std::wstring out;
    if (length == 0) return out;
    CodePageConverter& conv = ConverterFor(codePage);
    if (conv.handle == reinterpret_cast<iconv_t>(-1)) {
        // Unknown code page: keep ASCII, mark the rest as unknown.
        for (std::size_t i = 0; i < length; ++i) {
            out.push_back(bytes[i] < 0x80 ? static_cast<wchar_t>(bytes[i]) : L'\uFFFD');
        }
        return out;
    }
    std::lock_guard guard(conv.lock);
    iconv(conv.handle, nullptr, nullptr, nullptr, nullptr);
    std::vector<wchar_t> buffer(length + 4);
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = length;
    while (inLeft > 0) {
        auto* outPtr = reinterpret_cast<char*>(buffer.data());
        std::size_t outLeft = buffer.size() * sizeof(wchar_t);
        const std::size_t rc = iconv(conv.handle, &in, &inLeft, &outPtr, &outLeft);
        const std::size_t produced = (buffer.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t);
        out.append(buffer.data(), produced);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An undefined or incomplete byte: replace it and go on with the next one. A converter
            // may have taken in the whole undefined sequence already (the Korean one does), so
            // there may be nothing left to skip.
            out.push_back(L'\uFFFD');
            if (inLeft == 0) break;
            ++in;
            --inLeft;
            iconv(conv.handle, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::wstring WideFromAnsi(std::span<const std::uint8_t> bytes) {
    static const std::string codePage = AnsiCodePage();
    return WideFromCodePage(bytes, codePage);
}

std::wstring WideFromCodePageNumber(std::span<const std::uint8_t> bytes, int codePage) {
    const std::string name = codePage != 0 ? CodePageName(codePage) : std::string();
    return name.empty() ? WideFromAnsi(bytes) : WideFromCodePage(bytes, name);
}

std::string CodePageFromWide(std::wstring_view wide, const std::string& codePage) {
    std::string out;
    if (wide.empty()) return out;
    const iconv_t handle = iconv_open(codePage.c_str(), "WCHAR_T");
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        for (const wchar_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return out;
    }
    // One character at a time, so that one the code page lacks becomes "?" and the rest go on.
    char buffer[16];
    for (const wchar_t c : wide) {
        wchar_t one = c;
        auto* in = reinterpret_cast<char*>(&one);
        std::size_t inLeft = sizeof one;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
            continue;
        }
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    }
    iconv_close(handle);
    return out;
}

int AnsiCodePageNumber() {
    const std::string name = AnsiCodePage();
    const std::size_t digits = name.find_first_of("0123456789");
    if (digits == std::string::npos) return 1252;
    const std::string prefix = name.substr(0, digits);
    if (prefix != "WINDOWS-" && prefix != "CP" && prefix != "windows-" && prefix != "cp") return 1252;
    return std::atoi(name.c_str() + digits);
}

std::string CodePageName(int codePage) {
    switch (codePage) {
        case 65001:
            return "UTF-8";
        case 20127:  // US-ASCII: read as its Windows superset, as mail that claims it often is
        case 1252:
            return "WINDOWS-1252";
        case 10000:
            return "MACINTOSH";
        case 10007:
            return "MAC-CYRILLIC";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 50220:
        case 50221:
        case 50222:
            return "ISO-2022-JP";
        case 51932:
            return "EUC-JP";
        case 51936:
            return "EUC-CN";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        default:
            break;
    }
    if (codePage >= 28591 && codePage <= 28606 && codePage != 28602) {
        return "ISO-8859-" + std::to_string(codePage - 28590);
    }
    const bool windows = codePage >= 1250 && codePage <= 1258;
    const bool dos = codePage == 437 || codePage == 737 || codePage == 775 || codePage == 850 ||
                     codePage == 852 || codePage == 855 || codePage == 857 ||
                     (codePage >= 860 && codePage <= 866) || codePage == 869;
    const bool eastAsian =
        codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    if (windows || dos || eastAsian) return "CP" + std::to_string(codePage);
    return {};
}

int AnsiCodePageOfLocale(std::uint32_t localeId) {
    const std::uint32_t language = localeId & 0x3FF;
    switch (language) {
        case 0x04:  // Chinese: Traditional in Taiwan, Hong Kong and Macao, else Simplified
            return (localeId == 0x0404 || localeId == 0x0C04 || localeId == 0x1404) ? 950 : 936;
        case 0x11:
            return 932;
        case 0x12:
            return 949;
        case 0x1E:
            return 874;
        case 0x05:
        case 0x0E:
        case 0x15:
        case 0x18:
        case 0x1B:
        case 0x24:
        case 0x1C:
            return 1250;
        case 0x1A:  // Croatian and Bosnian in Latin letters; Serbian in Cyrillic
            return (localeId == 0x0C1A || localeId == 0x1C1A || localeId == 0x201A) ? 1251 : 1250;
        case 0x19:
        case 0x22:
        case 0x23:
        case 0x02:
        case 0x2F:
        case 0x3F:
        case 0x44:
        case 0x50:
        case 0x40:
            return 1251;
        case 0x08:
            return 1253;
        case 0x1F:
        case 0x2C:
            return 1254;
        case 0x0D:
            return 1255;
        case 0x01:
        case 0x29:
        case 0x20:
            return 1256;
        case 0x25:
        case 0x26:
        case 0x27:
            return 1257;
        case 0x2A:
            return 1258;
        default:
            return 1252;
    }
}

bool IsEightBitWindowsCodePage(int codePage) {
    static constexpr int kKnown[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                     1253, 1254, 1255, 1256, 1257, 1258, 65001};
    return std::find(std::begin(kKnown), std::end(kKnown), codePage) != std::end(kKnown);
}

std::optional<int> NamedEightBitCodePage(std::optional<std::int32_t> messageCodePage,
                                         std::optional<std::int32_t> localeId,
                                         std::optional<std::int32_t> internetCodePage) {
    if (messageCodePage && IsEightBitWindowsCodePage(*messageCodePage)) return *messageCodePage;
    if (localeId && *localeId != 0) return AnsiCodePageOfLocale(static_cast<std::uint32_t>(*localeId));
    // An internet code page of UTF-8 names how the bodies were sent, not the 8-bit texts.
    if (internetCodePage && *internetCodePage != 65001 && IsEightBitWindowsCodePage(*internetCodePage))
        return *internetCodePage;
    return std::nullopt;
}

int EightBitCodePage(std::optional<std::int32_t> messageCodePage, std::optional<std::int32_t> localeId,
                     std::optional<std::int32_t> internetCodePage, int inherited) {
    const std::optional<int> named = NamedEightBitCodePage(messageCodePage, localeId, internetCodePage);
    if (named) return *named;
    return inherited != 0 ? inherited : AnsiCodePageNumber();
}

std::string AnsiFromWide(std::wstring_view wide) {
    static const std::string codePage = AnsiCodePage();
    return CodePageFromWide(wide, codePage);
}

namespace {

// Case mapping of the built-in C.UTF-8 locale: Unicode-aware and the same whatever locale the
// user has set, so that names compare alike on every machine.
locale_t CaseLocale() {
    static const OwnedLocale locale(LC_CTYPE_MASK, "C.UTF-8");
    return static_cast<locale_t>(locale.Get());
}

wchar_t LowerChar(wchar_t c) {
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    }
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
}

wchar_t UpperChar(wchar_t c) {
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    }
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
}

}  // namespace

std::wstring ToLower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = LowerChar(c);
    return out;
}

std::wstring ToUpper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = UpperChar(c);
    return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    }
    return true;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring Trim(std::wstring_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

}  // namespace platform
