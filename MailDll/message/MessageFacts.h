// Facts read from a message's properties by every format that writes one: addresses, times, the
// HTML body with its character set, and the named properties of the calendar, contact and task
// property sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "MailDll/message/MailMessage.h"

namespace mail {

// Property sets of the named properties of appointments, contacts, tasks and of every item.
inline constexpr GuidBytes kPsetidAppointment = {0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidTask = {0x03, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidAddress = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidLog = {0x0A, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidNote = {0x0E, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr GuidBytes kPsetidMeeting = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                             0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};

// Numbers of named properties of the contact property set that more than one format shows.
namespace lid {
inline constexpr std::uint32_t kFileUnder = 0x8005;
inline constexpr std::uint32_t kWebPage = 0x802B;
inline constexpr std::uint32_t kDistributionListName = 0x8053;
inline constexpr std::uint32_t kDistributionListOneOffMembers = 0x8054;  // one-off entry id of every member
}  // namespace lid

// The named property of a property set known by its number; null when the message has none.
const MailProperty* FindNamed(const PropertyBag& properties, const GuidBytes& propertySet,
                              std::uint32_t number);
// The text of a named PT_UNICODE or PT_STRING8 property; empty when there is none.
std::wstring NamedText(const PropertyBag& properties, const GuidBytes& propertySet, std::uint32_t number);
std::optional<std::int32_t> NamedLong(const PropertyBag& properties, const GuidBytes& propertySet,
                                      std::uint32_t number);
std::optional<bool> NamedBoolean(const PropertyBag& properties, const GuidBytes& propertySet,
                                 std::uint32_t number);
std::optional<std::uint64_t> NamedFileTime(const PropertyBag& properties, const GuidBytes& propertySet,
                                           std::uint32_t number);

// A PT_SYSTIME property as a FILETIME.
std::optional<std::uint64_t> FileTime(const PropertyBag& properties, std::uint16_t id);
// Seconds since the start of Unix time of a FILETIME; none before 1970.
std::optional<std::int64_t> UnixSeconds(std::uint64_t fileTime);

// The SMTP address of a sender-like or recipient set of properties: the SMTP address, else the
// e-mail address when its type is SMTP (or not given); empty otherwise.
std::wstring SmtpAddress(const PropertyBag& properties, std::uint16_t smtp, std::uint16_t type,
                         std::uint16_t email);
// The sender's name and SMTP address: the represented sender's where the message has one.
std::wstring SenderName(const PropertyBag& properties);
std::wstring SenderSmtpAddress(const PropertyBag& properties);

// The HTML body's bytes and their character set name: a binary HTML body is in the message's
// internet code page. False when the message has no HTML body.
bool HtmlBody(const PropertyBag& properties, std::string& html, std::string& charset);

}  // namespace mail
