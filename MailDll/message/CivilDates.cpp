#include "MailDll/message/CivilDates.h"

namespace mail::civil {

namespace {

// Days from 1601-01-01 to 1970-01-01, where the civil-day algorithm below counts from.
constexpr std::int64_t kDays1601To1970 = 134774;
// 4500-01-01 00:00 in seconds since 1601: dates from here on mean "none".
constexpr std::int64_t kNoDateFrom = 91483603200;

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a civil date, counting years from March so that the leap day ends a year.
std::int64_t DaysSince1970(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
    // Months outside 1..12 carry into the year so that callers may step months freely.
    std::int64_t fullYear = year + FloorDiv(month - 1, 12);
    const int normalMonth = static_cast<int>(month - 1 - FloorDiv(month - 1, 12) * 12) + 1;
    return DaysSince1970(fullYear, normalMonth, 1) + (day - 1) + kDays1601To1970;
}

CivilTime CivilFromSeconds(std::int64_t seconds) {
    const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t rest = seconds - days * kSecondsPerDay;
    const std::int64_t z = days - kDays1601To1970 + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

std::int64_t SecondsFromCivil(const CivilTime& time) {
    return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600LL +
           time.minute * 60LL + time.second;
}

int DaysInMonth(int year, int month) {
    return static_cast<int>(DaysFromCivil(year, month + 1, 1) - DaysFromCivil(year, month, 1));
}

int WeekdayOfDay(std::int64_t days) { return static_cast<int>(days + 1 - FloorDiv(days + 1, 7) * 7); }

std::int64_t DayOf(std::int64_t seconds) { return FloorDiv(seconds, kSecondsPerDay); }

std::int64_t NearestDayOf(std::int64_t seconds) {
    return FloorDiv(seconds + kSecondsPerDay / 2, kSecondsPerDay);
}

std::optional<std::int64_t> SecondsFromFileTime(std::uint64_t fileTime) {
    const auto seconds = static_cast<std::int64_t>(fileTime / 10000000ULL);
    if (fileTime == 0 || seconds >= kNoDateFrom) return std::nullopt;
    return seconds;
}

}  // namespace mail::civil
