#include "MailDll/calendar/IcalTimes.h"

#include "MailDll/message/CivilDates.h"

namespace calendar {

using namespace mail::civil;

namespace {

// libical makes its UTC zone, together with its table of built-in zones, on first use and keeps
// them until it is asked to free them. They are made once, before any writer thread can race to
// make them, and freed when this code is unloaded (the mail-store library is unloaded by its
// host, and libical with it, which would otherwise leave them behind).
const icaltimezone* UtcZone() {
    static const icaltimezone* const zone = icaltimezone_get_utc_timezone();
    return zone;
}

struct BuiltinZonesRelease {
    ~BuiltinZonesRelease() { icaltimezone_free_builtin_timezones(); }
};
const BuiltinZonesRelease g_builtinZonesRelease;

}  // namespace

icaltimetype IcalLocalTime(std::int64_t local) {
    const CivilTime civil = CivilFromSeconds(local);
    icaltimetype time = icaltime_null_time();
    time.year = civil.year;
    time.month = civil.month;
    time.day = civil.day;
    time.hour = civil.hour;
    time.minute = civil.minute;
    time.second = civil.second;
    return time;
}

icaltimetype IcalUtcTime(std::int64_t utc) {
    icaltimetype time = IcalLocalTime(utc);
    time.zone = UtcZone();
    return time;
}

icaltimetype IcalDate(std::int64_t day) {
    icaltimetype time = IcalLocalTime(day * kSecondsPerDay);
    time.hour = time.minute = time.second = 0;
    time.is_date = 1;
    return time;
}

}  // namespace calendar
