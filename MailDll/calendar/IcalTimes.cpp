#include "MailDll/calendar/IcalTimes.h"

#include "MailDll/calendar/CivilDates.h"

namespace calendar {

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
    time.zone = icaltimezone_get_utc_timezone();
    return time;
}

icaltimetype IcalDate(std::int64_t day) {
    icaltimetype time = IcalLocalTime(day * kSecondsPerDay);
    time.hour = time.minute = time.second = 0;
    time.is_date = 1;
    return time;
}

}  // namespace calendar
