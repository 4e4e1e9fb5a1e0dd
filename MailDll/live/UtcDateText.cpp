#include "MailDll/live/UtcDateText.h"

#include <cstdio>

#include "MailDll/message/CivilDates.h"

namespace live {

std::optional<std::string> UtcDateText(std::uint64_t fileTime) {
    const auto seconds = mail::civil::SecondsFromFileTime(fileTime);
    if (!seconds) return std::nullopt;
    const mail::civil::CivilTime time = mail::civil::CivilFromSeconds(*seconds);
    if (time.year < 1601 || time.year > 9999) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return std::string(text);
}

}  // namespace live
