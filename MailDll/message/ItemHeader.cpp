#include "MailDll/message/ItemHeader.h"

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/message/OneOffEntryId.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace mail {

namespace {

// Tagged properties read here only.
constexpr std::uint16_t kDisplayCc = 0x0E03;
constexpr std::uint16_t kDisplayTo = 0x0E04;
constexpr std::uint16_t kAttachmentHidden = 0x7FFE;

// Named properties of appointments and meeting messages.
constexpr std::uint32_t kLocation = 0x8208;
constexpr std::uint32_t kAppointmentStart = 0x820D;
constexpr std::uint32_t kAppointmentEnd = 0x820E;
constexpr std::uint32_t kRecurring = 0x8223;
constexpr std::uint32_t kRecurrenceType = 0x8231;
constexpr std::uint32_t kRecurrencePattern = 0x8232;
constexpr std::uint32_t kToAttendees = 0x823B;
constexpr std::uint32_t kCcAttendees = 0x823C;
constexpr std::uint32_t kCommonStart = 0x8516;
constexpr std::uint32_t kCommonEnd = 0x8517;
// Named properties of contacts and distribution lists.
constexpr std::uint32_t kHomeAddress = 0x801A;
constexpr std::uint32_t kWorkAddress = 0x801B;
// Named properties of tasks.
constexpr std::uint32_t kTaskStatus = 0x8101;
constexpr std::uint32_t kPercentComplete = 0x8102;
constexpr std::uint32_t kTaskStartDate = 0x8104;
constexpr std::uint32_t kTaskDueDate = 0x8105;
constexpr std::uint32_t kTaskDateCompleted = 0x810F;
// Named properties of journal entries.
constexpr std::uint32_t kLogType = 0x8700;
constexpr std::uint32_t kLogStart = 0x8706;
constexpr std::uint32_t kLogDuration = 0x8707;

constexpr std::size_t kMaxListed = 10000;  // recipients, attachments or members listed at most
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr int kLastYearShown = 4500;  // later dates stand for "none"

enum class ItemKind { Mail, Appointment, Contact, DistributionList, Task, Journal, StickyNote };

bool HasClass(const std::wstring& messageClass, std::wstring_view prefix) {
    if (messageClass.size() < prefix.size() || messageClass.compare(0, prefix.size(), prefix) != 0)
        return false;
    return messageClass.size() == prefix.size() || messageClass[prefix.size()] == L'.';
}

ItemKind KindOf(const PropertyBag& properties) {
    const std::wstring messageClass =
        platform::ToLower(platform::Trim(properties.GetText(pid::kMessageClass)));
    if (HasClass(messageClass, L"ipm.appointment") || HasClass(messageClass, L"ipm.schedule.meeting"))
        return ItemKind::Appointment;
    if (HasClass(messageClass, L"ipm.contact")) return ItemKind::Contact;
    if (HasClass(messageClass, L"ipm.distlist")) return ItemKind::DistributionList;
    if (HasClass(messageClass, L"ipm.task")) return ItemKind::Task;
    if (HasClass(messageClass, L"ipm.activity")) return ItemKind::Journal;
    if (HasClass(messageClass, L"ipm.stickynote")) return ItemKind::StickyNote;
    return ItemKind::Mail;
}

// Line ends of any kind as "\n", surrounding blanks removed.
std::wstring Clean(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return platform::Trim(out);
}

class Fields {
public:
    void Add(std::wstring_view label, std::wstring_view value) {
        std::wstring cleaned = Clean(value);
        if (!cleaned.empty()) m_fields.push_back({std::wstring(label), std::move(cleaned)});
    }
    std::vector<HeaderField> Take() { return std::move(m_fields); }

private:
    std::vector<HeaderField> m_fields;
};

std::wstring TwoDigits(std::int64_t value) { return (value < 10 ? L"0" : L"") + std::to_wstring(value); }

// "Tue, 05 Mar 2024" of a day counted from 1601-01-01.
std::wstring DayText(std::int64_t day) {
    const civil::CivilTime date = civil::CivilFromSeconds(day * civil::kSecondsPerDay);
    static constexpr std::array<const wchar_t*, 7> kWeekdays = {L"Sun", L"Mon", L"Tue", L"Wed",
                                                                L"Thu", L"Fri", L"Sat"};
    static constexpr std::array<const wchar_t*, 12> kMonths = {
        L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    return std::wstring(kWeekdays[static_cast<std::size_t>(civil::WeekdayOfDay(day))]) + L", " +
           TwoDigits(date.day) + L" " + kMonths[static_cast<std::size_t>(date.month - 1)] + L" " +
           std::to_wstring(date.year);
}

// "Name <address>", or whichever of the two there is.
std::wstring Person(const std::wstring& name, const std::wstring& address) {
    const std::wstring trimmedName = platform::Trim(name);
    const std::wstring trimmedAddress = platform::Trim(address);
    if (trimmedAddress.empty() || platform::EqualsNoCase(trimmedName, trimmedAddress)) return trimmedName;
    if (trimmedName.empty()) return trimmedAddress;
    return trimmedName + L" <" + trimmedAddress + L">";
}

std::wstring Joined(const std::vector<std::wstring>& items, std::wstring_view separator) {
    std::wstring out;
    for (const std::wstring& item : items) {
        if (item.empty()) continue;
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// The recipients of a kind (1 to, 2 cc, 3 bcc), "; "-separated.
std::wstring RecipientsOfType(const MailMessage& message, std::int32_t type) {
    std::vector<std::wstring> people;
    for (const MailRecipient& recipient : message.recipients) {
        if (people.size() >= kMaxListed) break;
        const auto recipientType = recipient.properties.GetLong(pid::kRecipientType);
        if (!recipientType || (*recipientType & 0xF) != type) continue;
        const PropertyBag& bag = recipient.properties;
        people.push_back(Person(bag.GetText(pid::kDisplayName),
                                SmtpAddress(bag, pid::kSmtpAddress, pid::kAddressType, pid::kEmailAddress)));
    }
    return Joined(people, L"; ");
}

std::wstring Sender(const PropertyBag& properties) {
    return Person(SenderName(properties), SenderSmtpAddress(properties));
}

std::wstring UtcTime(std::optional<std::uint64_t> fileTime) {
    return fileTime ? FormatUtcTime(*fileTime) : L"";
}
std::wstring Day(std::optional<std::uint64_t> fileTime) { return fileTime ? FormatDay(*fileTime) : L""; }

std::wstring AttachmentName(const MailAttachment& attachment) {
    for (const std::wstring& name :
         {attachment.fileName, attachment.properties.GetText(pid::kAttachLongFileName),
          attachment.properties.GetText(pid::kAttachFileName),
          attachment.properties.GetText(pid::kDisplayName)}) {
        if (!platform::Trim(name).empty()) return name;
    }
    return attachment.embedded ? attachment.embedded->properties.GetText(pid::kSubject) : L"";
}

std::wstring AttachmentNames(const MailMessage& message) {
    std::vector<std::wstring> names;
    for (const MailAttachment& attachment : message.attachments) {
        if (names.size() >= kMaxListed) break;
        const MailProperty* hidden = attachment.properties.Find(kAttachmentHidden, ptype::kBoolean);
        if (hidden != nullptr && !hidden->value.empty() && hidden->value[0] != 0) continue;
        names.push_back(platform::Trim(AttachmentName(attachment)));
    }
    return Joined(names, L"; ");
}

void MailFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    fields.Add(L"From", Sender(bag));
    auto sent = FileTime(bag, pid::kClientSubmitTime);
    fields.Add(L"Sent", UtcTime(sent ? sent : FileTime(bag, pid::kDeliveryTime)));
    const std::wstring to = RecipientsOfType(message, 1);
    fields.Add(L"To", message.recipients.empty() ? bag.GetText(kDisplayTo) : to);
    const std::wstring cc = RecipientsOfType(message, 2);
    fields.Add(L"Cc", message.recipients.empty() ? bag.GetText(kDisplayCc) : cc);
    fields.Add(L"Subject", bag.GetText(pid::kSubject));
    fields.Add(L"Attachments", AttachmentNames(message));
}

std::wstring Recurrence(const PropertyBag& bag) {
    std::wstring pattern = NamedText(bag, kPsetidAppointment, kRecurrencePattern);
    if (!platform::Trim(pattern).empty()) return pattern;
    if (NamedBoolean(bag, kPsetidAppointment, kRecurring) == false) return {};
    switch (NamedLong(bag, kPsetidAppointment, kRecurrenceType).value_or(0)) {
        case 1:
            return L"Occurs every day";
        case 2:
            return L"Occurs every week";
        case 3:
            return L"Occurs every month";
        case 4:
            return L"Occurs every year";
        default:
            return {};
    }
}

void AppointmentFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    fields.Add(L"Subject", bag.GetText(pid::kSubject));
    fields.Add(L"Location", NamedText(bag, kPsetidAppointment, kLocation));
    auto start = NamedFileTime(bag, kPsetidAppointment, kAppointmentStart);
    auto end = NamedFileTime(bag, kPsetidAppointment, kAppointmentEnd);
    fields.Add(L"Start", UtcTime(start ? start : NamedFileTime(bag, kPsetidCommon, kCommonStart)));
    fields.Add(L"End", UtcTime(end ? end : NamedFileTime(bag, kPsetidCommon, kCommonEnd)));
    fields.Add(L"Recurrence", Recurrence(bag));
    fields.Add(L"Organizer", Sender(bag));
    const bool listed = !message.recipients.empty();
    fields.Add(L"Required Attendees",
               listed ? RecipientsOfType(message, 1) : NamedText(bag, kPsetidAppointment, kToAttendees));
    fields.Add(L"Optional Attendees",
               listed ? RecipientsOfType(message, 2) : NamedText(bag, kPsetidAppointment, kCcAttendees));
}

// An address from its parts: street, then city, state and postal code, then country.
std::wstring AddressFromParts(const std::wstring& street, const std::wstring& city, const std::wstring& state,
                              const std::wstring& postalCode, const std::wstring& country) {
    std::wstring place = platform::Trim(city);
    if (!platform::Trim(state).empty()) place += (place.empty() ? L"" : L", ") + platform::Trim(state);
    if (!platform::Trim(postalCode).empty())
        place += (place.empty() ? L"" : L" ") + platform::Trim(postalCode);
    return Joined({platform::Trim(street), place, platform::Trim(country)}, L"\n");
}

std::wstring BusinessAddress(const PropertyBag& bag) {
    std::wstring whole = NamedText(bag, kPsetidAddress, kWorkAddress);
    if (!platform::Trim(whole).empty()) return whole;
    auto part = [&](std::uint32_t named, std::uint16_t tagged) {
        std::wstring text = NamedText(bag, kPsetidAddress, named);
        return platform::Trim(text).empty() ? bag.GetText(tagged) : text;
    };
    return AddressFromParts(part(0x8045, 0x3A29), part(0x8046, 0x3A27), part(0x8047, 0x3A28),
                            part(0x8048, 0x3A2A), part(0x8049, 0x3A26));
}

std::wstring HomeAddress(const PropertyBag& bag) {
    std::wstring whole = NamedText(bag, kPsetidAddress, kHomeAddress);
    if (!platform::Trim(whole).empty()) return whole;
    return AddressFromParts(bag.GetText(0x3A5D), bag.GetText(0x3A59), bag.GetText(0x3A5C),
                            bag.GetText(0x3A5B), bag.GetText(0x3A5A));
}

// The contact's e-mail address of a slot; its display name where the address is no SMTP one.
std::wstring ContactEmail(const PropertyBag& bag, std::uint32_t displayNameLid) {
    const std::wstring address = platform::Trim(NamedText(bag, kPsetidAddress, displayNameLid + 3));
    const std::wstring addressType = platform::Trim(NamedText(bag, kPsetidAddress, displayNameLid + 2));
    const bool smtp = addressType.empty() || platform::EqualsNoCase(addressType, L"SMTP");
    if (!address.empty() && smtp) return address;
    const std::wstring displayName = NamedText(bag, kPsetidAddress, displayNameLid);
    return platform::Trim(displayName).empty() ? address : displayName;
}

void ContactFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    std::wstring name = bag.GetText(pid::kDisplayName);
    if (platform::Trim(name).empty()) name = bag.GetText(pid::kSubject);
    if (platform::Trim(name).empty()) name = NamedText(bag, kPsetidAddress, mail::lid::kFileUnder);
    fields.Add(L"Full Name", name);
    fields.Add(L"Company", bag.GetText(pid::kCompanyName));
    fields.Add(L"Job Title", bag.GetText(pid::kTitle));
    fields.Add(L"E-mail", ContactEmail(bag, 0x8080));
    fields.Add(L"E-mail 2", ContactEmail(bag, 0x8090));
    fields.Add(L"E-mail 3", ContactEmail(bag, 0x80A0));
    static constexpr std::array<std::pair<const wchar_t*, std::uint16_t>, 13> kPhones = {{
        {L"Business", 0x3A08},
        {L"Business 2", 0x3A1B},
        {L"Business Fax", 0x3A24},
        {L"Company Main", 0x3A57},
        {L"Home", 0x3A09},
        {L"Home 2", 0x3A2F},
        {L"Home Fax", 0x3A25},
        {L"Mobile", 0x3A1C},
        {L"Pager", 0x3A21},
        {L"Car", 0x3A1E},
        {L"Assistant", 0x3A2E},
        {L"Primary", 0x3A1A},
        {L"Other", 0x3A1F},
    }};
    for (const auto& [label, id] : kPhones) fields.Add(label, bag.GetText(id));
    fields.Add(L"Business Address", BusinessAddress(bag));
    fields.Add(L"Home Address", HomeAddress(bag));
    std::wstring webPage = bag.GetText(pid::kBusinessHomePage);
    fields.Add(L"Web Page", platform::Trim(webPage).empty()
                                ? NamedText(bag, kPsetidAddress, mail::lid::kWebPage)
                                : webPage);
    fields.Add(L"Birthday", Day(FileTime(bag, pid::kBirthday)));
}

std::wstring Members(const PropertyBag& bag) {
    const MailProperty* members = FindNamed(bag, kPsetidAddress, mail::lid::kDistributionListOneOffMembers);
    if (members == nullptr || members->type != (ptype::kMultiple | ptype::kBinary)) return {};
    std::vector<std::wstring> people;
    for (const Bytes& entryId : members->values) {
        if (people.size() >= kMaxListed) break;
        if (const auto address = ReadOneOffEntryId(entryId)) {
            people.push_back(Person(address->displayName, address->address));
        }
    }
    return Joined(people, L"\n");
}

void DistributionListFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    std::wstring name = NamedText(bag, kPsetidAddress, mail::lid::kDistributionListName);
    if (platform::Trim(name).empty()) name = bag.GetText(pid::kDisplayName);
    if (platform::Trim(name).empty()) name = bag.GetText(pid::kSubject);
    fields.Add(L"Name", name);
    fields.Add(L"Members", Members(bag));
}

std::wstring TaskStatus(std::optional<std::int32_t> status) {
    static constexpr std::array<const wchar_t*, 5> kStatuses = {L"Not Started", L"In Progress", L"Completed",
                                                                L"Waiting on someone else", L"Deferred"};
    if (!status || *status < 0 || *status >= static_cast<std::int32_t>(kStatuses.size())) return {};
    return kStatuses[static_cast<std::size_t>(*status)];
}

std::wstring PercentComplete(const PropertyBag& bag) {
    const MailProperty* value = FindNamed(bag, kPsetidTask, kPercentComplete);
    if (value == nullptr || value->type != ptype::kDouble || value->value.size() < 8) return {};
    const double fraction = std::bit_cast<double>(ByteReader(value->value).U64(0));
    if (!std::isfinite(fraction) || fraction < 0.0 || fraction > 1.0) return {};
    return std::to_wstring(static_cast<int>(std::lround(fraction * 100.0))) + L"%";
}

void TaskFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    fields.Add(L"Subject", bag.GetText(pid::kSubject));
    fields.Add(L"Start Date", Day(NamedFileTime(bag, kPsetidTask, kTaskStartDate)));
    fields.Add(L"Due Date", Day(NamedFileTime(bag, kPsetidTask, kTaskDueDate)));
    fields.Add(L"Status", TaskStatus(NamedLong(bag, kPsetidTask, kTaskStatus)));
    fields.Add(L"% Complete", PercentComplete(bag));
    fields.Add(L"Date Completed", Day(NamedFileTime(bag, kPsetidTask, kTaskDateCompleted)));
}

std::wstring Duration(std::optional<std::int32_t> minutes) {
    if (!minutes || *minutes < 0) return {};
    if (*minutes >= 60 && *minutes % 60 == 0) {
        const std::int32_t hours = *minutes / 60;
        return std::to_wstring(hours) + (hours == 1 ? L" hour" : L" hours");
    }
    return std::to_wstring(*minutes) + (*minutes == 1 ? L" minute" : L" minutes");
}

void JournalFields(const MailMessage& message, Fields& fields) {
    const PropertyBag& bag = message.properties;
    fields.Add(L"Subject", bag.GetText(pid::kSubject));
    fields.Add(L"Entry Type", NamedText(bag, kPsetidLog, kLogType));
    fields.Add(L"Start", UtcTime(NamedFileTime(bag, kPsetidLog, kLogStart)));
    fields.Add(L"Duration", Duration(NamedLong(bag, kPsetidLog, kLogDuration)));
}

}  // namespace

std::vector<HeaderField> HeaderFields(const MailMessage& message) {
    Fields fields;
    switch (KindOf(message.properties)) {
        case ItemKind::Mail:
            MailFields(message, fields);
            break;
        case ItemKind::Appointment:
            AppointmentFields(message, fields);
            break;
        case ItemKind::Contact:
            ContactFields(message, fields);
            break;
        case ItemKind::DistributionList:
            DistributionListFields(message, fields);
            break;
        case ItemKind::Task:
            TaskFields(message, fields);
            break;
        case ItemKind::Journal:
            JournalFields(message, fields);
            break;
        case ItemKind::StickyNote:
            fields.Add(L"Modified", UtcTime(FileTime(message.properties, pid::kLastModificationTime)));
            break;
    }
    return fields.Take();
}

std::wstring FormatUtcTime(std::uint64_t fileTime) {
    if (fileTime == 0) return {};
    const auto seconds = static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond);
    const civil::CivilTime time = civil::CivilFromSeconds(seconds);
    if (time.year > kLastYearShown) return {};
    return DayText(civil::DayOf(seconds)) + L" " + TwoDigits(time.hour) + L":" + TwoDigits(time.minute) +
           L" UTC";
}

std::wstring FormatDay(std::uint64_t fileTime) {
    if (fileTime == 0) return {};
    const auto seconds = static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond);
    const std::int64_t day = civil::NearestDayOf(seconds);
    if (civil::CivilFromSeconds(day * civil::kSecondsPerDay).year > kLastYearShown) return {};
    return DayText(day);
}

}  // namespace mail
