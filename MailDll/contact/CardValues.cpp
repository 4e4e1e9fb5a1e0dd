#include "MailDll/contact/CardValues.h"

#include <glib.h>

#include <array>
#include <cstdio>

#include "MailDll/message/CivilDates.h"
#include "platform/Text.h"

namespace contact {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::uint64_t kTicksPerDay = 86400ULL * kTicksPerSecond;
constexpr int kLastYear = 4500;

// The namespace of the name-based UUIDs made from item keys.
constexpr std::array<std::uint8_t, 16> kKeyNamespace = {0x37, 0xC4, 0x12, 0xE5, 0xA5, 0x64, 0x46, 0x11,
                                                        0x81, 0xB8, 0x3E, 0xE2, 0xAD, 0x87, 0xEA, 0x41};

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// True when the text starts with a URI scheme and its colon ("https:", "sip:"). A name with a
// dot before the colon is taken for a host and port ("www.example.com:8080").
bool HasScheme(std::wstring_view text) {
    const std::size_t colon = text.find(L':');
    if (colon == std::wstring_view::npos || colon < 2 || !IsAsciiLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const wchar_t c = text[i];
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != L'+' && c != L'-') return false;
    }
    return true;
}

// The UTF-8 of the text with every octet that isn't kept percent-encoded.
template <typename Keep>
std::string PercentEncoded(std::wstring_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char octet : platform::Utf8FromWide(text)) {
        const auto value = static_cast<unsigned char>(octet);
        if (keep(value)) {
            encoded += octet;
        } else {
            encoded += '%';
            encoded += kHex[value >> 4];
            encoded += kHex[value & 0x0F];
        }
    }
    return encoded;
}

// Octets a URI holds as they are: printable ASCII but for the few that delimit URIs in text.
bool IsUriOctet(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    constexpr std::string_view kExcluded = "\"<>\\^`{|}";
    return kExcluded.find(static_cast<char>(c)) == std::string_view::npos;
}

// Octets a mailto: address holds as they are: the unreserved ones and a few delimiters.
bool IsMailtoOctet(unsigned char c) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c)) return true;
    constexpr std::string_view kKept = "-._~!$'*+@";
    return c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

// The date and time of a FILETIME in UTC.
mail::civil::CivilTime CivilOf(std::uint64_t fileTime) {
    return mail::civil::CivilFromSeconds(static_cast<std::int64_t>(fileTime / kTicksPerSecond));
}

}  // namespace

std::string DateText(std::uint64_t fileTime) {
    const mail::civil::CivilTime date = CivilOf(fileTime);
    if (date.year > kLastYear) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
    return text;
}

std::string TimestampText(std::uint64_t fileTime) {
    const std::string date = DateText(fileTime);
    if (date.empty()) return {};
    const mail::civil::CivilTime time = CivilOf(fileTime);
    char text[16];
    std::snprintf(text, sizeof text, "T%02d%02d%02dZ", time.hour, time.minute, time.second);
    return date + text;
}

std::uint64_t NearestMidnight(std::uint64_t fileTime) {
    const std::uint64_t midnight = fileTime - fileTime % kTicksPerDay;
    const bool pastNoon = fileTime % kTicksPerDay > kTicksPerDay / 2;
    return pastNoon && midnight <= UINT64_MAX - kTicksPerDay ? midnight + kTicksPerDay : midnight;
}

std::string TelUri(std::wstring_view number) {
    const std::wstring trimmed = platform::Trim(number);
    if (trimmed.size() < 2 || trimmed[0] != L'+') return {};
    std::string uri = "tel:+";
    bool anyDigit = false;
    for (std::size_t i = 1; i < trimmed.size(); ++i) {
        const wchar_t c = trimmed[i];
        if (IsAsciiDigit(c)) {
            anyDigit = true;
            uri += static_cast<char>(c);
        } else if (c == L'-' || c == L'.' || c == L'(' || c == L')') {
            uri += static_cast<char>(c);
        } else if (c == L' ') {
            // A space is no separator in a URI: a run of them becomes one dash, and none is
            // needed beside a dash or a dot.
            const wchar_t next = i + 1 < trimmed.size() ? trimmed[i + 1] : L'-';
            if (uri.back() != '-' && uri.back() != '.' && next != L' ' && next != L'-' && next != L'.')
                uri += '-';
        } else {
            return {};
        }
    }
    return anyDigit ? uri : std::string();
}

bool LooksLikeAddress(std::wstring_view text) {
    const std::size_t at = text.rfind(L'@');
    if (at == std::wstring_view::npos || at == 0 || at + 1 == text.size()) return false;
    constexpr std::wstring_view kNever = L"<>()[],;:\"\\";
    for (const wchar_t c : text) {
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || kNever.find(c) != std::wstring_view::npos) return false;
    }
    return true;
}

std::string MailtoUri(std::wstring_view address) {
    return "mailto:" + PercentEncoded(platform::Trim(address), IsMailtoOctet);
}

std::string WebUri(std::wstring_view text) {
    const std::wstring trimmed = platform::Trim(text);
    if (trimmed.empty()) return {};
    const std::string uri = PercentEncoded(trimmed, IsUriOctet);
    return HasScheme(trimmed) ? uri : "http://" + uri;
}

std::string MessagingUri(std::wstring_view text) {
    const std::wstring trimmed = platform::Trim(text);
    if (HasScheme(trimmed)) return PercentEncoded(trimmed, IsUriOctet);
    if (LooksLikeAddress(trimmed)) return "sip:" + PercentEncoded(trimmed, IsUriOctet);
    return {};
}

std::string DataUri(std::string_view mediaType, std::span<const std::uint8_t> bytes) {
    gchar* base64 = g_base64_encode(bytes.data(), bytes.size());
    std::string uri = "data:" + std::string(mediaType) + ";base64," + (base64 != nullptr ? base64 : "");
    g_free(base64);
    return uri;
}

std::string UuidUrn(std::span<const std::uint8_t> key) {
    // A name-based UUID of version 5: the SHA-1 of the namespace and the name, with the version
    // and variant bits set.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, kKeyNamespace.data(), kKeyNamespace.size());
    if (!key.empty()) g_checksum_update(checksum, key.data(), static_cast<gssize>(key.size()));
    std::array<guint8, 20> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    digest[6] = static_cast<guint8>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<guint8>((digest[8] & 0x3F) | 0x80);
    char text[48];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8],
                  digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

}  // namespace contact
