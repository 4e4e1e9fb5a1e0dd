// libical time values made from times counted in seconds since 1601: a local time without a zone
// (written with the zone's TZID beside it, or floating), a UTC time, and a date.
#pragma once

#include <libical/ical.h>

#include <cstdint>

namespace calendar {

icaltimetype IcalLocalTime(std::int64_t local);
icaltimetype IcalUtcTime(std::int64_t utc);
// The date of a day counted from 1601-01-01.
icaltimetype IcalDate(std::int64_t day);

}  // namespace calendar
