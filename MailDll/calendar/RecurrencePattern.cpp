#include "MailDll/calendar/RecurrencePattern.h"

#include <algorithm>
#include <initializer_list>

#include "MailDll/message/CivilDates.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace calendar {

using namespace mail::civil;

namespace {

constexpr std::uint16_t kPatternVersion = 0x3004;
constexpr std::uint32_t kAppointmentReaderVersion = 0x3006;
constexpr std::uint16_t kFrequencyDaily = 0x200A;
constexpr std::uint16_t kFrequencyYearly = 0x200D;
constexpr std::uint32_t kEndOnDate = 0x2021;
constexpr std::uint32_t kEndAfterCount = 0x2022;
// The end date of a series that never ends.
constexpr std::uint32_t kNoEndDate = 0x5AE980DF;
constexpr std::uint32_t kMinutesPerDay = 24 * 60;
// Days, weeks or months between instances beyond these are nonsense.
constexpr std::uint32_t kMaxInterval = 99 * 12;
constexpr std::uint32_t kMaxCount = 99999;
constexpr std::uint32_t kMaxInstanceDates = 65536;
constexpr std::size_t kMaxChangedInstances = 1024;
constexpr std::size_t kPatternHeader = 22;  // up to the type's own values

// Exception entry override flags, in the order of the values they add.
constexpr std::uint16_t kOverridesSubject = 0x0001;
constexpr std::uint16_t kOverridesMeetingType = 0x0002;
constexpr std::uint16_t kOverridesReminderDelta = 0x0004;
constexpr std::uint16_t kOverridesReminder = 0x0008;
constexpr std::uint16_t kOverridesLocation = 0x0010;
constexpr std::uint16_t kOverridesBusyStatus = 0x0020;
constexpr std::uint16_t kOverridesAttachment = 0x0040;
constexpr std::uint16_t kOverridesSubType = 0x0080;
constexpr std::uint16_t kOverridesColor = 0x0100;
// Extended entries carry a change highlight from this appointment writer version on.
constexpr std::uint32_t kChangeHighlightWriterVersion = 0x3009;

struct PatternType {
    PatternKind kind;
    bool hijri;
    std::size_t specificSize;  // bytes of the type's own values
};

std::optional<PatternType> DecodePatternType(std::uint16_t type) {
    switch (type) {
        case 0x0000:
            return PatternType{PatternKind::Day, false, 0};
        case 0x0001:
            return PatternType{PatternKind::Week, false, 4};
        case 0x0002:
        case 0x000A:
            return PatternType{PatternKind::Month, type == 0x000A, 4};
        case 0x0003:
        case 0x000B:
            return PatternType{PatternKind::MonthNth, type == 0x000B, 8};
        case 0x0004:
        case 0x000C:
            return PatternType{PatternKind::MonthEnd, type == 0x000C, 4};
        default:
            return std::nullopt;
    }
}

// Calendar types whose months are not the Gregorian ones: Hijri, Hebrew, the lunar calendars,
// Saka and Umm al-Qura.
bool IsLunarCalendar(std::uint16_t calendarType) {
    switch (calendarType) {
        case 0x06:
        case 0x08:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x17:
            return true;
        default:
            return false;
    }
}

// The days, weeks or months between instances.
std::uint32_t Interval(const RecurrencePattern& pattern) {
    return pattern.kind == PatternKind::Day ? pattern.period / kMinutesPerDay : pattern.period;
}

bool ValidTypeValues(const RecurrencePattern& pattern) {
    const std::uint32_t interval = Interval(pattern);
    if (interval == 0 || interval > kMaxInterval) return false;
    switch (pattern.kind) {
        case PatternKind::Week:
            return (pattern.weekdayMask & 0x7F) != 0;
        case PatternKind::Month:
            return pattern.dayOfMonth >= 1 && pattern.dayOfMonth <= 31;
        case PatternKind::MonthNth:
            return (pattern.weekdayMask & 0x7F) != 0 && pattern.occurrence >= 1 && pattern.occurrence <= 5;
        default:
            return true;
    }
}

void ReadTypeValues(const ByteReader& reader, std::size_t at, RecurrencePattern& pattern) {
    switch (pattern.kind) {
        case PatternKind::Week:
            pattern.weekdayMask = reader.U32(at);
            break;
        case PatternKind::Month:
        case PatternKind::MonthEnd:
            pattern.dayOfMonth = reader.U32(at);
            break;
        case PatternKind::MonthNth:
            pattern.weekdayMask = reader.U32(at);
            pattern.occurrence = reader.U32(at + 4);
            break;
        case PatternKind::Day:
            break;
    }
}

// A count and as many dates; false when the count is too large or the dates pass the end.
bool ReadDates(const ByteReader& reader, std::size_t& at, std::vector<std::uint32_t>& dates) {
    const std::uint32_t count = reader.U32(at);
    if (!reader.Has(at, 4) || count > kMaxInstanceDates || !reader.Has(at + 4, std::size_t{count} * 4))
        return false;
    at += 4;
    dates.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i, at += 4) dates.push_back(reader.U32(at));
    return true;
}

// The end as written, falling back to the end date where a count is nonsense, and to no end where
// the date is.
EndKind DecodeEnd(std::uint32_t endType, const RecurrencePattern& pattern) {
    const bool endDateValid = pattern.endDate >= pattern.startDate && pattern.endDate < kNoEndDate;
    if (endType == kEndAfterCount && pattern.occurrenceCount >= 1 && pattern.occurrenceCount <= kMaxCount)
        return EndKind::AfterCount;
    if ((endType == kEndOnDate || endType == kEndAfterCount) && endDateValid) return EndKind::OnDate;
    return EndKind::Never;
}

// Moves past count bytes; false when they pass the end.
bool Skip(const ByteReader& reader, std::size_t& at, std::size_t count) {
    if (!reader.Has(at, count)) return false;
    at += count;
    return true;
}

// A text of an exception entry: its length with the terminator, its length, then the 8-bit text.
bool ReadAnsiText(const ByteReader& reader, std::size_t& at, std::optional<std::wstring>& text) {
    if (!reader.Has(at, 4)) return false;
    const std::size_t length = reader.U16(at + 2);
    at += 4;
    text = platform::WideFromAnsi(reader.Slice(at, length));
    return Skip(reader, at, length);
}

// A text of an extended entry: its length in characters, then the UTF-16LE text.
bool ReadWideText(const ByteReader& reader, std::size_t& at, std::optional<std::wstring>& text) {
    if (!reader.Has(at, 2)) return false;
    const std::size_t length = 2 * std::size_t{reader.U16(at)};
    at += 2;
    if (!reader.Has(at, length)) return false;
    text = platform::WideFromUtf16Le(reader.Slice(at, length));
    at += length;
    return true;
}

// Four-byte values an exception entry holds for these override flags.
std::size_t FlagValues(std::uint16_t overrides, std::initializer_list<std::uint16_t> flags) {
    std::size_t bytes = 0;
    for (const std::uint16_t flag : flags) bytes += (overrides & flag) != 0 ? 4 : 0;
    return bytes;
}

// One exception entry; false when it does not fit.
bool ReadChangedInstance(const ByteReader& reader, std::size_t& at, ChangedInstance& instance) {
    if (!reader.Has(at, 14)) return false;
    instance.start = reader.U32(at);
    instance.end = reader.U32(at + 4);
    instance.originalStart = reader.U32(at + 8);
    instance.overrides = reader.U16(at + 12);
    at += 14;
    const std::uint16_t overrides = instance.overrides;
    if ((overrides & kOverridesSubject) != 0 && !ReadAnsiText(reader, at, instance.subject)) return false;
    if (!Skip(reader, at,
              FlagValues(overrides, {kOverridesMeetingType, kOverridesReminderDelta, kOverridesReminder})))
        return false;
    if ((overrides & kOverridesLocation) != 0 && !ReadAnsiText(reader, at, instance.location)) return false;
    return Skip(reader, at,
                FlagValues(overrides,
                           {kOverridesBusyStatus, kOverridesAttachment, kOverridesSubType, kOverridesColor}));
}

// The extended entries, which hold the overridden subjects and locations as UTF-16LE; false
// when one does not fit (the 8-bit texts stay then).
bool ReadExtendedEntries(const ByteReader& reader, std::size_t at, std::uint32_t writerVersion,
                         std::vector<ChangedInstance>& instances) {
    if (!reader.Has(at, 4) || !Skip(reader, at, 4 + std::size_t{reader.U32(at)})) return false;
    for (ChangedInstance& instance : instances) {
        if (writerVersion >= kChangeHighlightWriterVersion &&
            (!reader.Has(at, 4) || !Skip(reader, at, 4 + std::size_t{reader.U32(at)})))
            return false;
        if (!reader.Has(at, 4) || !Skip(reader, at, 4 + std::size_t{reader.U32(at)})) return false;
        if ((instance.overrides & (kOverridesSubject | kOverridesLocation)) == 0) continue;
        std::optional<std::wstring> subject;
        std::optional<std::wstring> location;
        if (!Skip(reader, at, 12)) return false;
        if ((instance.overrides & kOverridesSubject) != 0 && !ReadWideText(reader, at, subject)) return false;
        if ((instance.overrides & kOverridesLocation) != 0 && !ReadWideText(reader, at, location))
            return false;
        if (!reader.Has(at, 4) || !Skip(reader, at, 4 + std::size_t{reader.U32(at)})) return false;
        if (subject) instance.subject = subject;
        if (location) instance.location = location;
    }
    return true;
}

// The appointment's part: its versions, the start and end times of day and the exception entries.
bool ReadAppointmentPart(const ByteReader& reader, std::size_t at, RecurrencePattern& pattern) {
    if (!reader.Has(at, 18) || reader.U32(at) != kAppointmentReaderVersion) return false;
    const std::uint32_t writerVersion = reader.U32(at + 4);
    pattern.startTimeOffset = reader.U32(at + 8);
    pattern.endTimeOffset = reader.U32(at + 12);
    if (pattern.startTimeOffset >= kMinutesPerDay) return false;
    const std::size_t count = reader.U16(at + 16);
    at += 18;
    for (std::size_t i = 0; i < std::min(count, kMaxChangedInstances); ++i) {
        ChangedInstance instance;
        if (!ReadChangedInstance(reader, at, instance)) return true;
        pattern.changedInstances.push_back(std::move(instance));
    }
    // The extended entries follow the last entry, which is only found when all were read.
    if (count <= kMaxChangedInstances)
        ReadExtendedEntries(reader, at, writerVersion, pattern.changedInstances);
    return true;
}

short EncodedWeekday(int position, int weekday) {
    const int day = weekday + 1;  // libical counts Sunday as 1
    return static_cast<short>(position < 0 ? -(-position * 8 + day) : position * 8 + day);
}

// Weekdays of the mask into libical's BYDAY list, each with the position.
void AddWeekdays(std::uint32_t mask, int position, icalrecurrencetype& rule) {
    int next = 0;
    for (int weekday = 0; weekday < 7; ++weekday) {
        if ((mask & (1u << weekday)) != 0) rule.by_day[next++] = EncodedWeekday(position, weekday);
    }
}

// The monthly and yearly parts: every n months, or every n years in the start's month.
void SetMonthFrequency(const RecurrencePattern& pattern, icalrecurrencetype& rule) {
    if (pattern.period % 12 == 0) {
        rule.freq = ICAL_YEARLY_RECURRENCE;
        rule.interval = static_cast<short>(pattern.period / 12);
        rule.by_month[0] = static_cast<short>(pattern.StartMonth());
    } else {
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        rule.interval = static_cast<short>(pattern.period);
    }
    if (pattern.kind == PatternKind::Month) rule.by_month_day[0] = static_cast<short>(pattern.dayOfMonth);
    if (pattern.kind == PatternKind::MonthEnd) rule.by_month_day[0] = -1;
    if (pattern.kind != PatternKind::MonthNth) return;
    const int position = pattern.occurrence == 5 ? -1 : static_cast<int>(pattern.occurrence);
    const std::uint32_t mask = pattern.weekdayMask & 0x7F;
    if ((mask & (mask - 1)) == 0) {
        AddWeekdays(mask, position, rule);  // one weekday: "the second Tuesday"
    } else {
        AddWeekdays(mask, 0, rule);  // several: "the last weekday" is the last of the set
        rule.by_set_pos[0] = static_cast<short>(position);
    }
}

}  // namespace

std::optional<std::int64_t> RecurrencePattern::LastStart() const {
    if (end != EndKind::OnDate) return std::nullopt;
    return (static_cast<std::int64_t>(endDate - endDate % kMinutesPerDay) + startTimeOffset) *
           kSecondsPerMinute;
}

std::vector<std::int64_t> RecurrencePattern::DeletedStarts() const {
    std::vector<std::int64_t> starts;
    for (const std::uint32_t deleted : deletedDates) {
        const std::uint32_t date = deleted - deleted % kMinutesPerDay;
        const bool moved =
            std::find(modifiedDates.begin(), modifiedDates.end(), date) != modifiedDates.end() ||
            std::any_of(changedInstances.begin(), changedInstances.end(),
                        [&](const ChangedInstance& instance) {
                            return instance.originalStart - instance.originalStart % kMinutesPerDay == date;
                        });
        const std::int64_t start = (static_cast<std::int64_t>(date) + startTimeOffset) * kSecondsPerMinute;
        if (!moved && std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
    }
    return starts;
}

int RecurrencePattern::StartMonth() const {
    return CivilFromSeconds(std::int64_t{startDate} * kSecondsPerMinute).month;
}

std::optional<RecurrencePattern> ReadRecurrencePattern(std::span<const std::uint8_t> blob, bool appointment) {
    const ByteReader reader(blob);
    if (!reader.Has(0, kPatternHeader) || reader.U16(0) != kPatternVersion ||
        reader.U16(2) != kPatternVersion)
        return std::nullopt;
    const std::uint16_t frequency = reader.U16(4);
    const auto type = DecodePatternType(reader.U16(6));
    if (frequency < kFrequencyDaily || frequency > kFrequencyYearly || !type) return std::nullopt;
    RecurrencePattern pattern;
    pattern.kind = type->kind;
    pattern.hijri = type->hijri;
    pattern.lunarCalendar = IsLunarCalendar(reader.U16(8));
    pattern.period = reader.U32(14);
    std::size_t at = kPatternHeader;
    ReadTypeValues(reader, at, pattern);
    at += type->specificSize;
    if (!reader.Has(at, 12) || !ValidTypeValues(pattern)) return std::nullopt;
    const std::uint32_t endType = reader.U32(at);
    pattern.occurrenceCount = reader.U32(at + 4);
    pattern.firstDayOfWeek = reader.U32(at + 8);
    at += 12;
    if (!ReadDates(reader, at, pattern.deletedDates) || !ReadDates(reader, at, pattern.modifiedDates) ||
        !reader.Has(at, 8))
        return std::nullopt;
    pattern.startDate = reader.U32(at);
    pattern.endDate = reader.U32(at + 4);
    pattern.end = DecodeEnd(endType, pattern);
    if (appointment && !ReadAppointmentPart(reader, at + 8, pattern)) return std::nullopt;
    return pattern;
}

std::optional<icalrecurrencetype> MakeRecurrenceRule(const RecurrencePattern& pattern, icaltimetype until) {
    const bool monthly = pattern.kind != PatternKind::Day && pattern.kind != PatternKind::Week;
    if (pattern.hijri || (monthly && pattern.lunarCalendar) || !ValidTypeValues(pattern)) return std::nullopt;
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    if (pattern.kind == PatternKind::Day) {
        rule.freq = ICAL_DAILY_RECURRENCE;
        rule.interval = static_cast<short>(Interval(pattern));
    } else if (pattern.kind == PatternKind::Week) {
        rule.freq = ICAL_WEEKLY_RECURRENCE;
        rule.interval = static_cast<short>(pattern.period);
        AddWeekdays(pattern.weekdayMask, 0, rule);
    } else {
        SetMonthFrequency(pattern, rule);
    }
    if (pattern.firstDayOfWeek <= 6)
        rule.week_start = static_cast<icalrecurrencetype_weekday>(pattern.firstDayOfWeek + 1);
    if (pattern.end == EndKind::AfterCount) rule.count = static_cast<int>(pattern.occurrenceCount);
    if (pattern.end == EndKind::OnDate && !icaltime_is_null_time(until)) rule.until = until;
    return rule;
}

}  // namespace calendar
