// Dates and times of the proleptic Gregorian calendar counted in seconds from 1601-01-01 00:00,
// the origin of FILETIME values and of the minute counts in recurrence patterns. Whether such a
// count is a UTC time or a local one is up to the caller; nothing here knows of time zones.
#pragma once

#include <cstdint>
#include <optional>

namespace mail::civil {

inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr std::int64_t kSecondsPerMinute = 60;

struct CivilTime {
    int year = 1601;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Days from 1601-01-01 to the date; the month and day are taken as they are (day 0 is the last
// day of the month before).
std::int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromSeconds(std::int64_t seconds);
std::int64_t SecondsFromCivil(const CivilTime& time);
int DaysInMonth(int year, int month);
// The weekday of a day counted from 1601-01-01 (a Monday): 0 Sunday .. 6 Saturday.
int WeekdayOfDay(std::int64_t days);
// The day count of the date a time falls on, and of the date nearest to it (a midnight that is
// off by a time-zone offset of under twelve hours lands on its own date).
std::int64_t DayOf(std::int64_t seconds);
std::int64_t NearestDayOf(std::int64_t seconds);

// Seconds since 1601 of a FILETIME (100-ns intervals since 1601). None for 0 and for times from
// the year 4500 on, which stores write for "no date".
std::optional<std::int64_t> SecondsFromFileTime(std::uint64_t fileTime);

}  // namespace mail::civil
