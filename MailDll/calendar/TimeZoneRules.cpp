/*
 * Turns the stored bytes of an appointment's time zone into a list of rules by year, converts
 * times between UTC and the zone's clock with them, and builds a libical VTIMEZONE from them.
 * ItemTimeZone chooses the properties to try and passes their bytes to one of two readers. Both
 * readers build rules through MakeRule, whose checks let the later date arithmetic count on
 * months, weekdays and offsets in range. Definitions with several rules also go through
 * OrderedRules, because the year lookup and the VTIMEZONE both need ascending years. ChangeInYear
 * turns a change into a moment for both conversions and for the observances' start times.
 */
#include "MailDll/calendar/TimeZoneRules.h"

#include <algorithm>
#include <cstdlib>

#include "MailDll/calendar/IcalTimes.h"
#include "MailDll/calendar/ItemValues.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace calendar {

using namespace mail::civil;

namespace {

// Named properties of an appointment that hold its zone.
constexpr std::uint32_t kLidTimeZoneStruct = 0x8233;
constexpr std::uint32_t kLidTimeZoneDescription = 0x8234;
constexpr std::uint32_t kLidZoneDefinitionStart = 0x825E;
constexpr std::uint32_t kLidZoneDefinitionEnd = 0x825F;
constexpr std::uint32_t kLidZoneDefinitionRecurrence = 0x8260;

constexpr std::uint8_t kDefinitionMajorVersion = 2;
constexpr std::size_t kDefinitionFixedHeader = 4;  // version bytes and cbHeader
// Two 16-byte SYSTEMTIMEs at offsets 34 and 50 end a rule: 50 + 16 = 66.
constexpr std::size_t kRuleSize = 66;
constexpr std::size_t kMaxRules = 1024;
constexpr std::size_t kStructSize = 48;
constexpr std::size_t kSystemTimeSize = 16;
// Offsets from UTC of a day or more are nonsense.
constexpr int kMaxOffsetMinutes = 24 * 60 - 1;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 9999;

const wchar_t* const kUnnamedZone = L"Custom time zone";

// A SYSTEMTIME: year, month, weekday, day, hour, minute, second, milliseconds (16-bit words).
ChangeTime ReadChange(const ByteReader& reader, std::size_t offset) {
    // The milliseconds word at offset 14 is left out. The callers check the blob's length before
    // they call this.
    ChangeTime change;
    change.year = reader.U16(offset);
    change.month = reader.U16(offset + 2);
    change.dayOfWeek = reader.U16(offset + 4);
    change.day = reader.U16(offset + 6);
    change.hour = reader.U16(offset + 8);
    change.minute = reader.U16(offset + 10);
    change.second = reader.U16(offset + 12);
    return change;
}

// An all-zero SYSTEMTIME fails on its month, which is how a stored zone without change dates ends
// up without daylight saving. A fixed date may pass with a day its month lacks, such as 31 April;
// ChangeInYear brings that down to the month's last day.
bool ValidChange(const ChangeTime& change) {
    if (change.month < 1 || change.month > 12) return false;
    if (change.hour > 23 || change.minute > 59 || change.second > 59) return false;
    if (change.year == 0) return change.dayOfWeek <= 6 && change.day >= 1 && change.day <= 5;
    return change.year >= kFirstYear && change.year <= kLastYear && change.day >= 1 && change.day <= 31;
}

bool SameChange(const ChangeTime& a, const ChangeTime& b) {
    return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

// A rule from stored values; none when its offsets are nonsense. Change times that are nonsense
// (or that are the same moment) leave the zone in standard time all year.
std::optional<ZoneRule> MakeRule(int year, std::int32_t bias, std::int32_t standardBias,
                                 std::int32_t daylightBias, const ChangeTime& standardStart,
                                 const ChangeTime& daylightStart) {
    // The sums are taken in 64 bits because two stored 32-bit biases could overflow an int. Once
    // they pass, the offsets in seconds stay within 1439 * 60 = 86340 either way.
    const auto fits = [](std::int64_t minutes) { return std::llabs(minutes) <= kMaxOffsetMinutes; };
    if (!fits(bias) || !fits(static_cast<std::int64_t>(bias) + standardBias)) return std::nullopt;
    if (year > kLastYear) return std::nullopt;
    ZoneRule rule;
    // Years below 1601, a stored 0 among them, count as 1601, so several such rules may share that
    // year until OrderedRules keeps one.
    rule.year = std::max(year, kFirstYear);
    rule.bias = bias;
    rule.standardBias = standardBias;
    // A bad daylight bias also only turns daylight saving off. The daylight fields then keep their
    // defaults, since nothing reads them while the flag is false.
    rule.daylightSaving = fits(static_cast<std::int64_t>(bias) + daylightBias) &&
                          ValidChange(standardStart) && ValidChange(daylightStart) &&
                          !SameChange(standardStart, daylightStart);
    if (rule.daylightSaving) {
        rule.daylightBias = daylightBias;
        rule.standardStart = standardStart;
        rule.daylightStart = daylightStart;
    }
    return rule;
}

// The name a zone is written under: its stored name without control characters, and with
// single quotes for double ones, which the TZID parameter can't hold.
std::wstring ZoneName(const std::wstring& stored) {
    std::wstring name;
    for (const wchar_t c : stored) {
        if (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)) name += c == L'"' ? L'\'' : c;
    }
    // Trimming comes after the filter, so that spaces which stood behind a dropped control
    // character go too, and a name of nothing else gets the default.
    name = platform::Trim(name);
    return name.empty() ? std::wstring(kUnnamedZone) : name;
}

// Rules in ascending years, one per year (the last given wins), and without a rule that repeats
// the one before it.
std::vector<ZoneRule> OrderedRules(std::vector<ZoneRule> rules) {
    // The sort must be stable: rules of the same year keep their stored order, and the loop below
    // relies on that to let the last one win.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const ZoneRule& a, const ZoneRule& b) { return a.year < b.year; });
    std::vector<ZoneRule> ordered;
    for (const ZoneRule& rule : rules) {
        // The replaced rule goes before the comparison, so the new one is compared with the year
        // before. With 2000 A, 2007 B, 2007 A, B is removed, the second A repeats the first, and
        // only 2000 A is left.
        if (!ordered.empty() && ordered.back().year == rule.year) ordered.pop_back();
        if (!ordered.empty() && ordered.back().SameZoneAs(rule)) continue;
        ordered.push_back(rule);
    }
    return ordered;
}

// All three times must be on the same clock: ToLocal passes UTC, ToUtc local readings. Each period
// includes its first second and excludes its last bound.
bool InDaylight(std::int64_t time, std::int64_t daylightFrom, std::int64_t standardFrom) {
    if (daylightFrom < standardFrom) return time >= daylightFrom && time < standardFrom;
    return time >= daylightFrom || time < standardFrom;  // daylight time spans the new year
}

// A DTSTART, TZOFFSETFROM, TZOFFSETTO and yearly RRULE observance of a zone.
struct Observance {
    icalcomponent_kind kind = ICAL_XSTANDARD_COMPONENT;
    std::int64_t start = 0;  // local time of the first change
    int offsetFrom = 0;
    int offsetTo = 0;
    const ChangeTime* change = nullptr;  // none: no recurrence
    std::optional<int> years;            // of changes, where a later rule takes over
};

icalrecurrencetype YearlyRule(const ChangeTime& change) {
    icalrecurrencetype rule;
    // Clearing fills the by_ arrays with libical's end-of-list value, so setting entry 0 alone
    // makes a list of one.
    icalrecurrencetype_clear(&rule);
    rule.freq = ICAL_YEARLY_RECURRENCE;
    rule.by_month[0] = static_cast<short>(change.month);
    if (change.year == 0) {
        const int position = change.day == 5 ? -1 : change.day;
        const int weekday = change.dayOfWeek + 1;  // libical counts Sunday as 1
        // libical packs occurrence and weekday into one number, eight per occurrence, with the
        // sign for counting from the month's end. The second Sunday is 2 * 8 + 1 = 17, the last
        // Sunday -(8 + 1) = -9.
        rule.by_day[0] = static_cast<short>(position < 0 ? -(8 + weekday) : position * 8 + weekday);
    } else {
        rule.by_month_day[0] = static_cast<short>(change.day);
    }
    return rule;
}

// Each property belongs to the component once added, and the component to the caller until it is
// added to a zone.
icalcomponent* MakeObservance(const Observance& observance) {
    icalcomponent* component = icalcomponent_new(observance.kind);
    icalcomponent_add_property(component, icalproperty_new_dtstart(IcalLocalTime(observance.start)));
    icalcomponent_add_property(component, icalproperty_new_tzoffsetfrom(observance.offsetFrom));
    icalcomponent_add_property(component, icalproperty_new_tzoffsetto(observance.offsetTo));
    if (observance.change != nullptr) {
        icalrecurrencetype rule = YearlyRule(*observance.change);
        // A count rather than an UNTIL, which readers that take the DTSTART as floating refuse in UTC.
        if (observance.years) rule.count = *observance.years;
        icalcomponent_add_property(component, icalproperty_new_rrule(rule));
    }
    return component;
}

// The observances of one rule, in force from its first year until the year the next one takes
// over.
void AddRuleObservances(icalcomponent* zone, const ZoneRule& rule, int fromYear, std::optional<int> toYear,
                        int offsetBefore) {
    if (!rule.daylightSaving) {
        // Without changes to repeat, one start at local midnight on 1 January is enough; it holds
        // until an observance of a later rule starts.
        const Observance standard{ICAL_XSTANDARD_COMPONENT,
                                  DaysFromCivil(fromYear, 1, 1) * kSecondsPerDay,
                                  offsetBefore,
                                  rule.StandardOffset(),
                                  nullptr,
                                  std::nullopt};
        icalcomponent_add_component(zone, MakeObservance(standard));
        return;
    }
    // Each start is read on the clock in use just before the change, so it goes with that season's
    // offset as offsetFrom: standard for the change to daylight time, daylight for the change
    // back.
    Observance daylight{ICAL_XDAYLIGHT_COMPONENT, ChangeInYear(rule.daylightStart, fromYear),
                        rule.StandardOffset(),    rule.DaylightOffset(),
                        &rule.daylightStart,      std::nullopt};
    Observance standard{ICAL_XSTANDARD_COMPONENT, ChangeInYear(rule.standardStart, fromYear),
                        rule.DaylightOffset(),    rule.StandardOffset(),
                        &rule.standardStart,      std::nullopt};
    // Each change happens once a year, so the number of years is the count. A rule from 1987
    // replaced in 2007 gets 20, the last in 2006. Ascending, distinct years keep the count above
    // zero.
    if (toYear) daylight.years = standard.years = *toYear - fromYear;
    icalcomponent_add_component(zone, MakeObservance(standard));
    icalcomponent_add_component(zone, MakeObservance(daylight));
}

}  // namespace

// Compares the total offsets rather than the separate biases, and leaves out the first year, so
// that OrderedRules can drop a rule that only restates the zone in a later year.
bool ZoneRule::SameZoneAs(const ZoneRule& other) const {
    if (StandardOffset() != other.StandardOffset() || daylightSaving != other.daylightSaving) return false;
    return !daylightSaving ||
           (DaylightOffset() == other.DaylightOffset() && SameChange(standardStart, other.standardStart) &&
            SameChange(daylightStart, other.daylightStart));
}

TimeZoneRules::TimeZoneRules(std::wstring name, std::vector<ZoneRule> rules)
    : m_name(std::move(name)), m_rules(std::move(rules)) {
    // RuleOfYear and ToLocal take the first rule without a check, so an empty list gets the
    // default rule: UTC all year.
    if (m_rules.empty()) m_rules.emplace_back();
}

// The last rule that has begun wins, which needs ascending years. Years before the first rule use
// the first: with rules from 1987 and 2007, 1980 and 2006 both get the 1987 one.
const ZoneRule& TimeZoneRules::RuleOfYear(int year) const {
    const ZoneRule* found = &m_rules.front();
    for (const ZoneRule& rule : m_rules) {
        if (rule.year <= year) found = &rule;
    }
    return *found;
}

std::int64_t TimeZoneRules::ToLocal(std::int64_t utc) const {
    // The rule depends on the local year, so the first rule's standard offset is used to find it.
    // At five hours west, 03:00 UTC on 1 January still belongs to the old year.
    const int year = CivilFromSeconds(utc + m_rules.front().StandardOffset()).year;
    const ZoneRule& rule = RuleOfYear(year);
    if (!rule.daylightSaving) return utc + rule.StandardOffset();
    // Each change is moved to UTC with the offset in force before it. With bias 300 and daylight
    // bias -60, changes at 02:00 local fall at 07:00 UTC in spring and 06:00 UTC in autumn.
    const std::int64_t daylightFrom = ChangeInYear(rule.daylightStart, year) - rule.StandardOffset();
    const std::int64_t standardFrom = ChangeInYear(rule.standardStart, year) - rule.DaylightOffset();
    return utc +
           (InDaylight(utc, daylightFrom, standardFrom) ? rule.DaylightOffset() : rule.StandardOffset());
}

std::int64_t TimeZoneRules::ToUtc(std::int64_t local) const {
    const int year = CivilFromSeconds(local).year;
    const ZoneRule& rule = RuleOfYear(year);
    if (!rule.daylightSaving) return local - rule.StandardOffset();
    // Local clock readings: daylight time shows from the change plus the hour it skips until the
    // change back (the repeated hour counts as daylight time).
    const std::int64_t skipped = rule.DaylightOffset() - rule.StandardOffset();
    // With a change at 02:00 that skips an hour, daylight time counts from 03:00, so 02:30 is
    // converted with the standard offset. The max keeps the bound at the change itself where
    // daylight time is behind standard time and its start skips nothing.
    const std::int64_t daylightFrom =
        ChangeInYear(rule.daylightStart, year) + std::max<std::int64_t>(skipped, 0);
    const std::int64_t standardFrom = ChangeInYear(rule.standardStart, year);
    return local -
           (InDaylight(local, daylightFrom, standardFrom) ? rule.DaylightOffset() : rule.StandardOffset());
}

// The month must be 1 to 12, as ValidChange ensures. The result is on the local clock in use
// before the change, and the callers apply the offsets.
std::int64_t ChangeInYear(const ChangeTime& change, int year) {
    const int daysInMonth = DaysInMonth(year, change.month);
    int day = std::min(change.day, daysInMonth);
    if (change.year == 0) {
        const int firstWeekday = WeekdayOfDay(DaysFromCivil(year, change.month, 1));
        // Finds the first such weekday, then adds whole weeks. For the second Sunday of March
        // 2007, the 1st is a Thursday (4): 1 + (0 - 4 + 7) % 7 + 7 = 11. Adding 7 keeps the
        // remainder from going negative.
        day = 1 + (change.dayOfWeek - firstWeekday + 7) % 7 + 7 * (change.day - 1);
        while (day > daysInMonth) day -= 7;  // occurrence 5, or one past the month's end: the last
    }
    return DaysFromCivil(year, change.month, day) * kSecondsPerDay + change.hour * 3600LL +
           change.minute * 60LL + change.second;
}

std::optional<TimeZoneRules> ReadTimeZoneDefinition(std::span<const std::uint8_t> blob) {
    const ByteReader reader(blob);
    if (!reader.Has(0, kDefinitionFixedHeader + 4) || reader.U8(0) != kDefinitionMajorVersion)
        return std::nullopt;
    const std::size_t headerSize = reader.U16(2);
    const std::size_t nameLength = reader.U16(6);
    // The name starts at byte 8 with two bytes a character, so a 10-character name puts the count
    // at 28 and needs a header size of at least 28 + 2 - 4 = 26.
    const std::size_t countOffset = 8 + 2 * nameLength;
    // The header holds the reserved word, the name length, the name and the count at the least.
    if (headerSize < countOffset + 2 - kDefinitionFixedHeader || !reader.Has(countOffset, 2))
        return std::nullopt;
    const std::size_t count = reader.U16(countOffset);
    // Goes by the stated header size rather than the end of the count, so extra header bytes are
    // skipped.
    const std::size_t rulesOffset = kDefinitionFixedHeader + headerSize;
    if (count == 0 || count > kMaxRules || !reader.Has(rulesOffset, count * kRuleSize)) return std::nullopt;
    std::vector<ZoneRule> rules;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = rulesOffset + i * kRuleSize;
        const auto rule = MakeRule(
            reader.U16(at + 6), static_cast<std::int32_t>(reader.U32(at + 22)),
            static_cast<std::int32_t>(reader.U32(at + 26)), static_cast<std::int32_t>(reader.U32(at + 30)),
            ReadChange(reader, at + 34), ReadChange(reader, at + 34 + kSystemTimeSize));
        // A refused rule is dropped alone; the zone is given up only when none is left.
        if (rule) rules.push_back(*rule);
    }
    if (rules.empty()) return std::nullopt;
    const std::wstring name = platform::WideFromUtf16Le(reader.Slice(8, 2 * nameLength));
    return TimeZoneRules(ZoneName(name), OrderedRules(std::move(rules)));
}

std::optional<TimeZoneRules> ReadTimeZoneStruct(std::span<const std::uint8_t> blob, std::wstring name) {
    const ByteReader reader(blob);
    if (!reader.Has(0, kStructSize)) return std::nullopt;
    // The change times start at 14 and 32, just past the separate year words at 12 and 30, which
    // are not read. The one rule applies from 1601, so it covers all years.
    const auto rule = MakeRule(
        kFirstYear, static_cast<std::int32_t>(reader.U32(0)), static_cast<std::int32_t>(reader.U32(4)),
        static_cast<std::int32_t>(reader.U32(8)), ReadChange(reader, 14), ReadChange(reader, 32));
    if (!rule) return std::nullopt;
    return TimeZoneRules(ZoneName(name), {*rule});
}

std::optional<TimeZoneRules> ItemTimeZone(const mail::PropertyBag& properties, ZoneUse use) {
    std::vector<std::uint32_t> definitions;
    switch (use) {
        case ZoneUse::Start:
            definitions = {kLidZoneDefinitionStart, kLidZoneDefinitionRecurrence, kLidZoneDefinitionEnd};
            break;
        case ZoneUse::End:
            definitions = {kLidZoneDefinitionEnd, kLidZoneDefinitionStart, kLidZoneDefinitionRecurrence};
            break;
        case ZoneUse::Recurrence:
            definitions = {kLidZoneDefinitionRecurrence};
            break;
    }
    // The first definition that yields a zone wins; one that can't be read only moves the search
    // on.
    for (const std::uint32_t lid : definitions) {
        if (auto zone = ReadTimeZoneDefinition(NamedBinary(properties, mail::kPsetidAppointment, lid)))
            return zone;
    }
    auto zone =
        ReadTimeZoneStruct(NamedBinary(properties, mail::kPsetidAppointment, kLidTimeZoneStruct),
                           mail::NamedText(properties, mail::kPsetidAppointment, kLidTimeZoneDescription));
    if (zone || use != ZoneUse::Recurrence) return zone;
    // This goes one level deep at most, since a call for Start returns above whatever it finds.
    return ItemTimeZone(properties, ZoneUse::Start);
}

icalcomponent* MakeVTimeZone(const TimeZoneRules& zone) {
    icalcomponent* component = icalcomponent_new(ICAL_VTIMEZONE_COMPONENT);
    icalcomponent_add_property(component, icalproperty_new_tzid(platform::Utf8FromWide(zone.Name()).c_str()));
    const std::vector<ZoneRule>& rules = zone.Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // The first rule is written from 1601 whatever its own year, matching RuleOfYear, which
        // uses it for earlier years too.
        const int fromYear = i == 0 ? kFirstYear : rules[i].year;
        const std::optional<int> toYear =
            i + 1 < rules.size() ? std::optional<int>(rules[i + 1].year) : std::nullopt;
        // Only a rule without daylight saving uses this, as its offsetFrom. The first rule has
        // none before it, so its own offset stands in and its start changes nothing.
        const int offsetBefore = i == 0 ? rules[i].StandardOffset() : rules[i - 1].StandardOffset();
        AddRuleObservances(component, rules[i], fromYear, toYear, offsetBefore);
    }
    return component;
}

}  // namespace calendar
