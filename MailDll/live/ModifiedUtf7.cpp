// Modified UTF-7 both ways. Text is UTF-32 in std::wstring; the shifted runs carry it as UTF-16,
// so characters beyond the basic plane travel as surrogate pairs. Decoding checks every byte, so
// a server's name is either decoded whole or refused.
#include "MailDll/live/ModifiedUtf7.h"

#include <cstdint>
#include <vector>

namespace live {

namespace {

const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool IsDirect(wchar_t c) { return c >= 0x20 && c <= 0x7E; }

void AppendUtf16(std::vector<std::uint16_t>& units, wchar_t c) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code >= 0x10000 && code <= 0x10FFFF) {
        units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        // Characters beyond Unicode or lone surrogates can't be sent; the replacement character
        // keeps the rest of the name.
        const bool valid = code < 0xD800 || (code > 0xDFFF && code < 0x10000);
        units.push_back(valid ? static_cast<std::uint16_t>(code) : 0xFFFD);
    }
}

// The UTF-16 units as modified base64, with the last digit's unused bits zero.
std::string Base64(const std::vector<std::uint16_t>& units) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::uint16_t unit : units) {
        bits = (bits << 16) | unit;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += kDigits[(bits >> count) & 0x3F];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0) out += kDigits[(bits << (6 - count)) & 0x3F];
    return out;
}

int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

// Decodes one shifted run (the digits between "&" and "-") into UTF-32; false when invalid.
bool DecodeRun(const std::string& digits, std::wstring& out) {
    std::vector<std::uint16_t> units;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : digits) {
        const int value = DigitValue(c);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 16) {
            count -= 16;
            units.push_back(static_cast<std::uint16_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    if (count >= 6 || bits != 0 || units.empty()) return false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t unit = units[i];
        if (unit == 0) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            const std::uint32_t code = 0x10000 + ((unit - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
            out += static_cast<wchar_t>(code);
            ++i;
        } else {
            out += static_cast<wchar_t>(unit);
        }
    }
    return true;
}

}  // namespace

std::string EncodeMailboxName(const std::wstring& name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == L'&') {
            out += "&-";
            ++i;
        } else if (IsDirect(name[i])) {
            out += static_cast<char>(name[i++]);
        } else {
            std::vector<std::uint16_t> units;
            while (i < name.size() && !IsDirect(name[i])) AppendUtf16(units, name[i++]);
            out += '&' + Base64(units) + '-';
        }
    }
    return out;
}

std::optional<std::wstring> DecodeMailboxName(const std::string& encoded) {
    std::wstring out;
    std::size_t i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        if (!IsDirect(static_cast<unsigned char>(c))) return std::nullopt;
        if (c != '&') {
            out += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        const std::size_t end = encoded.find('-', i + 1);
        if (end == std::string::npos) return std::nullopt;
        if (end == i + 1) {
            out += L'&';
        } else if (!DecodeRun(encoded.substr(i + 1, end - i - 1), out)) {
            return std::nullopt;
        }
        i = end + 1;
    }
    return out;
}

}  // namespace live
