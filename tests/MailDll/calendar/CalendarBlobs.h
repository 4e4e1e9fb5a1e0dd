// Builders of the calendar blobs items keep (time-zone definitions and structures, recurrence
// patterns with their appointment part) laid out field by field as stores write them, and of
// times counted from 1601, computed with the standard library's calendar.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteWriter.h"

namespace calendartest {

using Bytes = std::vector<std::uint8_t>;

// Turns a date into whole days since 1601-01-01 by shifting the library's count from 1970:
// 1970-01-01 gives 134774 and 2025-01-06 gives 20094 + 134774 = 154868.
inline std::int64_t Days1601(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    constexpr std::int64_t kDays1601To1970 = 134774;
    return sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count() + kDays1601To1970;
}
inline std::int64_t Seconds1601(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    // The day count is 64-bit, which the product needs: 154868 * 86400 is already past 32 bits.
    return Days1601(year, month, day) * 86400 + hour * 3600 + minute * 60;
}
inline std::uint32_t Minutes1601(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    return static_cast<std::uint32_t>(Seconds1601(year, month, day, hour, minute) / 60);
}
inline std::uint64_t FileTime(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    // FILETIME ticks are 100 ns, ten million to a second. No zone is applied here, so callers pass
    // UTC.
    return static_cast<std::uint64_t>(Seconds1601(year, month, day, hour, minute)) * 10000000ULL;
}

// A SYSTEMTIME; year 0 with day n: the n-th weekday of the month.
struct SystemTime {
    int year = 0;
    int month = 0;
    // 0 is Sunday.
    int dayOfWeek = 0;
    // With year 0, 5 stands for the last such weekday of the month, even when it has four.
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// One rule of a zone. Biases are minutes to add to local time to reach UTC, so UTC+1 is -60; the
// standard or daylight bias is added on top of the base bias.
struct ZoneRuleSpec {
    int year = 0;
    std::int32_t bias = 0;
    std::int32_t standardBias = 0;
    std::int32_t daylightBias = 0;
    SystemTime standardStart;
    SystemTime daylightStart;
};

inline void PutSystemTime(ByteWriter& out, const SystemTime& time) {
    out.U16(static_cast<std::uint16_t>(time.year)).U16(static_cast<std::uint16_t>(time.month));
    out.U16(static_cast<std::uint16_t>(time.dayOfWeek)).U16(static_cast<std::uint16_t>(time.day));
    out.U16(static_cast<std::uint16_t>(time.hour)).U16(static_cast<std::uint16_t>(time.minute)).U16(0).U16(0);
}

// A time-zone definition with its key name and rules.
inline Bytes ZoneDefinition(const std::u16string& name, const std::vector<ZoneRuleSpec>& rules) {
    Bytes blob;
    ByteWriter out(blob);
    // The 16-bit size counts what follows it up to and including the rule count: three words and
    // the name. A name of 23 characters gives 6 + 46 = 52.
    out.U8(2).U8(1).U16(static_cast<std::uint16_t>(6 + 2 * name.size())).U16(2);
    out.U16(static_cast<std::uint16_t>(name.size()));
    for (const char16_t c : name) out.U16(c);
    out.U16(static_cast<std::uint16_t>(rules.size()));
    for (const ZoneRuleSpec& rule : rules) {
        // 0x3E is 62, the bytes of the rule after this field: flags 2, year 2, zeros 14, biases 12
        // and two dates of 16. Bit 0x0002 is set when the definition has a single rule.
        out.U8(2)
            .U8(1)
            .U16(0x003E)
            .U16(rules.size() == 1 ? 0x0002 : 0)
            .U16(static_cast<std::uint16_t>(rule.year));
        for (int i = 0; i < 14; ++i) out.U8(0);
        // The casts keep the two's complement bits, so -60 is stored as 0xFFFFFFC4.
        out.U32(static_cast<std::uint32_t>(rule.bias)).U32(static_cast<std::uint32_t>(rule.standardBias));
        out.U32(static_cast<std::uint32_t>(rule.daylightBias));
        PutSystemTime(out, rule.standardStart);
        PutSystemTime(out, rule.daylightStart);
    }
    return blob;
}

// The older 48-byte time-zone structure.
inline Bytes ZoneStruct(const ZoneRuleSpec& rule) {
    Bytes blob;
    ByteWriter out(blob);
    out.U32(static_cast<std::uint32_t>(rule.bias)).U32(static_cast<std::uint32_t>(rule.standardBias));
    out.U32(static_cast<std::uint32_t>(rule.daylightBias));
    out.U16(0);
    PutSystemTime(out, rule.standardStart);
    out.U16(0);
    PutSystemTime(out, rule.daylightStart);
    return blob;
}

inline constexpr std::uint16_t kDaily = 0x200A;
inline constexpr std::uint16_t kWeekly = 0x200B;
inline constexpr std::uint16_t kMonthly = 0x200C;
inline constexpr std::uint16_t kYearly = 0x200D;
inline constexpr std::uint32_t kEndOnDate = 0x2021;
inline constexpr std::uint32_t kEndAfterCount = 0x2022;
inline constexpr std::uint32_t kNeverEnds = 0x2023;

// The defaults describe a daily pattern without end. PatternBlob writes the fields as they are, so
// the caller keeps them consistent with each other.
struct PatternSpec {
    std::uint16_t frequency = kDaily;
    std::uint16_t patternType = 0;
    std::uint16_t calendarType = 0;
    // The unit follows the frequency: minutes for daily (1440 is one day), weeks for weekly,
    // months for yearly (12).
    std::uint32_t period = 1440;
    std::vector<std::uint32_t> typeValues;  // weekday mask, day of month, or mask and occurrence
    std::uint32_t endType = kNeverEnds;
    std::uint32_t occurrenceCount = 10;
    std::uint32_t firstDayOfWeek = 1;
    // Midnights in minutes since 1601. A moved instance is listed here as well as in modified.
    std::vector<std::uint32_t> deleted;
    std::vector<std::uint32_t> modified;
    std::uint32_t startDate = 0;
    std::uint32_t endDate = 0x5AE980DF;
};

// Times are local minutes since 1601. wideSubject is written only if subject is set too, so fill
// both.
struct ExceptionSpec {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t originalStart = 0;
    std::string subject;         // overridden where not empty: the 8-bit copy
    std::u16string wideSubject;  // and the UTF-16LE copy
    std::string location;        // overridden where not empty (both copies)
};

inline Bytes PatternBlob(const PatternSpec& spec) {
    Bytes blob;
    ByteWriter out(blob);
    out.U16(0x3004).U16(0x3004).U16(spec.frequency).U16(spec.patternType).U16(spec.calendarType);
    out.U32(0).U32(spec.period).U32(0);
    // No count precedes these values; a reader has to know from patternType how many there are.
    for (const std::uint32_t value : spec.typeValues) out.U32(value);
    out.U32(spec.endType).U32(spec.occurrenceCount).U32(spec.firstDayOfWeek);
    out.U32(static_cast<std::uint32_t>(spec.deleted.size()));
    for (const std::uint32_t date : spec.deleted) out.U32(date);
    out.U32(static_cast<std::uint32_t>(spec.modified.size()));
    for (const std::uint32_t date : spec.modified) out.U32(date);
    out.U32(spec.startDate).U32(spec.endDate);
    return blob;
}

inline void PutWide(ByteWriter& out, const std::u16string& text) {
    out.U16(static_cast<std::uint16_t>(text.size()));
    for (const char16_t c : text) out.U16(c);
}

// A pattern with an appointment's part (writer version 0x3009) and its exception entries.
inline Bytes AppointmentBlob(const PatternSpec& spec, std::uint32_t startOffset, std::uint32_t endOffset,
                             const std::vector<ExceptionSpec>& exceptions = {}) {
    Bytes blob = PatternBlob(spec);
    ByteWriter out(blob);
    out.U32(0x3006)
        .U32(0x3009)
        .U32(startOffset)
        .U32(endOffset)
        .U16(static_cast<std::uint16_t>(exceptions.size()));
    // A subject gives 0x0001, a location 0x0010, both 0x0011. The two loops below share this, so
    // their entries agree.
    const auto flags = [](const ExceptionSpec& e) {
        return static_cast<std::uint16_t>((e.subject.empty() ? 0 : 0x0001) |
                                          (e.location.empty() ? 0 : 0x0010));
    };
    for (const ExceptionSpec& e : exceptions) {
        out.U32(e.start).U32(e.end).U32(e.originalStart).U16(flags(e));
        for (const std::string* text : {&e.subject, &e.location}) {
            if (text->empty()) continue;
            // Two lengths precede the text, the first one larger: "Moved" writes 6, 5 and then
            // five bytes without a terminator.
            out.U16(static_cast<std::uint16_t>(text->size() + 1))
                .U16(static_cast<std::uint16_t>(text->size()));
            out.Bytes({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
        }
    }
    out.U32(0);  // reserved block
    // The second pass must keep the order of the first, since nothing in an entry says which
    // exception it extends.
    for (const ExceptionSpec& e : exceptions) {
        out.U32(4).U32(0);  // change highlight
        out.U32(0);
        // Without a text override the entry ends here; extra times would shift whatever follows.
        if (flags(e) == 0) continue;
        out.U32(e.start).U32(e.end).U32(e.originalStart);
        if (!e.subject.empty()) PutWide(out, e.wideSubject);
        // Widened byte by byte, which is right for ASCII only, so a location must be plain ASCII.
        if (!e.location.empty()) PutWide(out, std::u16string(e.location.begin(), e.location.end()));
        out.U32(0);
    }
    out.U32(0);  // reserved block
    return blob;
}

}  // namespace calendartest
