// Fuzz target: the time-zone and recurrence readers on hostile blobs, and both calendar writers
// on an appointment and a task that hold them. The input is a flags byte (bit 0: all day, bit 1:
// a meeting request), a 16-bit length, that many bytes of time-zone blob (both forms are read
// from it), and the rest as the recurrence blob. Nothing may crash or read past a blob; a zone's
// local times stay within a day of UTC; and the files are whole, with no control characters but
// tabs and CRLF line ends (none of the C1 ones either).
//
// With QUINTARO_FUZZ_MAKE_SEEDS=DIR the target writes a few well-formed inputs into DIR as seeds
// and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MailDll/calendar/ICalendarWriter.h"
#include "MailDll/calendar/RecurrencePattern.h"
#include "MailDll/calendar/TimeZoneRules.h"
#include "MailDll/calendar/VCalendarWriter.h"
#include "MailDll/message/MessageFacts.h"
#include "tests/MailDll/calendar/CalendarBlobs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void SetNamed(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid, std::uint16_t type,
              Bytes value) {
    mail::MailProperty property;
    property.type = type;
    property.named = mail::NamedPropertyKey{set, false, lid, {}};
    property.value = std::move(value);
    bag.Set(std::move(property));
}

mail::MailMessage Item(const wchar_t* messageClass, std::uint8_t flags, const Bytes& zone,
                       const Bytes& recurrence) {
    mail::MailMessage message;
    mail::PropertyBag& bag = message.properties;
    bag.SetUnicode(mail::pid::kMessageClass, messageClass);
    bag.SetUnicode(mail::pid::kSubject, L"Fuzz \u00e9");
    Bytes start;
    ByteWriter(start).U64(calendartest::FileTime(2025, 1, 6, 8));
    Bytes end;
    ByteWriter(end).U64(calendartest::FileTime(2025, 1, 6, 9));
    SetNamed(bag, mail::kPsetidAppointment, 0x820D, mail::ptype::kSysTime, start);
    SetNamed(bag, mail::kPsetidAppointment, 0x820E, mail::ptype::kSysTime, end);
    SetNamed(bag, mail::kPsetidAppointment, 0x8215, mail::ptype::kBoolean,
             {static_cast<std::uint8_t>(flags & 1), 0});
    SetNamed(bag, mail::kPsetidAppointment, 0x825E, mail::ptype::kBinary, zone);
    SetNamed(bag, mail::kPsetidAppointment, 0x8260, mail::ptype::kBinary, zone);
    SetNamed(bag, mail::kPsetidAppointment, 0x8233, mail::ptype::kBinary, zone);
    SetNamed(bag, mail::kPsetidAppointment, 0x8216, mail::ptype::kBinary, recurrence);
    SetNamed(bag, mail::kPsetidTask, 0x8104, mail::ptype::kSysTime, start);
    SetNamed(bag, mail::kPsetidTask, 0x8116, mail::ptype::kBinary, recurrence);
    return message;
}

// A whole file with CRLF line ends and no other control characters than tabs.
void CheckFile(const std::string& text) {
    if (text.rfind("BEGIN:VCALENDAR\r\n", 0) != 0 || !text.ends_with("END:VCALENDAR\r\n")) std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineEnd = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                             (c == '\n' && i > 0 && text[i - 1] == '\r');
        const bool c1Control =
            c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F || c1Control) std::abort();
    }
}

void CheckZone(const std::optional<calendar::TimeZoneRules>& zone) {
    if (!zone) return;
    icalcomponent_free(calendar::MakeVTimeZone(*zone));
    for (const std::int64_t utc :
         {calendartest::Seconds1601(1601, 1, 1), calendartest::Seconds1601(2025, 3, 30, 1),
          calendartest::Seconds1601(4500, 12, 31)}) {
        const std::int64_t local = zone->ToLocal(utc);
        if (std::llabs(local - utc) >= 86400 || std::llabs(zone->ToUtc(local) - utc) >= 2 * 86400)
            std::abort();
    }
}

void WriteSeed(const std::string& path, std::uint8_t flags, const Bytes& zone, const Bytes& recurrence) {
    Bytes input{flags};
    ByteWriter(input).U16(static_cast<std::uint16_t>(zone.size())).Bytes(zone).Bytes(recurrence);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

void MakeSeeds(const std::string& folder) {
    const Bytes zone = calendartest::ZoneDefinition(
        u"W. Europe Standard Time", {{2006, -60, 0, -60, {0, 10, 0, 5, 3, 0}, {0, 3, 0, 5, 2, 0}},
                                     {2007, -60, 0, -60, {0, 11, 0, 1, 2, 0}, {0, 3, 0, 2, 2, 0}}});
    calendartest::PatternSpec weekly;
    weekly.frequency = calendartest::kWeekly;
    weekly.patternType = 1;
    weekly.period = 1;
    weekly.typeValues = {0x0A};
    weekly.startDate = calendartest::Minutes1601(2025, 1, 6);
    weekly.deleted = {calendartest::Minutes1601(2025, 1, 8), calendartest::Minutes1601(2025, 1, 13)};
    weekly.modified = {calendartest::Minutes1601(2025, 1, 13)};
    const calendartest::ExceptionSpec moved{calendartest::Minutes1601(2025, 1, 13, 11),
                                            calendartest::Minutes1601(2025, 1, 13, 12),
                                            calendartest::Minutes1601(2025, 1, 13, 9),
                                            "Moved",
                                            u"Moved",
                                            "Room"};
    WriteSeed(folder + "/weekly", 0, zone, calendartest::AppointmentBlob(weekly, 540, 600, {moved}));
    calendartest::PatternSpec monthly;
    monthly.frequency = calendartest::kMonthly;
    monthly.patternType = 3;
    monthly.period = 12;
    monthly.typeValues = {0x3E, 5};
    monthly.endType = calendartest::kEndAfterCount;
    monthly.startDate = calendartest::Minutes1601(2025, 1, 31);
    WriteSeed(folder + "/yearly-nth", 3,
              calendartest::ZoneStruct({0, 300, 0, -60, {0, 11, 0, 1, 2, 0}, {0, 3, 0, 2, 2, 0}}),
              calendartest::PatternBlob(monthly));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QUINTARO_FUZZ_MAKE_SEEDS")) {
        MakeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t zoneSize = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const Bytes zone(data + 3, data + 3 + zoneSize);
    const Bytes recurrence(data + 3 + zoneSize, data + size);
    CheckZone(calendar::ReadTimeZoneDefinition(zone));
    CheckZone(calendar::ReadTimeZoneStruct(zone, L"Zone"));
    calendar::ReadRecurrencePattern(recurrence, false);
    if (const auto pattern = calendar::ReadRecurrencePattern(recurrence, true)) {
        pattern->DeletedStarts();
        calendar::MakeRecurrenceRule(*pattern, icaltime_null_time());
    }
    for (const wchar_t* messageClass :
         {(flags & 2) != 0 ? L"IPM.Schedule.Meeting.Request" : L"IPM.Appointment", L"IPM.Task"}) {
        const mail::MailMessage message = Item(messageClass, flags, zone, recurrence);
        std::string text;
        std::wstring error;
        if (!calendar::WriteICalendar(message, text, error)) std::abort();
        CheckFile(text);
        if (!calendar::WriteVCalendar(message, text, error)) std::abort();
        CheckFile(text);
    }
    return 0;
}
