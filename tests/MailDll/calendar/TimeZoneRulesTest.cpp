// Time-zone rules of items: hand-built definitions and structures give the local times they
// should, and a VTIMEZONE whose observances libical reads back to the same local times; broken
// blobs give no zone.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "MailDll/calendar/TimeZoneRules.h"
#include "MailDll/message/MessageFacts.h"
#include "tests/MailDll/calendar/CalendarBlobs.h"

namespace {

using calendartest::Bytes;
using calendartest::Seconds1601;
using calendartest::ZoneRuleSpec;

// Seconds from 1 January 1601, where the times in these tests start, to 1 January 1970, where
// time_t starts: 134774 days of 86400 seconds.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;

// The three numbers after the year are minutes to add to local time to get UTC: the base, then
// what standard and daylight time add to it. Here -60 gives +01:00, and -60 more gives +02:00 in
// summer. The dates say when standard and then daylight time begins: month, weekday from Sunday as
// 0, week of the month with 5 for the last, hour and minute. So {0, 10, 0, 5, 3, 0} is the last
// Sunday of October at 03:00.
const ZoneRuleSpec kCentralEurope{2007, -60, 0, -60, {0, 10, 0, 5, 3, 0}, {0, 3, 0, 5, 2, 0}};
// Empty change dates mean that the zone has no daylight time, so the base of -330 minutes, +05:30,
// holds all year.
const ZoneRuleSpec kIndia{2007, -330, 0, 0, {}, {}};
// Standard time begins in April and daylight time in October, so daylight time runs across the new
// year and the changes come in the opposite order within a year.
const ZoneRuleSpec kSydney{2008, -600, 0, -60, {0, 4, 0, 1, 3, 0}, {0, 10, 0, 1, 2, 0}};
const ZoneRuleSpec kUsEastern2006{2006, 300, 0, -60, {0, 10, 0, 5, 2, 0}, {0, 4, 0, 1, 2, 0}};
const ZoneRuleSpec kUsEastern2007{2007, 300, 0, -60, {0, 11, 0, 1, 2, 0}, {0, 3, 0, 2, 2, 0}};

// Both are seconds since 1601. The local one counts the wall clock as if it were UTC, so the
// difference between the two is the offset in force.
struct LocalTime {
    std::int64_t utc;
    std::int64_t local;
};

struct ZoneCase {
    const char* what;
    Bytes blob;
    bool olderStructure;
    std::vector<LocalTime> times;
    std::vector<std::string> observances;  // kind, DTSTART, offsets and RRULE of each
};

// The older structure holds rules but no name, so its reader is given a text beside the blob,
// whereas a definition carries its own name.
std::optional<calendar::TimeZoneRules> Read(const ZoneCase& zoneCase) {
    return zoneCase.olderStructure ? calendar::ReadTimeZoneStruct(zoneCase.blob, L"(UTC-05:00) Eastern Time")
                                   : calendar::ReadTimeZoneDefinition(zoneCase.blob);
}

// Works on the absolute value, so the sign is written once and the minutes cannot come out
// negative. For 19800 seconds the hours are 19800 / 3600 = 5 and the minutes 330 % 60 = 30, giving
// +0530.
std::string Offset(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", seconds < 0 ? '-' : '+', std::abs(seconds) / 3600,
                  std::abs(seconds) / 60 % 60);
    return text;
}

// Puts an observance on one line, as in "STANDARD 16010101T000000 +0530>+0530". The rule is added
// only if there is one, so a zone without changes ends at its offsets.
std::string Describe(icalcomponent* observance) {
    std::string text = icalcomponent_isa(observance) == ICAL_XDAYLIGHT_COMPONENT ? "DAYLIGHT " : "STANDARD ";
    // This form of the call returns a buffer that libical owns and uses again later, so the text
    // is appended at once and must not be freed.
    text += icaltime_as_ical_string(icalcomponent_get_dtstart(observance));
    text += " " + Offset(icalproperty_get_tzoffsetfrom(
                      icalcomponent_get_first_property(observance, ICAL_TZOFFSETFROM_PROPERTY)));
    text += ">" + Offset(icalproperty_get_tzoffsetto(
                      icalcomponent_get_first_property(observance, ICAL_TZOFFSETTO_PROPERTY)));
    if (icalproperty* rule = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
        text += std::string(" ") + icalrecurrencetype_as_string(&recurrence);
    }
    return text;
}

// The local time libical gives for a UTC time by its own reading of the VTIMEZONE.
std::int64_t LibicalLocal(icalcomponent* vtimezone, std::int64_t utc) {
    icaltimezone* zone = icaltimezone_new();
    // The zone takes ownership of the component it is given and frees it with itself. The clone
    // leaves the caller's VTIMEZONE intact for the next time to be checked.
    icaltimezone_set_component(zone, icalcomponent_new_clone(vtimezone));
    const icaltimetype time =
        icaltime_from_timet_with_zone(utc - kUnixEpochSeconds, 0, icaltimezone_get_utc_timezone());
    icaltimetype local = icaltime_convert_to_zone(time, zone);
    // Without its zone the value is bare wall-clock fields, so the seconds below count local time
    // in the same way as LocalTime::local.
    local.zone = nullptr;
    const std::int64_t seconds = icaltime_as_timet(local) + kUnixEpochSeconds;
    // The 1 asks libical to free the structure itself along with its contents, which is right for
    // a zone made with icaltimezone_new.
    icaltimezone_free(zone, 1);
    return seconds;
}

class ZoneTable : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTable, GivesLocalTimesAndTheVTimeZoneThatSaysThem) {
    const ZoneCase& zoneCase = GetParam();
    const auto zone = Read(zoneCase);
    ASSERT_TRUE(zone);
    // The component belongs to the caller of MakeVTimeZone, and the deleter frees it whichever way
    // the test ends.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> vtimezone(calendar::MakeVTimeZone(*zone),
                                                                       icalcomponent_free);
    std::vector<std::string> observances;
    for (icalcomponent* c = icalcomponent_get_first_component(vtimezone.get(), ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(vtimezone.get(), ICAL_ANY_COMPONENT))
        observances.push_back(Describe(c));
    // The comparison includes the order: for each rule the standard observance comes first and the
    // daylight one second, with rules in order of year.
    EXPECT_EQ(observances, zoneCase.observances);
    for (const LocalTime& time : zoneCase.times) {
        EXPECT_EQ(zone->ToLocal(time.utc), time.local) << time.utc;
        // Each listed time must also convert back to the same UTC time. On 26 October 2025, 02:30
        // happens twice in central Europe, at 00:30 and at 01:30 UTC, and the table expects the
        // earlier one, still in daylight time.
        EXPECT_EQ(zone->ToUtc(time.local), time.utc) << time.local;
        EXPECT_EQ(LibicalLocal(vtimezone.get(), time.utc), time.local) << time.utc;
    }
}

// The first rule of a zone applies from 1601 whatever its own year, so its observances start
// there. When a later rule follows, the earlier one is limited by a count: 1601 to 2006 is 2006 -
// 1601 + 1 = 406 yearly changes, and the 2007 rule starts in its own year. The days of March 2007
// and October 2007 give different offsets from those of 2006 because only the later rule has
// daylight time then. A change in month 13 makes the zone drop daylight time and keep its base
// offset.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneTable,
    ::testing::Values(
        ZoneCase{"daylight saving",
                 calendartest::ZoneDefinition(u"W. Europe Standard Time", {kCentralEurope}),
                 false,
                 {{Seconds1601(2025, 7, 1, 12), Seconds1601(2025, 7, 1, 14)},
                  {Seconds1601(2025, 1, 15, 12), Seconds1601(2025, 1, 15, 13)},
                  {Seconds1601(2025, 3, 30, 0, 59), Seconds1601(2025, 3, 30, 1, 59)},
                  {Seconds1601(2025, 3, 30, 1), Seconds1601(2025, 3, 30, 3)},
                  {Seconds1601(2025, 10, 26, 0, 30), Seconds1601(2025, 10, 26, 2, 30)},
                  {Seconds1601(2025, 10, 26, 2), Seconds1601(2025, 10, 26, 3)}},
                 {"STANDARD 16011028T030000 +0200>+0100 FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
                  "DAYLIGHT 16010325T020000 +0100>+0200 FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3"}},
        ZoneCase{"no daylight saving",
                 calendartest::ZoneDefinition(u"India Standard Time", {kIndia}),
                 false,
                 {{Seconds1601(2025, 7, 1, 12), Seconds1601(2025, 7, 1, 17, 30)}},
                 {"STANDARD 16010101T000000 +0530>+0530"}},
        ZoneCase{"southern hemisphere",
                 calendartest::ZoneDefinition(u"AUS Eastern Standard Time", {kSydney}),
                 false,
                 {{Seconds1601(2025, 1, 15), Seconds1601(2025, 1, 15, 11)},
                  {Seconds1601(2025, 7, 15), Seconds1601(2025, 7, 15, 10)}},
                 {"STANDARD 16010401T030000 +1100>+1000 FREQ=YEARLY;BYDAY=1SU;BYMONTH=4",
                  "DAYLIGHT 16011007T020000 +1000>+1100 FREQ=YEARLY;BYDAY=1SU;BYMONTH=10"}},
        ZoneCase{"older structure",
                 calendartest::ZoneStruct(kUsEastern2007),
                 true,
                 {{Seconds1601(2025, 7, 4, 16), Seconds1601(2025, 7, 4, 12)},
                  {Seconds1601(2025, 12, 25, 17), Seconds1601(2025, 12, 25, 12)}},
                 {"STANDARD 16011104T020000 -0400>-0500 FREQ=YEARLY;BYDAY=1SU;BYMONTH=11",
                  "DAYLIGHT 16010311T020000 -0500>-0400 FREQ=YEARLY;BYDAY=2SU;BYMONTH=3"}},
        ZoneCase{"rules by year",
                 calendartest::ZoneDefinition(u"Eastern Standard Time", {kUsEastern2006, kUsEastern2007}),
                 false,
                 {{Seconds1601(2006, 3, 20, 12), Seconds1601(2006, 3, 20, 7)},
                  {Seconds1601(2007, 3, 20, 12), Seconds1601(2007, 3, 20, 8)},
                  {Seconds1601(2006, 10, 30, 12), Seconds1601(2006, 10, 30, 7)},
                  {Seconds1601(2007, 10, 30, 12), Seconds1601(2007, 10, 30, 8)}},
                 {"STANDARD 16011028T020000 -0400>-0500 FREQ=YEARLY;COUNT=406;BYDAY=-1SU;BYMONTH=10",
                  "DAYLIGHT 16010401T020000 -0500>-0400 FREQ=YEARLY;COUNT=406;BYDAY=1SU;BYMONTH=4",
                  "STANDARD 20071104T020000 -0400>-0500 FREQ=YEARLY;BYDAY=1SU;BYMONTH=11",
                  "DAYLIGHT 20070311T020000 -0500>-0400 FREQ=YEARLY;BYDAY=2SU;BYMONTH=3"}},
        ZoneCase{"nonsense change month",
                 calendartest::ZoneDefinition(u"Broken",
                                              {{2007, -60, 0, -60, {0, 13, 0, 5, 3, 0}, {0, 3, 0, 5, 2, 0}}}),
                 false,
                 {{Seconds1601(2025, 7, 1, 12), Seconds1601(2025, 7, 1, 13)}},
                 {"STANDARD 16010101T000000 +0100>+0100"}}),
    [](const ::testing::TestParamInfo<ZoneCase>& param) {
        // The description becomes the test's name, with each space or other sign turned into an
        // underscore, as in "rules_by_year".
        std::string name = param.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ZoneBlobs, BrokenOnesGiveNoZone) {
    const Bytes good = calendartest::ZoneDefinition(u"Zone", {kCentralEurope});
    Bytes wrongVersion = good;
    wrongVersion[0] = 1;
    Bytes hugeCount = good;
    // The name starts at byte 8 and its four UTF-16 characters take 8 bytes, so the count is at
    // byte 16. The two bytes are little-endian and make 0x1388, or 5000 rules where the blob holds
    // one.
    hugeCount[8 + 8] = 0x88;  // the rule count after the 4-character name
    hugeCount[8 + 9] = 0x13;
    Bytes shortHeader = good;
    shortHeader[2] = 4;  // cbHeader smaller than the name it covers
    // The last entry is sound in form but its base of 3000 minutes is 50 hours, which no zone can
    // have, so the values are checked as well as the layout.
    const std::vector<std::pair<const char*, Bytes>> definitions = {
        {"empty", {}},
        {"cut inside the rule", Bytes(good.begin(), good.end() - 10)},
        {"wrong version", wrongVersion},
        {"huge rule count", hugeCount},
        {"header shorter than its name", shortHeader},
        {"no rules", calendartest::ZoneDefinition(u"Zone", {})},
        {"offset of days", calendartest::ZoneDefinition(u"Zone", {{2007, 3000, 0, 0, {}, {}}})},
    };
    for (const auto& [what, blob] : definitions) EXPECT_FALSE(calendar::ReadTimeZoneDefinition(blob)) << what;
    const Bytes structure = calendartest::ZoneStruct(kUsEastern2007);
    // The older structure has a fixed layout, so a single missing byte at the end is enough to
    // refuse it.
    EXPECT_FALSE(calendar::ReadTimeZoneStruct(Bytes(structure.begin(), structure.end() - 1), L"x"));
    // Every cut of a good definition, byte by byte, reads without touching memory past it.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(calendar::ReadTimeZoneDefinition(Bytes(good.begin(), good.begin() + size))) << size;
}

// Setting the same number again replaces the earlier value. The test below relies on this when it
// puts a broken blob over the start definition.
void SetNamedBinary(mail::PropertyBag& bag, std::uint32_t lid, const Bytes& value) {
    mail::MailProperty property;
    property.type = mail::ptype::kBinary;
    property.named = mail::NamedPropertyKey{mail::kPsetidAppointment, false, lid, {}};
    property.value = value;
    bag.Set(property);
}

// The bag is filled step by step and the order matters: the recurrence is asked for before and
// after its own definition is set, to show first the fallback and then the preference.
TEST(ItemTimeZone, EachUseTakesItsOwnDefinitionThenTheOthers) {
    mail::PropertyBag bag;
    SetNamedBinary(bag, 0x825E, calendartest::ZoneDefinition(u"Start Zone", {kCentralEurope}));
    SetNamedBinary(bag, 0x825F, calendartest::ZoneDefinition(u"End Zone", {kSydney}));
    // With the start and end definitions both present, the recurrence still takes this structure,
    // because the other two describe single times and not the series.
    SetNamedBinary(bag, 0x8233, calendartest::ZoneStruct(kUsEastern2007));
    EXPECT_EQ(calendar::ItemTimeZone(bag, calendar::ZoneUse::Start)->Name(), L"Start Zone");
    EXPECT_EQ(calendar::ItemTimeZone(bag, calendar::ZoneUse::End)->Name(), L"End Zone");
    // A series is described by the recurrence definition or, lacking it, by the older structure.
    EXPECT_EQ(calendar::ItemTimeZone(bag, calendar::ZoneUse::Recurrence)->Name(), L"Custom time zone");
    SetNamedBinary(bag, 0x8260, calendartest::ZoneDefinition(u"Series Zone", {kIndia}));
    EXPECT_EQ(calendar::ItemTimeZone(bag, calendar::ZoneUse::Recurrence)->Name(), L"Series Zone");
    // Three bytes are no definition, so the start counts as having none. It then takes the
    // recurrence definition, although the end definition and the older structure can both still be
    // read.
    SetNamedBinary(bag, 0x825E, {1, 2, 3});
    EXPECT_EQ(calendar::ItemTimeZone(bag, calendar::ZoneUse::Start)->Name(), L"Series Zone");
}

}  // namespace
