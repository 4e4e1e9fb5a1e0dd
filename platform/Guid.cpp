#include "platform/Guid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cwchar>

namespace platform {

GuidBytes NewGuid() {
    GuidBytes out{};
    // The kernel's random bytes in one call, marked as a random GUID (version 4, variant 1) as
    // libuuid marks them; libuuid seeds its own generator with five more calls each time, so it
    // is used only when the kernel gives no bytes at once.
    if (::getrandom(out.data(), out.size(), GRND_NONBLOCK) == static_cast<ssize_t>(out.size())) {
        out[6] = static_cast<std::uint8_t>((out[6] & 0x0F) | 0x40);
        out[8] = static_cast<std::uint8_t>((out[8] & 0x3F) | 0x80);
        return out;
    }
    uuid_t id;
    uuid_generate_random(id);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = id[i];
    return out;
}

std::wstring GuidText(const GuidBytes& g) {
    wchar_t text[40] = {};
    std::swprintf(text, 40, L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                  g[15]);
    return text;
}

bool GuidFromText(std::wstring_view text, GuidBytes& guid) {
    if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    // Bytes in text order; the first three groups are stored least significant byte first.
    constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    int byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != L'-') return false;
            ++i;
            continue;
        }
        int value = 0;
        for (int half = 0; half < 2; ++half, ++i) {
            const wchar_t c = text[i];
            const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                              : c >= L'A' && c <= L'F' ? c - L'A' + 10
                              : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                                       : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        guid[static_cast<std::size_t>(kOrder[byte++])] = static_cast<std::uint8_t>(value);
    }
    return byte == 16;
}

std::wstring NewGuidText() { return GuidText(NewGuid()); }

}  // namespace platform
