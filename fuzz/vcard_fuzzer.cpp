// Fuzz target: the vCard writer on messages made of hostile property values. The first byte
// picks the item's class (contact, distribution list or other item); then each record adds a
// property: a kind byte (0 tagged, 1 named in the address property set, 2 the public "Keywords",
// 3 a property of an attachment), a 16-bit id or number, a 16-bit type and a 16-bit length with
// that many value bytes. The values of multi-valued strings and binaries are split from the
// value bytes, each one behind a 16-bit length. Nothing may crash or hang, and every card ends
// as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "MailDll/contact/VCardWriter.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/ByteReader.h"

namespace {

std::vector<mail::Bytes> SplitValues(std::span<const std::uint8_t> bytes) {
    std::vector<mail::Bytes> values;
    const ByteReader reader(bytes);
    std::size_t offset = 0;
    while (reader.Has(offset, 2)) {
        const std::size_t length = reader.U16(offset);
        const auto value = reader.Slice(offset + 2, length);
        if (value.size() != length) break;
        values.emplace_back(value.begin(), value.end());
        offset += 2 + length;
    }
    return values;
}

mail::MailProperty MakeProperty(std::uint8_t kind, std::uint16_t id, std::uint16_t type,
                                std::span<const std::uint8_t> value) {
    mail::MailProperty property;
    property.type = type;
    if (kind == 1) {
        property.named = mail::NamedPropertyKey{mail::kPsetidAddress, false, id, L""};
    } else if (kind == 2) {
        property.named = mail::NamedPropertyKey{mail::kPsPublicStrings, true, 0, L"Keywords"};
    } else {
        property.id = id;
    }
    if (mail::ptype::IsVariableMultiple(type)) {
        property.values = SplitValues(value);
    } else {
        property.value.assign(value.begin(), value.end());
    }
    return property;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const wchar_t* const kClasses[] = {L"IPM.Contact", L"IPM.DistList", L"IPM.Note"};
    const ByteReader reader(data, size);
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kMessageClass, kClasses[reader.U8(0) % 3]);
    message.attachments.emplace_back();
    std::size_t offset = 1;
    while (reader.Has(offset, 7)) {
        const std::uint8_t kind = reader.U8(offset);
        const std::uint16_t id = reader.U16(offset + 1);
        const std::uint16_t type = reader.U16(offset + 3);
        const std::size_t length = reader.U16(offset + 5);
        const auto value = reader.Slice(offset + 7, length);
        if (value.size() != length) break;
        offset += 7 + length;
        mail::PropertyBag& bag = kind == 3 ? message.attachments.front().properties : message.properties;
        bag.Set(MakeProperty(kind, id, type, value));
    }
    std::string card;
    std::wstring error;
    if (!contact::WriteVCard(message, card, error) || !card.ends_with("END:VCARD\r\n")) std::abort();
    return 0;
}
