/*
 * Turns stored property bytes into typed values, a sender and an HTML body, without changing the
 * bag. The named readers go through FindNamed and check type and length before decoding, so a
 * value of another type or cut short reads the same as a missing one. The sender functions fall
 * back from one group of properties to the next, with an empty string meaning not found.
 */
#include "MailDll/message/MessageFacts.h"

#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace mail {

const MailProperty* FindNamed(const PropertyBag& properties, const GuidBytes& propertySet,
                              std::uint32_t number) {
    // The key's isString and name keep their defaults, false and empty. Keys compare by every
    // member, so a property known by a string name never matches here, even in the same property
    // set.
    NamedPropertyKey key;
    key.propertySet = propertySet;
    key.number = number;
    return properties.FindNamed(key);
}

std::wstring NamedText(const PropertyBag& properties, const GuidBytes& propertySet, std::uint32_t number) {
    const MailProperty* property = FindNamed(properties, propertySet, number);
    if (property == nullptr) return {};
    if (property->type == ptype::kUnicode) return platform::WideFromUtf16Le(property->value);
    if (property->type == ptype::kString8) return platform::WideFromAnsi(property->value);
    return {};
}

std::optional<std::int32_t> NamedLong(const PropertyBag& properties, const GuidBytes& propertySet,
                                      std::uint32_t number) {
    const MailProperty* property = FindNamed(properties, propertySet, number);
    if (property == nullptr || property->type != ptype::kLong || property->value.size() < 4)
        return std::nullopt;
    // The cast keeps the bit pattern, so the bytes FF FF FF FF read as -1.
    return static_cast<std::int32_t>(ByteReader(property->value).U32(0));
}

std::optional<bool> NamedBoolean(const PropertyBag& properties, const GuidBytes& propertySet,
                                 std::uint32_t number) {
    const MailProperty* property = FindNamed(properties, propertySet, number);
    if (property == nullptr || property->type != ptype::kBoolean || property->value.empty())
        return std::nullopt;
    // Numbers are stored low byte first, so the first byte decides: 01 00 is true, 00 00 false.
    return property->value[0] != 0;
}

std::optional<std::uint64_t> NamedFileTime(const PropertyBag& properties, const GuidBytes& propertySet,
                                           std::uint32_t number) {
    const MailProperty* property = FindNamed(properties, propertySet, number);
    if (property == nullptr || property->type != ptype::kSysTime || property->value.size() < 8)
        return std::nullopt;
    return ByteReader(property->value).U64(0);
}

std::optional<std::uint64_t> FileTime(const PropertyBag& properties, std::uint16_t id) {
    const MailProperty* value = properties.Find(id, ptype::kSysTime);
    if (value == nullptr || value->value.size() < 8) return std::nullopt;
    return ByteReader(value->value).U64(0);
}

std::optional<std::int64_t> UnixSeconds(std::uint64_t fileTime) {
    // Must come before the subtraction, which is unsigned and would wrap to a huge number for an
    // earlier time. A FILETIME counts 100 ns ticks, so 25,000,000 ticks past the epoch give 2
    // seconds, the fraction dropped.
    if (fileTime < kUnixEpochAsFileTime) return std::nullopt;
    return static_cast<std::int64_t>((fileTime - kUnixEpochAsFileTime) / 10000000ULL);
}

std::wstring SmtpAddress(const PropertyBag& properties, std::uint16_t smtp, std::uint16_t type,
                         std::uint16_t email) {
    std::wstring address = properties.GetText(smtp);
    if (!address.empty()) return address;
    const std::wstring addressType = properties.GetText(type);
    // With a type such as EX the e-mail address is not an SMTP one, so the result is empty and the
    // caller can try another group.
    if (addressType.empty() || platform::EqualsNoCase(addressType, L"SMTP")) return properties.GetText(email);
    return {};
}

std::wstring SenderName(const PropertyBag& properties) {
    std::wstring name = properties.GetText(pid::kSentRepresentingName);
    return name.empty() ? properties.GetText(pid::kSenderName) : name;
}

std::wstring SenderSmtpAddress(const PropertyBag& properties) {
    std::wstring address = SmtpAddress(properties, pid::kSentRepresentingSmtpAddress,
                                       pid::kSentRepresentingAddressType, pid::kSentRepresentingEmailAddress);
    if (!address.empty()) return address;
    return SmtpAddress(properties, pid::kSenderSmtpAddress, pid::kSenderAddressType,
                       pid::kSenderEmailAddress);
}

bool HtmlBody(const PropertyBag& properties, std::string& html, std::string& charset) {
    const MailProperty* value = properties.Find(pid::kHtml);
    if (value == nullptr) return false;
    if (value->type == ptype::kUnicode || value->type == ptype::kString8) {
        // The text is encoded anew as UTF-8, so the code page property has no say in this branch.
        html = platform::Utf8FromWide(properties.GetText(pid::kHtml));
        charset = "utf-8";
        return !html.empty();
    }
    html.assign(value->value.begin(), value->value.end());
    const auto codePage = properties.GetLong(pid::kInternetCodePage);
    // The bytes were copied unchanged, so the name must match the encoding they are already in:
    // 1252 gives windows-1252, no code page gives utf-8.
    charset = codePage && *codePage == 65001 ? "utf-8"
              : codePage                     ? "windows-" + std::to_string(*codePage)
                                             : "utf-8";
    // This and the next test replace the windows- name just built, so they have to follow it.
    // 28591 gives iso-8859-1 and 28605 gives iso-8859-15.
    if (codePage && (*codePage == 20127)) charset = "us-ascii";
    if (codePage && (*codePage >= 28591 && *codePage <= 28605))
        charset = "iso-8859-" + std::to_string(*codePage - 28590);
    return !html.empty();
}

}  // namespace mail
