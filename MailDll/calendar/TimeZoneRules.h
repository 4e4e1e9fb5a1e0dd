// The time-zone rules an appointment carries in its own named properties, in either of the two
// forms items keep them:
//  - a time-zone definition: major and minor version bytes (2, 1), cbHeader (the bytes of the
//    reserved word, the key-name length, the key name and the rule count that follow it), a
//    reserved word, the key name (UTF-16LE, its length in characters before it), the rule count,
//    then 66-byte rules, each with its version bytes, a reserved word, flags, the year it takes
//    effect, 14 unused bytes, the bias, standard bias and daylight bias (minutes, UTC = local +
//    bias + the bias of the season), and the SYSTEMTIMEs at which standard and daylight time
//    begin;
//  - the older structure: bias, standard bias and daylight bias, then the year and SYSTEMTIME of
//    the change to standard time and the year and SYSTEMTIME of the change to daylight time
//    (48 bytes), named by a description of its own.
// A SYSTEMTIME with year 0 names the n-th weekday of a month (n = 5: the last); one with a year
// names a month and day, which is taken for every year. Nothing is trusted: short blobs, counts past the end
// and nonsense values (months outside 1..12, offsets of a day or more, weekdays past Saturday) give no rules,
// or a rule without daylight saving when only its change dates are nonsense.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MailDll/message/PropertyBag.h"

namespace calendar {

// A moment of change as SYSTEMTIME keeps it.
struct ChangeTime {
    int year = 0;  // 0: the n-th weekday of the month; else the month and day
    int month = 0;
    int dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    int day = 0;        // with year 0: the occurrence, 1..5 (5: the last)
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The rule of a zone from one year on.
struct ZoneRule {
    int year = 1601;
    int bias = 0;  // minutes; UTC = local time + bias + the season's bias
    int standardBias = 0;
    int daylightBias = 0;
    bool daylightSaving = false;  // false: standard time all year; the change times are unused
    ChangeTime standardStart;     // local daylight time at which standard time begins
    ChangeTime daylightStart;     // local standard time at which daylight time begins

    // Seconds east of UTC in each season.
    int StandardOffset() const { return -(bias + standardBias) * 60; }
    int DaylightOffset() const { return -(bias + daylightBias) * 60; }
    bool SameZoneAs(const ZoneRule& other) const;
};

class TimeZoneRules {
public:
    // rules: at least one, each valid, in ascending years.
    TimeZoneRules(std::wstring name, std::vector<ZoneRule> rules);

    const std::wstring& Name() const { return m_name; }
    const std::vector<ZoneRule>& Rules() const { return m_rules; }

    // Times in seconds since 1601: a UTC time as the zone's local time and back. A local time
    // that the change to daylight time skips is taken as standard time.
    std::int64_t ToLocal(std::int64_t utc) const;
    std::int64_t ToUtc(std::int64_t local) const;

private:
    const ZoneRule& RuleOfYear(int year) const;

    std::wstring m_name;
    std::vector<ZoneRule> m_rules;
};

// The local time (seconds since 1601, counted from the year's start) at which a change happens in
// a year.
std::int64_t ChangeInYear(const ChangeTime& change, int year);

std::optional<TimeZoneRules> ReadTimeZoneDefinition(std::span<const std::uint8_t> blob);
std::optional<TimeZoneRules> ReadTimeZoneStruct(std::span<const std::uint8_t> blob, std::wstring name);

// Which of an item's times the zone is wanted for.
enum class ZoneUse { Start, End, Recurrence };
// The item's zone for that use: its definition for the use, then the other definitions, then
// the older structure (the recurrence's zone prefers the recurrence definition and the older
// structure, which both describe the series); none when it has no readable rules.
std::optional<TimeZoneRules> ItemTimeZone(const mail::PropertyBag& properties, ZoneUse use);

// The zone as a VTIMEZONE: a STANDARD and a DAYLIGHT observance for each rule that has daylight
// saving, yearly on the rule's month and weekday occurrence and until the next rule takes over,
// and a STANDARD one for each that has none. The caller owns the component.
icalcomponent* MakeVTimeZone(const TimeZoneRules& zone);

}  // namespace calendar
