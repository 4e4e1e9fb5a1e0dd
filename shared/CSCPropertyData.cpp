// Property values: storing bytes, reading them back as text, number and date, and reading a
// spilled value's ".Bin" file. Every reading is bounded by the value's length.
#include "shared/CSCPropertyData.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/TextStatistics.h"

namespace {

// Allocates length + 3 zero bytes and copies the value into them.
std::unique_ptr<std::uint8_t[]> CopyWithTerminator(const std::uint8_t* bytes, std::uint32_t length) {
    auto buffer = std::make_unique<std::uint8_t[]>(std::size_t{length} + CSCPropertyData::kTerminatorBytes);
    std::memcpy(buffer.get(), bytes, length);
    return buffer;
}

// The UTF-16 code unit at index; a last odd byte pairs with the zero byte that follows every value.
std::uint16_t UnitAt(std::span<const std::uint8_t> bytes, std::size_t index) {
    const std::size_t low = 2 * index;
    const std::uint8_t high = low + 1 < bytes.size() ? bytes[low + 1] : std::uint8_t{0};
    return static_cast<std::uint16_t>(bytes[low] | (high << 8));
}

// True when the bytes hold at least units whole code units and none of the first units is zero.
bool HasNoZeroUnitIn(std::span<const std::uint8_t> bytes, std::size_t units) {
    if (units > bytes.size() / 2) return false;
    for (std::size_t i = 0; i < units; ++i) {
        if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) return false;
    }
    return true;
}

// The text of the first units code units of the bytes.
std::wstring WideOfUnits(std::span<const std::uint8_t> bytes, std::size_t units) {
    if (2 * units <= bytes.size()) return platform::WideFromUtf16Le(bytes.first(2 * units));
    std::wstring text = platform::WideFromUtf16Le(bytes.first(2 * units - 2));
    text.push_back(static_cast<wchar_t>(bytes[2 * units - 2]));
    return text;
}

// White space as the C library classifies wide characters, the same in every user locale.
bool IsWhiteSpace(wchar_t c) {
    static const platform::OwnedLocale owned(LC_CTYPE_MASK, "C.UTF-8");
    const locale_t locale = static_cast<locale_t>(owned.Get());
    if (locale == static_cast<locale_t>(nullptr)) return platform::IsBlank(c);
    return iswspace_l(static_cast<wint_t>(c), locale) != 0;
}

// A character that plain 8-bit text does not hold: an undefined byte, or a control character
// other than tab, carriage return and line feed.
bool IsUncleanCharacter(wchar_t c) {
    if (c == L'\t' || c == L'\r' || c == L'\n') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == L'\uFFFD';
}

bool IsAscii(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// The FILETIME by the number of bytes: 0 bytes: 0; 8: as they stand; 9: all but the first;
// 7: the low seven bytes under a most significant byte of 0x01; 1 to 6: the bytes in their order
// at the most significant end over zero low bytes; 10 or more: 0.
std::uint64_t FileTimeOf(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    std::size_t shift = 0;
    if (bytes.size() == 9) {
        bytes = bytes.last(8);
    } else if (bytes.size() == 7) {
        value = std::uint64_t{0x01} << 56;
    } else if (bytes.size() >= 1 && bytes.size() <= 6) {
        shift = 8 - bytes.size();
    } else if (bytes.size() >= 10) {
        bytes = {};
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * (shift + i));
    return value;
}

bool IsLetterOrDigit(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'); }

}  // namespace

// Bytes of the subject-prefix marker at the start of a subject: a 0x0001 code unit and the
// length unit behind it (UTF-16), or a 0x01 byte and the length byte behind it (8-bit).
std::size_t CSCPropertyData::SubjectPrefixLength(std::span<const std::uint8_t> bytes, std::uint32_t type) {
    if (type == CSCPropertyData::kTypeUnicode && bytes.size() >= 2 && bytes[0] == 0x01 && bytes[1] == 0x00) {
        return std::min<std::size_t>(4, bytes.size());
    }
    if (type == CSCPropertyData::kTypeString8 && !bytes.empty() && bytes[0] == 0x01) {
        return std::min<std::size_t>(2, bytes.size());
    }
    return 0;
}

void CSCPropertyData::SetData(const std::uint8_t* bytes, std::uint32_t length) {
    m_data.reset();
    m_length = bytes == nullptr ? 0 : length;
    if (m_length > 0) m_data = CopyWithTerminator(bytes, m_length);
}

void CSCPropertyData::SetString(const std::wstring& text) {
    std::string units = platform::Utf16LeFromWide(text);
    constexpr std::size_t kMaxLength =
        (std::numeric_limits<std::uint32_t>::max() - kTerminatorBytes) & ~std::size_t{1};
    if (units.size() > kMaxLength) units.resize(kMaxLength);
    m_data.reset();
    m_length = static_cast<std::uint32_t>(units.size());
    m_data = CopyWithTerminator(reinterpret_cast<const std::uint8_t*>(units.data()), m_length);
}

void CSCPropertyData::SetLong(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits >> 24),
                                   static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    m_data.reset();
    m_length = 4;
    m_data = CopyWithTerminator(bytes, m_length);
    m_reserved = 0;
}

std::span<const std::uint8_t> CSCPropertyData::Bytes() const {
    if (m_data == nullptr) return {};
    return {m_data.get(), m_length};
}

std::unique_ptr<std::uint8_t[]> CSCPropertyData::ReadSpillFile(std::uint32_t& length) const {
    length = 0;
    if (m_spillFilePath.empty()) return nullptr;
    platform::ReadWriteFile file;
    if (!file.Open(m_spillFilePath, platform::ReadWriteFile::Mode::OpenForReading)) return nullptr;
    const std::int64_t size = file.Size();
    if (size < 0) return nullptr;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(size, kMaxSpillFileBytes));
    auto buffer = std::make_unique<std::uint8_t[]>(std::size_t{wanted} + kTerminatorBytes);
    length = static_cast<std::uint32_t>(file.ReadAt(0, buffer.get(), wanted));
    return buffer;
}

// Chooses between the UTF-16 and the 8-bit reading of the bytes:
//  1. no bytes: empty;
//  2. wide = code units up to the first zero unit (w units); narrow = ANSI bytes up to the first
//     zero byte, converted (n characters);
//  3-6. wide empty: narrow; narrow empty: wide; n < w: wide; size = 2w and n < size - 1: wide;
//  7. a wide text of plain printable ASCII: wide; else such a narrow text: narrow;
//  8. only when no zero byte comes before the last byte (size = n or n + 1):
//     a. a byte below 8: wide; b. the statistical UTF-16 test with every test run passes: wide;
//     c. an odd number of bytes, none zero: narrow; d. narrow is not mostly text: wide;
//     e. otherwise narrow: nothing points to UTF-16 and the 8-bit reading is plausible. (Left to
//        the length rule of step 9, every even-sized 8-bit text with one character outside
//        plain ASCII, such as "Cafe" with an accent, would read as UTF-16.)
//  9. size = 2w: wide; else narrow.
std::wstring CSCPropertyData::DecodeString(const std::uint8_t* bytes, std::size_t size, int codePage) {
    if (bytes == nullptr || size == 0) return {};
    const std::span<const std::uint8_t> value(bytes, size);

    std::size_t narrowBytes = 0;
    while (narrowBytes < size && value[narrowBytes] != 0) ++narrowBytes;
    const auto narrowPart = value.first(narrowBytes);
    // Every converter reads a plain ASCII byte as at most one character, so such a narrow part
    // shorter than the wide text gives n < w (steps 4 and 5): the wide text, left unconverted.
    // Whether w passes the narrow part needs only its first units: an even-sized value is then
    // converted up to its first zero unit without counting w first (a UTF-16 text of ASCII letters
    // has a zero second byte, so this is most UTF-16 text).
    if (size % 2 == 0 && HasNoZeroUnitIn(value, narrowBytes + 1) && IsAscii(narrowPart))
        return platform::WideFromUtf16Le(value);

    const std::size_t unitCount = (size + 1) / 2;
    std::size_t w = 0;
    while (w < unitCount && UnitAt(value, w) != 0) ++w;
    if (w == 0) return platform::WideFromCodePageNumber(narrowPart, codePage);
    if (narrowBytes < w && IsAscii(narrowPart)) return WideOfUnits(value, w);

    std::wstring wide = WideOfUnits(value, w);
    std::wstring narrow = platform::WideFromCodePageNumber(narrowPart, codePage);
    const std::size_t n = narrow.size();

    if (n == 0) return wide;
    if (n < w) return wide;
    if (size == 2 * w && n < size - 1) return wide;
    if (IsPrintableText(wide)) return wide;
    if (IsPrintableText(narrow)) return narrow;
    if (size == n || size == n + 1) {
        const auto examined = value.first(std::min(n, size));
        if (std::any_of(examined.begin(), examined.end(), [](std::uint8_t b) { return b < 8; })) return wide;
        int flags = 0;
        if (platform::IsTextUnicode(value, &flags) && flags != 0) return wide;
        if (narrowBytes % 2 == 1 && narrowBytes == size) return narrow;
        return IsMostlyText(narrow) ? narrow : wide;
    }
    return size == 2 * w ? wide : narrow;
}

// A double-byte text (Japanese, Chinese, Korean) has as many characters as half its bytes, which
// the length rules take for UTF-16; a value declared 8-bit that reads cleanly as 8-bit text is
// taken as such first. A UTF-16 text of any script has zero bytes or reads with undefined bytes
// or control characters, so a UTF-16 value declared 8-bit still goes to the length rules.
std::wstring CSCPropertyData::DecodeEightBitString(const std::uint8_t* bytes, std::size_t size,
                                                   int codePage) {
    if (bytes == nullptr || size == 0) return {};
    std::size_t textBytes = size;
    while (textBytes > 0 && bytes[textBytes - 1] == 0) --textBytes;
    const std::span<const std::uint8_t> text(bytes, textBytes);
    if (std::find(text.begin(), text.end(), std::uint8_t{0}) == text.end()) {
        std::wstring narrow = platform::WideFromCodePageNumber(text, codePage);
        if (std::none_of(narrow.begin(), narrow.end(), IsUncleanCharacter)) return narrow;
    }
    return DecodeString(bytes, size, codePage);
}

bool CSCPropertyData::IsMostlyText(const std::wstring& text) {
    int inFavour = 0;
    int against = 0;
    for (const wchar_t c : platform::ToLower(text)) {
        if (IsWhiteSpace(c)) continue;
        if (IsLetterOrDigit(c)) {
            ++inFavour;
            if (against > 0) --against;
        } else if (static_cast<std::uint32_t>(c) < 19 || static_cast<std::uint32_t>(c) > 254) {
            return false;
        } else {
            ++against;
            if (inFavour > 0) --inFavour;
        }
    }
    return inFavour >= against;
}

bool CSCPropertyData::IsPrintableText(const std::wstring& text) {
    static constexpr std::wstring_view kPunctuation = L"~`!@#$%^&*()_+|-=\\{}:\"<>?[];',./";
    for (const wchar_t c : platform::ToLower(text)) {
        if (IsWhiteSpace(c) || IsLetterOrDigit(c)) continue;
        if (kPunctuation.find(c) == std::wstring_view::npos) return false;
    }
    return true;
}

std::wstring CSCPropertyData::GetString(int codePage) const {
    const std::span<const std::uint8_t> bytes = Bytes();
    if (m_propertyType == kTypeString8 || m_propertyType == kTypeUnicode) {
        // Only a value declared 8-bit is read in the code page; the others as before.
        const auto decode = [this, codePage](const std::uint8_t* text, std::size_t size) {
            return m_propertyType == kTypeString8 ? DecodeEightBitString(text, size, codePage)
                                                  : DecodeString(text, size);
        };
        if (!bytes.empty()) {
            const std::size_t skip =
                m_propertyId == kIdSubject ? SubjectPrefixLength(bytes, m_propertyType) : 0;
            return decode(bytes.data() + skip, bytes.size() - skip);
        }
        std::uint32_t length = 0;
        const auto spilled = ReadSpillFile(length);
        return spilled ? decode(spilled.get(), length) : std::wstring();
    }
    return DecodeString(bytes.data(), bytes.size());
}

std::int64_t CSCPropertyData::GetLongLong() const {
    std::span<const std::uint8_t> bytes = Bytes();
    if (bytes.size() > 8) bytes = bytes.last(8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return static_cast<std::int64_t>(value);
}

bool CSCPropertyData::GetFileTime(std::uint64_t& fileTime) const {
    fileTime = FileTimeOf(Bytes());
    platform::LocalTime local;
    return platform::FileTimeToLocalTime(fileTime, local) && local.year > 1900;
}

// One conversion to local time, which takes the C library's time-zone lock.
bool CSCPropertyData::GetDateTime(platform::DateTime& date) const {
    platform::LocalTime local;
    if (!platform::FileTimeToLocalTime(FileTimeOf(Bytes()), local) || local.year <= 1900) return false;
    date = platform::DateTime(local.year, local.month, local.day, local.hour, local.minute, local.second);
    return true;
}
