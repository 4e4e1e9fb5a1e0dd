// The recurrence blob of an appointment and of a task. Both start with the same pattern:
// reader and writer versions (0x3004), frequency (0x200A daily .. 0x200D yearly), pattern type
// (day, week, month, month-nth, month-end and their Hijri forms), calendar type, first date-time,
// period (minutes for a daily pattern, weeks for a weekly one, months otherwise), sliding flag,
// the type's own values (a weekday mask, a day of the month, or a weekday mask and an occurrence
// 1..5), end type (0x2021 on a date, 0x2022 after a count, 0x2023 or 0xFFFFFFFF never),
// occurrence count, first day of the week, the deleted and the modified instance dates, and the
// start and end dates. Dates and times are minutes since 1601 in the series' local time.
// An appointment's blob goes on with versions of its own, the start and end times as minutes
// after midnight, and an entry per changed instance (its new start and end, its original start,
// flags of the values it overrides and those values, its subject and location as 8-bit text),
// a reserved block, and an extended entry per changed instance (a change highlight from writer
// version 0x3009 on, a reserved block, and where the subject or location is overridden the
// times again and those texts as UTF-16LE). Nothing is trusted: a blob that is short, has
// counts past its end or values outside their ranges gives no pattern; exception entries (at
// most 1024) are read while they fit.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace calendar {

enum class PatternKind { Day, Week, Month, MonthNth, MonthEnd };
enum class EndKind { Never, AfterCount, OnDate };

// A changed instance of a series: its times in minutes since 1601, local time, and the subject
// and location where it has its own.
struct ChangedInstance {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t originalStart = 0;
    std::uint16_t overrides = 0;
    std::optional<std::wstring> subject;
    std::optional<std::wstring> location;
};

struct RecurrencePattern {
    PatternKind kind = PatternKind::Day;
    bool hijri = false;             // a Hijri form of the pattern type
    bool lunarCalendar = false;     // a calendar type whose months are not the Gregorian ones
    std::uint32_t period = 0;       // minutes (day), weeks (week) or months
    std::uint32_t weekdayMask = 0;  // bit 0 Sunday .. bit 6 Saturday
    std::uint32_t dayOfMonth = 0;
    std::uint32_t occurrence = 0;  // 1..4, 5: the last
    EndKind end = EndKind::Never;
    std::uint32_t occurrenceCount = 0;
    std::uint32_t firstDayOfWeek = 0;          // 0 Sunday .. 6 Saturday
    std::vector<std::uint32_t> deletedDates;   // original dates of deleted and of changed instances
    std::vector<std::uint32_t> modifiedDates;  // dates of changed instances
    std::uint32_t startDate = 0;               // minutes since 1601 at midnight
    std::uint32_t endDate = 0;
    // An appointment's start time of day, in minutes after midnight, and its changed instances.
    std::uint32_t startTimeOffset = 0;
    std::uint32_t endTimeOffset = 0;
    std::vector<ChangedInstance> changedInstances;

    // The local start (seconds since 1601) of the series' last instance, for a series that ends
    // on a date.
    std::optional<std::int64_t> LastStart() const;
    // The local starts of the instances that were deleted and not moved elsewhere.
    std::vector<std::int64_t> DeletedStarts() const;
    // The month (1..12) of the series' first instance.
    int StartMonth() const;
};

// The pattern of a blob; appointment: the blob goes on with the appointment's part.
std::optional<RecurrencePattern> ReadRecurrencePattern(std::span<const std::uint8_t> blob, bool appointment);

// The pattern as an RRULE; until (a UTC time or a date, null for none) is the last instance's
// start for a series that ends on a date. None for a pattern it can't express (Hijri forms and
// month patterns of a lunar calendar).
std::optional<icalrecurrencetype> MakeRecurrenceRule(const RecurrencePattern& pattern, icaltimetype until);

}  // namespace calendar
