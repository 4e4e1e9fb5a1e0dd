/*
 * Turns raw property values into checked forms that calendar output can use, with an empty or
 * absent result in place of an error. Text passes through one filter, which the line, address and
 * category forms build on, so its rules hold for them too. The typed readers look a property up in
 * the caller's bag and test its type before touching its bytes. No state is kept between calls.
 */
#include "MailDll/calendar/ItemValues.h"

#include <algorithm>
#include <bit>

#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace calendar {

using namespace mail::civil;

namespace {

constexpr std::size_t kMaxHexBytes = 512;
constexpr std::size_t kMaxCategories = 256;

// The range 0x80 to 0x9F is tested on wide characters, before conversion, because in UTF-8 the
// same byte values occur inside ordinary letters.
bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

}  // namespace

std::string CleanText(std::wstring_view text) {
    std::wstring clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            clean += L'\n';
            // Skips the second half of a CR LF pair, so "a\r\nb" gives one line break, while a
            // lone CR still becomes one.
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else if (text[i] == L'\n' || text[i] == L'\t' || !IsControl(text[i])) {
            clean += text[i];
        }
    }
    return platform::Utf8FromWide(clean);
}

std::string CleanLine(std::wstring_view text) {
    std::string line = CleanText(text);
    // Working byte by byte can't split a character: every byte of a multi-byte UTF-8 sequence is
    // 0x80 or above.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return line;
}

std::string CleanAddress(std::wstring_view text) {
    std::string address = CleanText(text);
    // Inner blanks go as well as outer ones, so "a b@c" becomes "ab@c".
    std::erase_if(address, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return address;
}

std::optional<std::int64_t> Time(const mail::PropertyBag& properties, std::uint16_t id) {
    const auto fileTime = mail::FileTime(properties, id);
    return fileTime ? SecondsFromFileTime(*fileTime) : std::nullopt;
}

std::optional<std::int64_t> NamedTime(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                      std::uint32_t lid) {
    const auto fileTime = mail::NamedFileTime(properties, set, lid);
    return fileTime ? SecondsFromFileTime(*fileTime) : std::nullopt;
}

std::span<const std::uint8_t> NamedBinary(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                          std::uint32_t lid) {
    const mail::MailProperty* property = mail::FindNamed(properties, set, lid);
    if (property == nullptr || property->type != mail::ptype::kBinary) return {};
    // The span doesn't own its bytes; it must not be used after the property is changed or
    // destroyed.
    return property->value;
}

std::optional<double> NamedDouble(const mail::PropertyBag& properties, const mail::GuidBytes& set,
                                  std::uint32_t lid) {
    const mail::MailProperty* property = mail::FindNamed(properties, set, lid);
    // The size test comes before the eight-byte read below; longer values are accepted and their
    // remaining bytes ignored.
    if (property == nullptr || property->type != mail::ptype::kDouble || property->value.size() < 8)
        return std::nullopt;
    return std::bit_cast<double>(ByteReader(property->value).U64(0));
}

std::optional<int> Ranged(std::optional<std::int32_t> value, int low, int high) {
    if (!value || *value < low || *value > high) return std::nullopt;
    return *value;
}

std::vector<std::string> Categories(const mail::PropertyBag& properties) {
    mail::NamedPropertyKey key;
    key.propertySet = mail::kPsPublicStrings;
    key.isString = true;
    key.name = L"Keywords";
    const mail::MailProperty* property = properties.FindNamed(key);
    std::vector<std::string> categories;
    if (property == nullptr || !mail::ptype::IsMultiple(property->type)) return categories;
    // Removing the multiple flag leaves the element type, which decides how each value is decoded
    // below.
    const auto base = static_cast<std::uint16_t>(property->type & ~mail::ptype::kMultiple);
    if (base != mail::ptype::kUnicode && base != mail::ptype::kString8) return categories;
    for (const mail::Bytes& value : property->values) {
        // The limit counts categories kept, so empty values don't use it up.
        if (categories.size() == kMaxCategories) break;
        const std::wstring text =
            base == mail::ptype::kUnicode ? platform::WideFromUtf16Le(value) : platform::WideFromAnsi(value);
        std::string category = CleanLine(platform::Trim(text));
        // Tested after cleaning, since a value made up only of control characters becomes empty
        // there.
        if (!category.empty()) categories.push_back(std::move(category));
    }
    return categories;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // The minimum is needed because first() requires a count no larger than the span.
    for (const std::uint8_t byte : bytes.first(std::min(bytes.size(), kMaxHexBytes))) {
        // The high half comes first: 0xAF gives "A", then "F".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

}  // namespace calendar
