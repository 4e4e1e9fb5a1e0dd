#include "MailDll/msg/MsgFormat.h"

#include <cwchar>

namespace msg {

namespace {

std::wstring Hex8Name(const wchar_t* prefix, std::size_t index) {
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L"%08X", static_cast<unsigned>(index));
    return std::wstring(prefix) + suffix;
}

}  // namespace

std::wstring RecipientStorageName(std::size_t index) { return Hex8Name(kRecipientPrefix, index); }

std::wstring AttachmentStorageName(std::size_t index) { return Hex8Name(kAttachmentPrefix, index); }

std::wstring ValueStreamName(std::uint16_t id, std::uint16_t type) {
    wchar_t name[32];
    std::swprintf(name, 32, L"__substg1.0_%04X%04X", static_cast<unsigned>(id), static_cast<unsigned>(type));
    return name;
}

std::wstring MultiValueStreamName(std::uint16_t id, std::uint16_t type, std::size_t index) {
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L"-%08X", static_cast<unsigned>(index));
    return ValueStreamName(id, type) + suffix;
}

}  // namespace msg
