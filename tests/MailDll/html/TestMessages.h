// Building blocks of the messages the document writers' tests write: text, times, numbers and
// named properties set as a store would hold them, recipients and one-off entry ids.
#pragma once

#include <bit>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

namespace testmessages {

inline mail::Bytes Le64(std::uint64_t value) {
    mail::Bytes bytes;
    ByteWriter(bytes).U64(value);
    return bytes;
}

inline mail::Bytes Utf16(const std::wstring& text) {
    const std::string bytes = platform::Utf16LeFromWide(text);
    return mail::Bytes(bytes.begin(), bytes.end());
}

inline void SetTime(mail::PropertyBag& bag, std::uint16_t id, std::uint64_t fileTime) {
    bag.SetBytes(id, mail::ptype::kSysTime, Le64(fileTime));
}

inline void SetNamed(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                     std::uint16_t type, mail::Bytes value, std::vector<mail::Bytes> values = {}) {
    mail::MailProperty property;
    property.type = type;
    property.named = mail::NamedPropertyKey{set, false, lid, {}};
    property.value = std::move(value);
    property.values = std::move(values);
    bag.Set(std::move(property));
}

inline void SetNamedText(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                         const std::wstring& text) {
    SetNamed(bag, set, lid, mail::ptype::kUnicode, Utf16(text));
}

inline void SetNamedTime(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                         std::uint64_t fileTime) {
    SetNamed(bag, set, lid, mail::ptype::kSysTime, Le64(fileTime));
}

inline void SetNamedLong(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                         std::int32_t value) {
    mail::Bytes bytes;
    ByteWriter(bytes).U32(static_cast<std::uint32_t>(value));
    SetNamed(bag, set, lid, mail::ptype::kLong, bytes);
}

inline void SetNamedDouble(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                           double value) {
    SetNamed(bag, set, lid, mail::ptype::kDouble, Le64(std::bit_cast<std::uint64_t>(value)));
}

inline void SetNamedBoolean(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid,
                            bool value) {
    SetNamed(bag, set, lid, mail::ptype::kBoolean, {static_cast<std::uint8_t>(value ? 1 : 0), 0});
}

inline mail::MailRecipient Recipient(const std::wstring& name, const std::wstring& address,
                                     std::int32_t type) {
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, name);
    recipient.properties.SetUnicode(mail::pid::kAddressType, L"SMTP");
    recipient.properties.SetUnicode(mail::pid::kEmailAddress, address);
    recipient.properties.SetLong(mail::pid::kRecipientType, type);
    return recipient;
}

// A one-off entry id with UTF-16 strings.
inline mail::Bytes OneOffEntryId(const std::wstring& name, const std::wstring& address) {
    mail::Bytes bytes = {0,    0,    0,    0,    0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                         0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02, 0,    0,    0x01, 0x90};
    for (const std::wstring& text : {name, std::wstring(L"SMTP"), address}) {
        const mail::Bytes utf16 = Utf16(text);
        bytes.insert(bytes.end(), utf16.begin(), utf16.end());
        bytes.insert(bytes.end(), {0, 0});
    }
    return bytes;
}

// Every "\r\n" as "\n", so that texts of RTF and of HTML compare alike.
inline std::wstring Lf(std::wstring text) {
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at))
        text.erase(at, 1);
    return text;
}

}  // namespace testmessages
