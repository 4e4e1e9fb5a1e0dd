/*
 * Decodes a one-off entry id into its three strings. ReadOneOffEntryId checks the length and
 * provider id, takes the string width from the flags word, then calls NextString three times. The
 * calls share one offset, so they must run in stored order.
 */
#include "MailDll/message/OneOffEntryId.h"

#include <algorithm>
#include <array>

#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace mail {

namespace {

constexpr std::array<std::uint8_t, 16> kOneOffProvider = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                          0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
constexpr std::size_t kStringsOffset = 24;  // flags, provider id, version, flags word
constexpr std::uint16_t kUnicodeStrings = 0x8000;

// The null-terminated string at the offset; moves the offset past its terminator. None when
// the terminator is missing.
std::optional<std::wstring> NextString(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                       bool unicode) {
    if (unicode) {
        // Steps by whole UTF-16 units, so the zero high byte of a letter is not taken for an end:
        // 41 00 00 00 gives "A" and moves the offset by 4.
        for (std::size_t end = offset; end + 1 < bytes.size(); end += 2) {
            if (bytes[end] != 0 || bytes[end + 1] != 0) continue;
            std::wstring text = platform::WideFromUtf16Le(bytes.subspan(offset, end - offset));
            offset = end + 2;
            return text;
        }
        return std::nullopt;
    }
    // The offset may equal the size after an earlier string; the rest is then empty and no
    // terminator is found.
    const auto rest = bytes.subspan(offset);
    const auto terminator = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (terminator == rest.end()) return std::nullopt;
    const auto length = static_cast<std::size_t>(terminator - rest.begin());
    std::wstring text = platform::WideFromAnsi(rest.first(length));
    offset += length + 1;
    return text;
}

}  // namespace

std::optional<OneOffAddress> ReadOneOffEntryId(std::span<const std::uint8_t> entryId) {
    if (entryId.size() < kStringsOffset) return std::nullopt;
    // The provider id fills bytes 4 to 19 and the flags word bytes 22 and 23, so the length check
    // above covers both reads.
    if (!std::equal(kOneOffProvider.begin(), kOneOffProvider.end(), entryId.begin() + 4)) return std::nullopt;
    const bool unicode = (ByteReader(entryId).U16(22) & kUnicodeStrings) != 0;
    std::size_t offset = kStringsOffset;
    auto name = NextString(entryId, offset, unicode);
    auto type = name ? NextString(entryId, offset, unicode) : std::nullopt;
    auto address = type ? NextString(entryId, offset, unicode) : std::nullopt;
    if (!address) return std::nullopt;
    return OneOffAddress{std::move(*name), std::move(*type), std::move(*address)};
}

}  // namespace mail
