#include "MailDll/msg/MsgFormat.h"

#include <cwchar>
#include <initializer_list>
#include <utility>

namespace msg {

namespace {

// A name of the prefix and the values in upper-case hexadecimal, each with leading zeros to its
// number of digits, made in one allocation (these names are made for every value of every file).
std::wstring HexName(const wchar_t* prefix, std::initializer_list<std::pair<std::uint32_t, int>> values) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    const std::size_t prefixLength = std::wcslen(prefix);
    std::size_t length = prefixLength;
    for (const auto& [value, digits] : values) length += static_cast<std::size_t>(digits);
    std::wstring name(length, L'\0');
    std::wmemcpy(name.data(), prefix, prefixLength);
    std::size_t at = prefixLength;
    for (const auto& [value, digits] : values) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            name[at++] = kDigits[(value >> shift) & 0xF];
    }
    return name;
}

}  // namespace

std::wstring RecipientStorageName(std::size_t index) {
    return HexName(kRecipientPrefix, {{static_cast<std::uint32_t>(index), 8}});
}

std::wstring AttachmentStorageName(std::size_t index) {
    return HexName(kAttachmentPrefix, {{static_cast<std::uint32_t>(index), 8}});
}

std::wstring ValueStreamName(std::uint16_t id, std::uint16_t type) {
    return HexName(L"__substg1.0_", {{id, 4}, {type, 4}});
}

std::wstring MultiValueStreamName(std::uint16_t id, std::uint16_t type, std::size_t index) {
    return ValueStreamName(id, type) + HexName(L"-", {{static_cast<std::uint32_t>(index), 8}});
}

}  // namespace msg
