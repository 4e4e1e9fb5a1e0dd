// Messages of each class written as iCalendar (read back with libical's parser) and as
// vCalendar 1.0 (read line by line): the facts a calendar program shows come out of the item's
// properties, texts keep their characters and lose their control characters, and hostile
// property values still give a file.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <bit>
#include <cmath>
#include <map>
#include <memory>

#include "MailDll/calendar/ICalendarWriter.h"
#include "MailDll/calendar/VCalendarWriter.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/msg/MsgReader.h"
#include "platform/Text.h"
#include "tests/MailDll/calendar/CalendarBlobs.h"
#include "tests/support/TestSupport.h"

namespace {

using calendartest::Bytes;
using calendartest::FileTime;
using calendartest::Minutes1601;

// ---- Messages ----

Bytes U32(std::uint32_t value) {
    Bytes bytes;
    // The writer is a temporary that fills the vector; the bytes outlive it.
    ByteWriter(bytes).U32(value);
    return bytes;
}
Bytes U64(std::uint64_t value) {
    Bytes bytes;
    ByteWriter(bytes).U64(value);
    return bytes;
}
Bytes Utf16(const std::wstring& text) {
    // The bytes are stored without a terminator being added, so the value's length alone ends the
    // text.
    const std::string bytes = platform::Utf16LeFromWide(text);
    return Bytes(bytes.begin(), bytes.end());
}

// Stores a property named by set and number, the false marking it as not named by a string. Tests
// call it again with the same set and number to override what Appointment() has put in.
void SetNamed(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid, std::uint16_t type,
              Bytes value) {
    mail::MailProperty property;
    property.type = type;
    property.named = mail::NamedPropertyKey{set, false, lid, {}};
    property.value = std::move(value);
    bag.Set(std::move(property));
}
void SetTime(mail::PropertyBag& bag, const mail::GuidBytes& set, std::uint32_t lid, std::uint64_t fileTime) {
    SetNamed(bag, set, lid, mail::ptype::kSysTime, U64(fileTime));
}
// A multi-valued property fills values, one entry for each keyword, and leaves value empty. It is
// named by the string, so its number stays 0.
void SetKeywords(mail::PropertyBag& bag, const std::vector<std::wstring>& keywords) {
    mail::MailProperty property;
    property.type = mail::ptype::kUnicode | mail::ptype::kMultiple;
    property.named = mail::NamedPropertyKey{mail::kPsPublicStrings, true, 0, L"Keywords"};
    for (const std::wstring& keyword : keywords) property.values.push_back(Utf16(keyword));
    bag.Set(std::move(property));
}

// Builds an SMTP recipient. Types 1, 2 and 3 are expected back as required, optional and
// non-participant.
mail::MailRecipient Recipient(const std::wstring& name, const std::wstring& address, std::int32_t type,
                              std::int32_t flags = 0) {
    mail::MailRecipient recipient;
    recipient.properties.SetUnicode(mail::pid::kDisplayName, name);
    recipient.properties.SetUnicode(mail::pid::kAddressType, L"SMTP");
    recipient.properties.SetUnicode(mail::pid::kEmailAddress, address);
    recipient.properties.SetLong(mail::pid::kRecipientType, type);
    // Appointment() passes 0x0002 here for the organizer, who is then expected as ORGANIZER and
    // not among the attendees.
    recipient.properties.SetLong(0x5FFD, flags);
    return recipient;
}

void SetSender(mail::MailMessage& message, const std::wstring& name, const std::wstring& address) {
    message.properties.SetUnicode(mail::pid::kSenderName, name);
    message.properties.SetUnicode(mail::pid::kSenderAddressType, L"SMTP");
    message.properties.SetUnicode(mail::pid::kSenderEmailAddress, address);
}

// Covers two- and three-byte UTF-8 characters and the comma and semicolon, which both formats
// escape in texts.
const std::wstring kSubject = L"R\u00e9sum\u00e9 review \u2615, part 1; of 2";
// 22 bytes, of which 16 to 19 hold an instance date and are zero for a whole series. Written as
// hex digits they make the expected 44-character UID.
const Bytes kObjectId = {0x04, 0x00, 0x00, 0x00, 0x82, 0x00, 0xE0, 0x00, 0x74, 0xC5, 0xB7,
                         0x10, 0x1A, 0x82, 0xE0, 0x08, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD};
// UTC+1, and UTC+2 in summer (-60 and another -60). Standard time starts on the last Sunday of
// October at 03:00, daylight time on the last Sunday of March at 02:00.
const calendartest::ZoneRuleSpec kCentralEurope{2007, -60, 0, -60, {0, 10, 0, 5, 3, 0}, {0, 3, 0, 5, 2, 0}};

// An appointment's event times: Monday 2025-01-06 09:00-10:00 in Central European time.
mail::MailMessage Appointment(const std::wstring& messageClass = L"IPM.Appointment") {
    // The item most tests start from. They override single properties afterwards, so a changed
    // value here moves the expectations of several tests.
    mail::MailMessage message;
    mail::PropertyBag& bag = message.properties;
    bag.SetUnicode(mail::pid::kMessageClass, messageClass);
    bag.SetUnicode(mail::pid::kSubject, kSubject);
    // Has two control characters that must vanish and a final backslash that must be escaped. The
    // space after \x7f also ends the hex escape, which would otherwise swallow the "e" of "end".
    bag.SetUnicode(mail::pid::kBody, L"Line one\r\nLine two\x01\x7f end\\");
    SetNamed(bag, mail::kPsetidAppointment, 0x8208, mail::ptype::kUnicode, Utf16(L"Room \u00c5"));
    // Stored in UTC: 08:00 is 09:00 local at a bias of -60.
    SetTime(bag, mail::kPsetidAppointment, 0x820D, FileTime(2025, 1, 6, 8));
    SetTime(bag, mail::kPsetidAppointment, 0x820E, FileTime(2025, 1, 6, 9));
    // Gives the writer the zone's name and rules; the expected local times and TZID depend on it.
    SetNamed(bag, mail::kPsetidAppointment, 0x825E, mail::ptype::kBinary,
             calendartest::ZoneDefinition(u"W. Europe Standard Time", {kCentralEurope}));
    SetNamed(bag, mail::kPsetidMeeting, 0x0003, mail::ptype::kBinary, kObjectId);
    // The 0 here is what TRANSP is expected to show as free time, and the 3 below comes back as
    // SEQUENCE.
    SetNamed(bag, mail::kPsetidAppointment, 0x8205, mail::ptype::kLong, U32(0));
    SetNamed(bag, mail::kPsetidAppointment, 0x8201, mail::ptype::kLong, U32(3));
    // Switches the reminder on; the next property is its lead time in minutes, expected as -PT15M.
    SetNamed(bag, mail::kPsetidCommon, 0x8503, mail::ptype::kBoolean, {1, 0});
    SetNamed(bag, mail::kPsetidCommon, 0x8501, mail::ptype::kLong, U32(15));
    // These two are expected as CLASS PRIVATE and as the highest priority, 1.
    bag.SetLong(0x0036, 2);
    bag.SetLong(0x0017, 2);
    SetKeywords(bag, {L"Blue", L"Work"});
    bag.SetBytes(mail::pid::kCreationTime, mail::ptype::kSysTime, U64(FileTime(2024, 12, 1, 10)));
    bag.SetBytes(0x3008, mail::ptype::kSysTime, U64(FileTime(2024, 12, 2, 11)));
    // The sender and the recipient flagged 0x0002 are the same person, so the organizer comes out
    // alike from either.
    SetSender(message, L"Org Anizer", L"org@example.org");
    message.recipients.push_back(Recipient(L"Org Anizer", L"org@example.org", 1, 0x0002));
    // The double quotes test the CN parameter, which cannot hold them even when quoted.
    message.recipients.push_back(Recipient(L"Ann \"A\" Lee", L"ann@example.org", 1));
    message.recipients.push_back(Recipient(L"Bo", L"bo@example.org", 2));
    message.recipients.push_back(Recipient(L"Projector", L"projector@example.org", 3));
    return message;
}

// Weekly on Monday and Wednesday until 2025-03-31, the 8th of January deleted, the 13th moved
// to 11:00 with a subject of its own.
void MakeRecurring(mail::MailMessage& message) {
    calendartest::PatternSpec spec;
    spec.frequency = calendartest::kWeekly;
    spec.patternType = 1;
    spec.period = 1;
    // Bit n stands for weekday n counted from Sunday: 2 + 8 = 10 is Monday and Wednesday.
    spec.typeValues = {(1u << 1) | (1u << 3)};
    spec.endType = calendartest::kEndOnDate;
    spec.startDate = Minutes1601(2025, 1, 6);
    spec.endDate = Minutes1601(2025, 3, 31);
    // Both days have lost their regular instance, but the 13th is in modified as well. That is how
    // a reader tells a moved instance from a dropped one.
    spec.deleted = {Minutes1601(2025, 1, 8), Minutes1601(2025, 1, 13)};
    spec.modified = {Minutes1601(2025, 1, 13)};
    // Local times, the third being the start the pattern would have given. The empty location
    // leaves its flag clear.
    const calendartest::ExceptionSpec moved{Minutes1601(2025, 1, 13, 11),
                                            Minutes1601(2025, 1, 13, 12),
                                            Minutes1601(2025, 1, 13, 9),
                                            "Moved",
                                            u"Moved \u00e9",
                                            ""};
    // The offsets are minutes after local midnight, 540 and 600, and agree with the 08:00 and
    // 09:00 UTC set by Appointment().
    SetNamed(message.properties, mail::kPsetidAppointment, 0x8216, mail::ptype::kBinary,
             calendartest::AppointmentBlob(spec, 9 * 60, 10 * 60, {moved}));
}

// ---- Reading the files ----

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Calendar = std::unique_ptr<icalcomponent, ComponentFree>;

Calendar WriteAndParse(const mail::MailMessage& message) {
    std::string text;
    std::wstring error;
    // A failed write is recorded but does not stop here, since ASSERT cannot be used in a function
    // that returns a value. The parser gives null for text without a component, so callers check
    // the result.
    EXPECT_TRUE(calendar::WriteICalendar(message, text, error));
    return Calendar(icalparser_parse_string(text.c_str()));
}

// Collects direct children only, so an alarm is found from its event and not from the calendar.
// libical keeps the position of the walk inside the parent; finishing the walk first lets callers
// start others on the same parent.
std::vector<icalcomponent*> Children(icalcomponent* parent, icalcomponent_kind kind) {
    std::vector<icalcomponent*> children;
    for (icalcomponent* c = icalcomponent_get_first_component(parent, kind); c != nullptr;
         c = icalcomponent_get_next_component(parent, kind))
        children.push_back(c);
    return children;
}

// Walks to the end before returning for the same reason: a Value() call on this component would
// reset the position.
std::vector<icalproperty*> Properties(icalcomponent* component, icalproperty_kind kind) {
    std::vector<icalproperty*> properties;
    for (icalproperty* p = icalcomponent_get_first_property(component, kind); p != nullptr;
         p = icalcomponent_get_next_property(component, kind))
        properties.push_back(p);
    return properties;
}

// A property's value as text (unescaped for text values), "" when the component has none.
std::string Value(icalcomponent* component, icalproperty_kind kind) {
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    // A missing property and an empty text both give "", so comparing with "" is how the tests
    // check that a property was left out.
    if (property == nullptr) return "";
    const icalvalue* value = icalproperty_get_value(property);
    // Text goes through its own getter because the general string form keeps the escapes, such as
    // a backslash before a comma.
    if (icalvalue_isa(value) == ICAL_TEXT_VALUE) return icalvalue_get_text(value);
    return icalproperty_get_value_as_string(property);
}

std::string Parameter(icalcomponent* component, icalproperty_kind kind, const char* name) {
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    // A missing property and a missing parameter both end as "", since std::string must not be
    // built from null.
    const char* value = property ? icalproperty_get_parameter_as_string(property, name) : nullptr;
    return value ? value : "";
}

std::string VCalendar(const mail::MailMessage& message) {
    std::string text;
    std::wstring error;
    EXPECT_TRUE(calendar::WriteVCalendar(message, text, error));
    return text;
}

// The logical lines of a vCalendar file by property name (quoted-printable soft line breaks
// joined and decoded), checking that every line ends in CRLF and is at most 76 characters.
std::multimap<std::string, std::string> VCalendarLines(const std::string& text) {
    std::multimap<std::string, std::string> lines;
    std::string logical;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "line without CRLF";
        // Without a line end the position cannot advance, so the loop stops after recording the
        // failure.
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        // Physical lines pile up here until a line is complete; a soft break goes round the loop
        // without clearing it.
        logical += line;
        // The encoding counts only if it is named before the first colon, among the parameters.
        // Continuation lines are judged by the start of the joined line, so they stay quoted.
        const bool quoted = logical.find("QUOTED-PRINTABLE") < logical.find(':');
        // The length limit is checked on quoted-printable lines only.
        if (quoted) {
            EXPECT_LE(line.size(), 76u) << line;
        }
        // A real equals sign is encoded as =3D, so a bare one at the end of a line can only be a
        // soft break.
        if (quoted && !logical.empty() && logical.back() == '=') {
            logical.pop_back();  // a soft line break
            continue;
        }
        const std::size_t colon = logical.find(':');
        // Parameters stay part of the name on unquoted lines, giving keys such as
        // "ATTENDEE;ROLE=ORGANIZER".
        std::string name = logical.substr(0, colon);
        std::string value = logical.substr(colon + 1);
        if (quoted) {
            std::string decoded;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '=' && i + 2 < value.size() + 1) {
                    // "=C3" becomes the byte 0xC3, and the three characters are passed by i += 2
                    // and the loop's own step. Decoding after the joining keeps characters whole
                    // whose bytes lie on both sides of a soft break.
                    decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    decoded += value[i];
                }
            }
            value = decoded;
            // Drops the parameters so that tests find a text as "SUMMARY" whether or not it needed
            // encoding.
            name = name.substr(0, name.find(';'));
        }
        lines.emplace(name, value);
        logical.clear();
    }
    return lines;
}

std::string Line(const std::multimap<std::string, std::string>& lines, const std::string& name) {
    const auto found = lines.lower_bound(name);  // the first line of that name
    return found == lines.end() || found->first != name ? "<none>" : found->second;
}

// Must stay below kSubject: namespace-scope objects of one source file are initialized in the
// order they are defined.
const std::string kSubjectUtf8 = platform::Utf8FromWide(kSubject);

// ---- Events ----

TEST(CalendarWriters, RecurringAppointmentAsICalendar) {
    mail::MailMessage message = Appointment();
    MakeRecurring(message);
    const Calendar calendar = WriteAndParse(message);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(Value(calendar.get(), ICAL_VERSION_PROPERTY), "2.0");
    // A plain appointment is no scheduling message, so it names no method.
    EXPECT_EQ(Value(calendar.get(), ICAL_METHOD_PROPERTY), "");
    const auto zones = Children(calendar.get(), ICAL_VTIMEZONE_COMPONENT);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(Value(zones[0], ICAL_TZID_PROPERTY), "W. Europe Standard Time");
    const auto events = Children(calendar.get(), ICAL_VEVENT_COMPONENT);
    // The series comes first, then one event for the moved instance.
    ASSERT_EQ(events.size(), 2u);
    icalcomponent* series = events[0];
    EXPECT_EQ(Value(series, ICAL_UID_PROPERTY), "040000008200E00074C5B7101A82E00800000000ABCD");
    EXPECT_EQ(Value(series, ICAL_SUMMARY_PROPERTY), kSubjectUtf8);
    // The parser turns an escaped line break into a single LF, hence no CR here; both control
    // characters are gone.
    EXPECT_EQ(Value(series, ICAL_DESCRIPTION_PROPERTY), "Line one\nLine two end\\");
    EXPECT_EQ(Value(series, ICAL_LOCATION_PROPERTY), "Room \xC3\x85");
    EXPECT_EQ(Value(series, ICAL_DTSTART_PROPERTY), "20250106T090000");
    EXPECT_EQ(Parameter(series, ICAL_DTSTART_PROPERTY, "TZID"), "W. Europe Standard Time");
    EXPECT_EQ(Value(series, ICAL_DTEND_PROPERTY), "20250106T100000");
    // The last start, Monday 31 March 09:00, is in summer time.
    EXPECT_EQ(Value(series, ICAL_RRULE_PROPERTY), "FREQ=WEEKLY;UNTIL=20250331T070000Z;BYDAY=MO,WE");
    // Only the dropped 8th is excluded. The 13th is in the blob's deleted list too, but here a
    // RECURRENCE-ID event replaces it.
    ASSERT_EQ(Properties(series, ICAL_EXDATE_PROPERTY).size(), 1u);
    EXPECT_EQ(Value(series, ICAL_EXDATE_PROPERTY), "20250108T090000");
    EXPECT_EQ(Parameter(series, ICAL_EXDATE_PROPERTY, "TZID"), "W. Europe Standard Time");
    EXPECT_EQ(Value(series, ICAL_CLASS_PROPERTY), "PRIVATE");
    EXPECT_EQ(Value(series, ICAL_PRIORITY_PROPERTY), "1");
    EXPECT_EQ(Properties(series, ICAL_CATEGORIES_PROPERTY).size(), 2u);
    EXPECT_EQ(Value(series, ICAL_TRANSP_PROPERTY), "TRANSPARENT");
    EXPECT_EQ(Value(series, ICAL_SEQUENCE_PROPERTY), "3");
    EXPECT_EQ(Value(series, ICAL_CREATED_PROPERTY), "20241201T100000Z");
    EXPECT_EQ(Value(series, ICAL_LASTMODIFIED_PROPERTY), "20241202T110000Z");
    EXPECT_EQ(Value(series, ICAL_ORGANIZER_PROPERTY), "mailto:org@example.org");
    // Joins address, role and name into one string each, so a single comparison checks order,
    // roles and the organizer's absence.
    std::vector<std::string> attendees;
    for (icalproperty* attendee : Properties(series, ICAL_ATTENDEE_PROPERTY))
        attendees.push_back(std::string(icalproperty_get_attendee(attendee)) + " " +
                            icalproperty_get_parameter_as_string(attendee, "ROLE") + " " +
                            icalproperty_get_parameter_as_string(attendee, "CN"));
    // The order is that of the recipients, and the double quotes in Ann's name have become
    // apostrophes.
    EXPECT_EQ(attendees,
              (std::vector<std::string>{"mailto:ann@example.org REQ-PARTICIPANT Ann 'A' Lee",
                                        "mailto:bo@example.org OPT-PARTICIPANT Bo",
                                        "mailto:projector@example.org NON-PARTICIPANT Projector"}));
    const auto alarms = Children(series, ICAL_VALARM_COMPONENT);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(Value(alarms[0], ICAL_ACTION_PROPERTY), "DISPLAY");
    EXPECT_EQ(Value(alarms[0], ICAL_TRIGGER_PROPERTY), "-PT15M");
    // The moved instance: same UID, its original start, its own subject and time.
    icalcomponent* moved = events[1];
    EXPECT_EQ(Value(moved, ICAL_UID_PROPERTY), Value(series, ICAL_UID_PROPERTY));
    // Names the start the rule would have produced, in the series' own zone, which is how a
    // calendar program knows which occurrence to replace.
    EXPECT_EQ(Value(moved, ICAL_RECURRENCEID_PROPERTY), "20250113T090000");
    EXPECT_EQ(Parameter(moved, ICAL_RECURRENCEID_PROPERTY, "TZID"), "W. Europe Standard Time");
    EXPECT_EQ(Value(moved, ICAL_DTSTART_PROPERTY), "20250113T110000");
    EXPECT_EQ(Value(moved, ICAL_SUMMARY_PROPERTY), "Moved \xC3\xA9");
    // A rule here would make the moved instance repeat as a second series.
    EXPECT_EQ(Value(moved, ICAL_RRULE_PROPERTY), "");
}

TEST(CalendarWriters, RecurringAppointmentAsVCalendar) {
    mail::MailMessage message = Appointment();
    MakeRecurring(message);
    const std::string text = VCalendar(message);
    const auto lines = VCalendarLines(text);
    EXPECT_EQ(Line(lines, "VERSION"), "1.0");
    EXPECT_EQ(lines.count("BEGIN"), 3u);  // the calendar, the series and the moved instance
    // Times are in UTC in this format, with no zone component to refer to: 09:00 local is 08:00Z.
    EXPECT_EQ(Line(lines, "DTSTART"), "20250106T080000Z");
    EXPECT_EQ(Line(lines, "DTEND"), "20250106T090000Z");
    EXPECT_EQ(Line(lines, "SUMMARY"), "R\xC3\xA9sum\xC3\xA9 review \xE2\x98\x95\\, part 1\\; of 2");
    EXPECT_EQ(Line(lines, "DESCRIPTION"), "Line one\r\nLine two end\\\\");
    // W1 is every week, followed by the days and the same UTC end as in the iCalendar rule.
    EXPECT_EQ(Line(lines, "RRULE"), "W1 MO WE 20250331T070000Z");
    // The moved instance is an event of its own, so its original start is excluded too.
    EXPECT_EQ(Line(lines, "EXDATE"), "20250108T080000Z;20250113T080000Z");
    EXPECT_EQ(Line(lines, "CLASS"), "PRIVATE");
    EXPECT_EQ(Line(lines, "PRIORITY"), "1");
    EXPECT_EQ(Line(lines, "CATEGORIES"), "Blue;Work");
    EXPECT_EQ(Line(lines, "ATTENDEE;ROLE=ORGANIZER"), "Org Anizer <org@example.org>");
    // Types 2 and 3 differ in EXPECT here, where iCalendar uses ROLE.
    EXPECT_EQ(Line(lines, "ATTENDEE;ROLE=ATTENDEE;EXPECT=REQUEST"), "Bo <bo@example.org>");
    EXPECT_EQ(Line(lines, "ATTENDEE;ROLE=ATTENDEE;EXPECT=FYI"), "Projector <projector@example.org>");
    // The alarm is an absolute time, 15 minutes before 08:00Z, not an offset.
    EXPECT_EQ(Line(lines, "AALARM"), "20250106T074500Z;;0;");
    // A nonzero value means that the event does not block time.
    EXPECT_EQ(Line(lines, "TRANSP"), "1");
    // Searched in the raw text because Line() would return the series' start. 11:00 local in
    // January is 10:00Z.
    EXPECT_NE(text.find("DTSTART:20250113T100000Z\r\n"), std::string::npos);
}

TEST(CalendarWriters, AllDayEventIsWrittenAsLocalDates) {
    mail::MailMessage message = Appointment();
    // Midnight to midnight in Central European time.
    SetTime(message.properties, mail::kPsetidAppointment, 0x820D, FileTime(2025, 7, 9, 22));
    // July is at UTC+2, so 22:00 UTC is the next local midnight: the event covers 10 July only.
    // Dates taken from the UTC values would be a day early.
    SetTime(message.properties, mail::kPsetidAppointment, 0x820E, FileTime(2025, 7, 10, 22));
    // Marks the item as lasting all day; without it the midnights would be ordinary times.
    SetNamed(message.properties, mail::kPsetidAppointment, 0x8215, mail::ptype::kBoolean, {1, 0});
    const Calendar calendar = WriteAndParse(message);
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    EXPECT_EQ(Value(event, ICAL_DTSTART_PROPERTY), "20250710");
    // The end date is exclusive, so a one-day event ends on the 11th.
    EXPECT_EQ(Value(event, ICAL_DTEND_PROPERTY), "20250711");
    // Plain dates refer to no zone, so none is defined.
    EXPECT_TRUE(Children(calendar.get(), ICAL_VTIMEZONE_COMPONENT).empty());
    const auto lines = VCalendarLines(VCalendar(message));
    // Local midnight without a Z, so the day does not shift in a reader's own zone.
    EXPECT_EQ(Line(lines, "DTSTART"), "20250710T000000");
    EXPECT_EQ(Line(lines, "DTEND"), "20250711T000000");
}

// An empty method or status means that the property must be absent. An empty answer also skips the
// checks meant for replies.
struct MeetingCase {
    const wchar_t* messageClass;
    const char* method;
    const char* status;
    const char* answer;
};

TEST(CalendarWriters, MeetingMessagesCarryTheirMethod) {
    const MeetingCase cases[] = {
        {L"IPM.Schedule.Meeting.Request", "REQUEST", "", ""},
        {L"IPM.Schedule.Meeting.Canceled", "CANCEL", "CANCELLED", ""},
        {L"IPM.Schedule.Meeting.Resp.Pos", "REPLY", "", "ACCEPTED"},
        {L"IPM.Schedule.Meeting.Resp.Neg", "REPLY", "", "DECLINED"},
        {L"IPM.Schedule.Meeting.Resp.Tent", "REPLY", "", "TENTATIVE"},
        {L"IPM.Schedule.Meeting.Notification.Forward", "", "", ""},
    };
    for (const MeetingCase& meeting : cases) {
        // Names the message class in a failure, since all rows share the same checks.
        SCOPED_TRACE(platform::Utf8FromWide(meeting.messageClass));
        mail::MailMessage message = Appointment(meeting.messageClass);
        const Calendar calendar = WriteAndParse(message);
        EXPECT_EQ(Value(calendar.get(), ICAL_METHOD_PROPERTY), meeting.method);
        icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
        // Ends the whole test and not just this row, as the checks below would use the null
        // pointer.
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(Value(event, ICAL_STATUS_PROPERTY), meeting.status);
        if (*meeting.answer == '\0') continue;
        // A reply comes from the attendee who answers, to the organizer it was sent to.
        EXPECT_EQ(Value(event, ICAL_ORGANIZER_PROPERTY), "mailto:org@example.org");
        // The item has four recipients, yet a reply names just the one attendee whose answer it
        // carries.
        ASSERT_EQ(Properties(event, ICAL_ATTENDEE_PROPERTY).size(), 1u);
        EXPECT_EQ(Parameter(event, ICAL_ATTENDEE_PROPERTY, "PARTSTAT"), meeting.answer);
    }
}

TEST(CalendarWriters, MeetingAboutOneInstanceNamesItWithTheSeriesId) {
    mail::MailMessage message = Appointment(L"IPM.Schedule.Meeting.Request");
    Bytes instanceId = kObjectId;
    // Bytes 16 and 17 hold the year with the high byte first, 0x07E9 = 2025, then month 1 and day
    // 0x0D = 13.
    instanceId[16] = 0x07;  // 2025-01-13
    instanceId[17] = 0xE9;
    instanceId[18] = 0x01;
    instanceId[19] = 0x0D;
    SetNamed(message.properties, mail::kPsetidMeeting, 0x0003, mail::ptype::kBinary, instanceId);
    // The instance's original start in UTC, expected below as 09:00 local.
    SetTime(message.properties, mail::kPsetidAppointment, 0x8228, FileTime(2025, 1, 13, 8));
    const Calendar calendar = WriteAndParse(message);
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    // The date bytes are zero again in the UID. Left in, they would give each instance an id that
    // does not match its series.
    EXPECT_EQ(Value(event, ICAL_UID_PROPERTY), "040000008200E00074C5B7101A82E00800000000ABCD");
    EXPECT_EQ(Value(event, ICAL_RECURRENCEID_PROPERTY), "20250113T090000");
}

// ---- Tasks, journal entries and everything else ----

TEST(CalendarWriters, TaskIsAToDo) {
    mail::MailMessage message;
    mail::PropertyBag& bag = message.properties;
    bag.SetUnicode(mail::pid::kMessageClass, L"IPM.Task");
    bag.SetUnicode(mail::pid::kSubject, L"File taxes");
    SetTime(bag, mail::kPsetidTask, 0x8104, FileTime(2025, 4, 1));
    // Start and due are midnights that stand for days, so they are expected as plain dates. The
    // completion below is a moment and keeps its time in UTC.
    SetTime(bag, mail::kPsetidTask, 0x8105, FileTime(2025, 4, 15));
    SetTime(bag, mail::kPsetidTask, 0x810F, FileTime(2025, 4, 14, 22));
    SetNamed(bag, mail::kPsetidTask, 0x8101, mail::ptype::kLong, U32(2));
    // The double is stored as its eight raw bytes. 0.999 must come out as 100, so cutting the
    // percentage down to 99 would fail.
    SetNamed(bag, mail::kPsetidTask, 0x8102, mail::ptype::kDouble, U64(std::bit_cast<std::uint64_t>(0.999)));
    calendartest::PatternSpec yearly;
    yearly.frequency = calendartest::kYearly;
    // A day-of-month pattern: day 1, repeated after 12 months. The month is not in these values
    // and has to come from the start date, April.
    yearly.patternType = 2;
    yearly.period = 12;
    yearly.typeValues = {1};
    yearly.startDate = Minutes1601(2025, 4, 1);
    // A task keeps the bare pattern, without the appointment part that MakeRecurring() adds.
    SetNamed(bag, mail::kPsetidTask, 0x8116, mail::ptype::kBinary, calendartest::PatternBlob(yearly));
    bag.SetLong(0x0017, 0);
    const Calendar calendar = WriteAndParse(message);
    const auto tasks = Children(calendar.get(), ICAL_VTODO_COMPONENT);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(Value(tasks[0], ICAL_SUMMARY_PROPERTY), "File taxes");
    EXPECT_EQ(Value(tasks[0], ICAL_DTSTART_PROPERTY), "20250401");
    EXPECT_EQ(Value(tasks[0], ICAL_DUE_PROPERTY), "20250415");
    EXPECT_EQ(Value(tasks[0], ICAL_STATUS_PROPERTY), "COMPLETED");
    EXPECT_EQ(Value(tasks[0], ICAL_PERCENTCOMPLETE_PROPERTY), "100");
    EXPECT_EQ(Value(tasks[0], ICAL_COMPLETED_PROPERTY), "20250414T220000Z");
    // Twelve months make one year, so no interval is written, and a pattern that never ends has
    // neither UNTIL nor COUNT.
    EXPECT_EQ(Value(tasks[0], ICAL_RRULE_PROPERTY), "FREQ=YEARLY;BYMONTHDAY=1;BYMONTH=4");
    EXPECT_EQ(Value(tasks[0], ICAL_PRIORITY_PROPERTY), "9");
    const auto lines = VCalendarLines(VCalendar(message));
    // One BEGIN for the calendar and one for the task.
    EXPECT_EQ(lines.count("BEGIN"), 2u);
    // The task has no object id, so only the presence of a UID is checked and not its value.
    EXPECT_NE(lines.find("UID"), lines.end());
    EXPECT_EQ(Line(lines, "DUE"), "20250415T000000");
    EXPECT_EQ(Line(lines, "COMPLETED"), "20250414T220000Z");
    EXPECT_EQ(Line(lines, "STATUS"), "COMPLETED");
    // The low importance is 3 in this format, where iCalendar has 9.
    EXPECT_EQ(Line(lines, "PRIORITY"), "3");
    // Every year (YM1) in month 4, with #0 for no end.
    EXPECT_EQ(Line(lines, "RRULE"), "YM1 4 #0");
    EXPECT_NE(VCalendar(message).find("BEGIN:VTODO\r\n"), std::string::npos);
}

// A message class, the property that must date it and the component it must become.
struct DatedCase {
    const wchar_t* messageClass;
    std::uint16_t timeProperty;  // 0: the journal's start
    const char* icalendarKind;
};

TEST(CalendarWriters, EveryOtherClassIsDatedByTheItem) {
    const DatedCase cases[] = {
        {L"IPM.Activity", 0, "VJOURNAL"},
        {L"IPM.Note", mail::pid::kClientSubmitTime, "VJOURNAL"},
        {L"IPM.Post", mail::pid::kDeliveryTime, "VJOURNAL"},
        {L"IPM.Contact", mail::pid::kCreationTime, "VJOURNAL"},
        {L"IPM.StickyNote", mail::pid::kCreationTime, "VJOURNAL"},
        {L"IPM.DistList", mail::pid::kCreationTime, "VJOURNAL"},
        {L"IPM.TaskRequest", mail::pid::kClientSubmitTime, "VJOURNAL"},
    };
    for (const DatedCase& dated : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(dated.messageClass));
        mail::MailMessage message;
        message.properties.SetUnicode(mail::pid::kMessageClass, dated.messageClass);
        message.properties.SetUnicode(mail::pid::kSubject, kSubject);
        message.properties.SetUnicode(mail::pid::kBody, L"Body");
        if (dated.timeProperty == 0) {
            // The creation time set next is a decoy from 2020: a journal entry must prefer its own
            // start.
            SetTime(message.properties, mail::kPsetidLog, 0x8706, FileTime(2025, 2, 3, 4, 5));
            message.properties.SetBytes(mail::pid::kCreationTime, mail::ptype::kSysTime,
                                        U64(FileTime(2020, 1, 1)));
        } else {
            message.properties.SetBytes(dated.timeProperty, mail::ptype::kSysTime,
                                        U64(FileTime(2025, 2, 3, 4, 5)));
        }
        const Calendar calendar = WriteAndParse(message);
        // These items carry no zone, so the first component under the calendar is the item itself.
        icalcomponent* item = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(icalcomponent_kind_to_string(icalcomponent_isa(item)), dated.icalendarKind);
        EXPECT_EQ(Value(item, ICAL_SUMMARY_PROPERTY), kSubjectUtf8);
        EXPECT_EQ(Value(item, ICAL_DESCRIPTION_PROPERTY), "Body");
        // With no zone to convert to, the time stays in UTC and ends in Z.
        EXPECT_EQ(Value(item, ICAL_DTSTART_PROPERTY), "20250203T040500Z");
        const auto lines = VCalendarLines(VCalendar(message));
        EXPECT_EQ(Line(lines, "DTSTART"), "20250203T040500Z");
        // There is no end time to take, so the end equals the start.
        EXPECT_EQ(Line(lines, "DTEND"), "20250203T040500Z");
        EXPECT_EQ(Line(lines, "SUMMARY"), "R\xC3\xA9sum\xC3\xA9 review \xE2\x98\x95\\, part 1\\; of 2");
    }
}

// ---- Long texts, real items and hostile values ----

// Every line of an iCalendar text ends in CRLF, has no other CR or LF and is at most 75 octets.
void ExpectFoldedLines(const std::string& text) {
    std::size_t at = 0;
    // Each turn takes one line and moves past its CRLF; when no further CRLF is found, at is left
    // just behind the last one.
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        // size() counts UTF-8 bytes and leaves out the CRLF, the way the format defines its limit.
        EXPECT_LE(line.size(), 75u) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    // Equal only if the text's last line is terminated too.
    EXPECT_EQ(at, text.size());
}

TEST(CalendarWriters, LongTextsAreFoldedAndKeepTheirCharacters) {
    mail::MailMessage message = Appointment();
    std::wstring body;
    // 13 UTF-8 bytes each time, 2600 in all, so the text folds many times. The equals sign tests
    // its escape in quoted-printable.
    for (int i = 0; i < 200; ++i) body += L"\u65e5\u672c\u8a9e \u00e9=";
    message.properties.SetUnicode(mail::pid::kBody, body);
    // Subjects of two-byte characters whose lines end on and around a fold.
    for (int length = 30; length < 45; ++length) {
        // One single-byte letter and then two-byte characters: with "SUMMARY:" in front, 30 of
        // them make 69 bytes, 33 exactly 75 and 34 already 77. The loop thus crosses the limit
        // where a fold could split a character.
        const std::wstring subject = L"a" + std::wstring(static_cast<std::size_t>(length), L'\u0178');
        message.properties.SetUnicode(mail::pid::kSubject, subject);
        std::string text;
        std::wstring error;
        ASSERT_TRUE(calendar::WriteICalendar(message, text, error));
        ExpectFoldedLines(text);
        const Calendar calendar(icalparser_parse_string(text.c_str()));
        icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
        // Parsing removes the folds, so a character lost or added at one shows up as a difference.
        EXPECT_EQ(Value(event, ICAL_SUMMARY_PROPERTY), platform::Utf8FromWide(subject));
        EXPECT_EQ(Value(event, ICAL_DESCRIPTION_PROPERTY), platform::Utf8FromWide(body));
    }
    // The same body through soft line breaks, which VCalendarLines() joins and decodes.
    EXPECT_EQ(Line(VCalendarLines(VCalendar(message)), "DESCRIPTION"), platform::Utf8FromWide(body));
}

TEST(CalendarWriters, RealItemsKeepTheirTimes) {
    mail::MailMessage appointment;
    mail::MailMessage task;
    std::wstring error;
    // The fixtures are read through the .msg reader, so this test also covers property types and
    // ids as stored files hold them.
    ASSERT_TRUE(
        msg::ReadMsgFile(testsupport::FixturePath("items/poi-msgClassAppointment.msg"), appointment, error));
    ASSERT_TRUE(msg::ReadMsgFile(testsupport::FixturePath("items/poi-msgClassTask.msg"), task, error));
    const Calendar calendar = WriteAndParse(appointment);
    icalcomponent* event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    EXPECT_EQ(Value(event, ICAL_SUMMARY_PROPERTY), "Quick brown fox");
    EXPECT_EQ(Value(event, ICAL_DTSTART_PROPERTY), "20170228T133000");
    EXPECT_EQ(Parameter(event, ICAL_DTSTART_PROPERTY, "TZID"), "Eastern Standard Time");
    // 13:30 Eastern Standard Time is UTC-5 in February, hence 18:30Z.
    EXPECT_EQ(Line(VCalendarLines(VCalendar(appointment)), "DTSTART"), "20170228T183000Z");
    const Calendar tasks = WriteAndParse(task);
    icalcomponent* todo = icalcomponent_get_first_component(tasks.get(), ICAL_VTODO_COMPONENT);
    EXPECT_EQ(Value(todo, ICAL_SUMMARY_PROPERTY), "Must jump over the lazy dog");
    EXPECT_EQ(Value(todo, ICAL_DUE_PROPERTY), "20170310");
}

TEST(CalendarWriters, HostileValuesStillGiveAFile) {
    mail::MailMessage message = Appointment(L"IPM.Appointment");
    mail::PropertyBag& bag = message.properties;
    SetNamed(bag, mail::kPsetidAppointment, 0x820D, mail::ptype::kLong, U32(5));  // a start of the wrong type
    // Two bytes where a time needs eight.
    SetNamed(bag, mail::kPsetidAppointment, 0x820E, mail::ptype::kSysTime, {1, 2});
    // Ends in the middle of the pattern's second word.
    SetNamed(bag, mail::kPsetidAppointment, 0x8216, mail::ptype::kBinary, {0x04, 0x30, 0x04});
    // Any length or count read from it is the largest its field can hold, far beyond the 5000
    // bytes present.
    SetNamed(bag, mail::kPsetidAppointment, 0x825E, mail::ptype::kBinary, Bytes(5000, 0xFF));
    // The wrong type for an object id, so the UID has to be made another way.
    SetNamed(bag, mail::kPsetidMeeting, 0x0003, mail::ptype::kUnicode, Utf16(L"not binary"));
    SetNamed(bag, mail::kPsetidAppointment, 0x8205, mail::ptype::kLong, U32(77));
    // As a signed number this is the lowest 32-bit value, which cannot be negated without
    // overflow. The reminder is still switched on by Appointment().
    SetNamed(bag, mail::kPsetidCommon, 0x8501, mail::ptype::kLong, U32(0x80000000));
    // NaN compares false with any bound, so a plain range check may let it through to an integer
    // conversion.
    SetNamed(bag, mail::kPsetidTask, 0x8102, mail::ptype::kDouble,
             U64(std::bit_cast<std::uint64_t>(std::nan(""))));
    bag.SetLong(0x0036, 99);
    mail::MailAttachment attached;  // an attached message that is no instance of anything
    attached.embedded = std::make_unique<mail::MailMessage>();
    message.attachments.push_back(std::move(attached));
    // With start and end unreadable, this is the time expected as DTSTART.
    message.properties.SetBytes(mail::pid::kCreationTime, mail::ptype::kSysTime, U64(FileTime(2025, 1, 1)));
    const Calendar calendar = WriteAndParse(message);
    ASSERT_TRUE(calendar);
    const auto events = Children(calendar.get(), ICAL_VEVENT_COMPONENT);
    // One event only: neither the broken pattern nor the attached message may add another.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Value(events[0], ICAL_SUMMARY_PROPERTY), kSubjectUtf8);
    EXPECT_EQ(Value(events[0], ICAL_DTSTART_PROPERTY), "20250101T000000Z");  // dated like any item
    // The out-of-range value 99 is left out and not mapped to some class; the same holds for 77
    // and TRANSP below.
    EXPECT_EQ(Value(events[0], ICAL_CLASS_PROPERTY), "");
    EXPECT_EQ(Value(events[0], ICAL_RRULE_PROPERTY), "");
    EXPECT_EQ(Value(events[0], ICAL_TRANSP_PROPERTY), "");
    EXPECT_EQ(Value(events[0], ICAL_UID_PROPERTY).size(), 16u);  // made from the item's facts
    EXPECT_EQ(Line(VCalendarLines(VCalendar(message)), "SUMMARY"),
              "R\xC3\xA9sum\xC3\xA9 review \xE2\x98\x95\\, part 1\\; of 2");
}

TEST(CalendarWriters, FilesAreWrittenNewOnly) {
    const mail::MailMessage message = Appointment();
    testsupport::TempFolder folder;
    // Both formats go through the same steps, with each conditional picking the matching function.
    for (const bool icalendar : {true, false}) {
        const std::wstring path = folder.Path() + (icalendar ? L"/item.ics" : L"/item.vcs");
        std::wstring error;
        std::string expected;
        ASSERT_TRUE(icalendar ? calendar::WriteICalendarFile(message, path, error)
                              : calendar::WriteVCalendarFile(message, path, error));
        ASSERT_TRUE(icalendar ? calendar::WriteICalendar(message, expected, error)
                              : calendar::WriteVCalendar(message, expected, error));
        const Bytes written = testsupport::ReadFileBytes(path);
        // The file must hold the in-memory text byte for byte, so no byte order mark and no
        // changed line ends.
        EXPECT_EQ(std::string(written.begin(), written.end()), expected);
        // The path exists by now, so a second write must fail and give a reason instead of
        // replacing the file.
        EXPECT_FALSE(icalendar ? calendar::WriteICalendarFile(message, path, error)
                               : calendar::WriteVCalendarFile(message, path, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
