// Recurrence blobs built by hand: each pattern kind gives its RRULE, deleted instances that were
// not moved give the excluded starts, exception entries give their times and texts, and
// truncated or nonsense blobs give no pattern (or no rule) without reading past their end.
#include <gtest/gtest.h>

#include <cctype>

#include "MailDll/calendar/IcalTimes.h"
#include "MailDll/calendar/RecurrencePattern.h"
#include "tests/MailDll/calendar/CalendarBlobs.h"

namespace {

using calendartest::Bytes;
using calendartest::Minutes1601;
using calendartest::PatternSpec;

// Weekday masks hold one bit a day, counted from Sunday as bit 0, so Monday is 2 and Wednesday is
// 8. kWeekdays, 0x3E, has bits 1 to 5 set, which is Monday to Friday without either weekend day.
constexpr std::uint32_t kMonday = 1u << 1;
constexpr std::uint32_t kWednesday = 1u << 3;
constexpr std::uint32_t kTuesday = 1u << 2;
constexpr std::uint32_t kSunday = 1u << 0;
constexpr std::uint32_t kWeekdays = 0x3E;

// Gives "none" when no rule can be made, so the tables below can expect the lack of a rule as
// plain text. The default end is libical's null time, for patterns whose end needs no UNTIL.
std::string RuleText(const calendar::RecurrencePattern& pattern, icaltimetype until = icaltime_null_time()) {
    auto rule = calendar::MakeRecurrenceRule(pattern, until);
    if (!rule) return "none";
    // The _r form of the libical call hands over a buffer that the caller must free, so the text
    // is copied into a string before the buffer goes.
    char* text = icalrecurrencetype_as_string_r(&*rule);
    std::string result = text;
    icalmemory_free_buffer(text);
    return result;
}

struct RuleCase {
    const char* what;
    PatternSpec spec;
    std::string rule;
};

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTable, PatternGivesItsRule) {
    // The flag tells the reader whether an appointment part follows the pattern. PatternBlob makes
    // only the pattern, hence false; the tests that use AppointmentBlob pass true.
    const auto pattern = calendar::ReadRecurrencePattern(calendartest::PatternBlob(GetParam().spec), false);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(RuleText(*pattern), GetParam().rule);
}

// The unit of the period depends on the frequency: minutes for daily patterns (1440 is one day),
// weeks for weekly ones, months for monthly and yearly ones. The values depend on the type: a
// weekday mask for type 1, a day of the month for types 2 and 4, a mask and an occurrence number
// for type 3. The default start, 6 January 2025, is a Monday.
PatternSpec Spec(std::uint16_t frequency, std::uint16_t type, std::uint32_t period,
                 std::vector<std::uint32_t> values, std::uint32_t startDate = Minutes1601(2025, 1, 6)) {
    PatternSpec spec;
    spec.frequency = frequency;
    spec.patternType = type;
    spec.period = period;
    spec.typeValues = std::move(values);
    spec.startDate = startDate;
    return spec;
}

// Takes the spec by value and returns the changed copy, so calls can be nested around Spec inside
// the table.
PatternSpec WithCount(PatternSpec spec, std::uint32_t count) {
    spec.endType = calendartest::kEndAfterCount;
    spec.occurrenceCount = count;
    return spec;
}

PatternSpec OnCalendar(PatternSpec spec, std::uint16_t calendarType) {
    spec.calendarType = calendarType;
    return spec;
}

using namespace calendartest;

// A daily period of 4320 minutes becomes 4320 / 1440 = INTERVAL=3, and a yearly one of 12 months
// needs no interval. Yearly rules take their month from the start date, so 15 March gives
// BYMONTH=3. Occurrence 5 means the last: for one weekday it is -1 before the day, for several it
// must be BYSETPOS=-1, since -1 on each day would pick five dates. The lunar calendar type rules
// out a monthly rule but not a weekly one, as weeks are the same in both calendars.
INSTANTIATE_TEST_SUITE_P(
    Patterns, RuleTable,
    ::testing::Values(
        RuleCase{"daily n times", WithCount(Spec(kDaily, 0, 1440, {}), 5), "FREQ=DAILY;COUNT=5"},
        RuleCase{"every third day", Spec(kDaily, 0, 3 * 1440, {}), "FREQ=DAILY;INTERVAL=3"},
        RuleCase{"every weekday", Spec(kDaily, 1, 1, {kWeekdays}), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
        RuleCase{"fortnightly on two days", Spec(kWeekly, 1, 2, {kMonday | kWednesday}),
                 "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE"},
        RuleCase{"monthly on a day", Spec(kMonthly, 2, 1, {15}), "FREQ=MONTHLY;BYMONTHDAY=15"},
        RuleCase{"second Tuesday every other month", Spec(kMonthly, 3, 2, {kTuesday, 2}),
                 "FREQ=MONTHLY;INTERVAL=2;BYDAY=2TU"},
        RuleCase{"last weekday of the month", Spec(kMonthly, 3, 1, {kWeekdays, 5}),
                 "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        RuleCase{"month end", Spec(kMonthly, 4, 1, {31}), "FREQ=MONTHLY;BYMONTHDAY=-1"},
        RuleCase{"yearly on a date", Spec(kYearly, 2, 12, {15}, Minutes1601(2025, 3, 15)),
                 "FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=3"},
        RuleCase{"yearly on the last Sunday", Spec(kYearly, 3, 12, {kSunday, 5}, Minutes1601(2025, 5, 25)),
                 "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=5"},
        RuleCase{"Hijri month", Spec(kMonthly, 0x0A, 1, {15}), "none"},
        RuleCase{"lunar calendar month", OnCalendar(Spec(kMonthly, 2, 1, {15}), 0x0F), "none"},
        RuleCase{"lunar calendar week", OnCalendar(Spec(kWeekly, 1, 1, {kMonday}), 0x0F),
                 "FREQ=WEEKLY;BYDAY=MO"}),
    [](const ::testing::TestParamInfo<RuleCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants them
        // unique, so two descriptions must not differ in punctuation alone. The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name = param.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(RecurrencePattern, SeriesEndingOnADateEndsAtItsLastStart) {
    PatternSpec spec = Spec(kWeekly, 1, 1, {kMonday | kWednesday});
    spec.endType = kEndOnDate;
    // 31 March 2025 is a Monday, so the end date is itself a day of the pattern. The last start is
    // that midnight plus the start offset of 9 * 60 minutes, which is 09:00.
    spec.endDate = Minutes1601(2025, 3, 31);
    const auto pattern =
        calendar::ReadRecurrencePattern(calendartest::AppointmentBlob(spec, 9 * 60, 10 * 60), true);
    ASSERT_TRUE(pattern);
    ASSERT_TRUE(pattern->LastStart());
    EXPECT_EQ(*pattern->LastStart(), calendartest::Seconds1601(2025, 3, 31, 9));
    // The end is passed in as a UTC time and appears in the rule as given, with a Z. The pattern's
    // own last start, 09:00 local, is not what is printed, so callers must do the conversion
    // first.
    EXPECT_EQ(RuleText(*pattern, calendar::IcalUtcTime(calendartest::Seconds1601(2025, 3, 31, 8))),
              "FREQ=WEEKLY;UNTIL=20250331T080000Z;BYDAY=MO,WE");
}

// An end after zero occurrences cannot be right, so the end date decides instead. With a real date
// the series ends on it; with the second value it has no end.
TEST(RecurrencePattern, EndFallsBackFromANonsenseCount) {
    PatternSpec spec = WithCount(Spec(kDaily, 0, 1440, {}), 0);
    spec.endDate = Minutes1601(2025, 2, 1);
    EXPECT_EQ(calendar::ReadRecurrencePattern(calendartest::PatternBlob(spec), false)->end,
              calendar::EndKind::OnDate);
    spec.endDate = 0x5AE980DF;
    EXPECT_EQ(calendar::ReadRecurrencePattern(calendartest::PatternBlob(spec), false)->end,
              calendar::EndKind::Never);
}

TEST(RecurrencePattern, DeletedInstancesThatWereNotMovedAreExcluded) {
    PatternSpec spec = Spec(kDaily, 0, 1440, {});
    const std::uint32_t deleted = Minutes1601(2025, 1, 8);
    const std::uint32_t modified = Minutes1601(2025, 1, 9);
    const std::uint32_t moved = Minutes1601(2025, 1, 10);
    // The deleted list names the original day of every instance that was removed, changed or
    // moved, so it alone cannot tell which days are to be excluded.
    spec.deleted = {deleted, modified, moved};
    // The modified list names the days the changed instances now fall on. The 9th stays where it
    // was, but the 10th appears here as the 11th, so comparing the two lists would wrongly exclude
    // the 10th as well.
    spec.modified = {modified, Minutes1601(2025, 1, 11)};
    // The instance of the 10th moved to the 11th: its entry names its original start.
    const std::vector<calendartest::ExceptionSpec> exceptions = {
        {modified + 600, modified + 660, modified + 540, "", u"", ""},
        {Minutes1601(2025, 1, 11, 9), Minutes1601(2025, 1, 11, 10), moved + 540, "Caf?", u"Caf\u00e9 \u2615",
         "Room 2"}};
    const auto pattern =
        calendar::ReadRecurrencePattern(calendartest::AppointmentBlob(spec, 540, 600, exceptions), true);
    ASSERT_TRUE(pattern);
    // Only the 8th has no exception entry with its original start. The result is a full start time
    // in seconds since 1601, midnight plus the 540 minutes of the series' start, while the changed
    // instances below are in minutes.
    EXPECT_EQ(pattern->DeletedStarts(), std::vector<std::int64_t>{calendartest::Seconds1601(2025, 1, 8, 9)});
    ASSERT_EQ(pattern->changedInstances.size(), 2u);
    EXPECT_EQ(pattern->changedInstances[0].start, modified + 600);
    // An entry without a new subject leaves the field unset instead of giving an empty text, which
    // keeps "unchanged" apart from a subject that was set.
    EXPECT_FALSE(pattern->changedInstances[0].subject);
    EXPECT_EQ(pattern->changedInstances[1].originalStart, moved + 540);
    EXPECT_EQ(pattern->changedInstances[1].subject, L"Caf\u00e9 \u2615");  // the UTF-16 copy wins
    EXPECT_EQ(pattern->changedInstances[1].location, L"Room 2");
}

TEST(RecurrencePattern, HostileBlobsGiveNoPattern) {
    PatternSpec good = Spec(kWeekly, 1, 1, {kMonday});
    good.deleted = {Minutes1601(2025, 1, 13)};
    const Bytes blob = calendartest::AppointmentBlob(good, 540, 600, {{1, 2, 3, "Subject", u"Subject", ""}});
    // Cut anywhere before the appointment part's fixed fields end, the blob gives nothing; cut
    // later, it gives the pattern with the exception entries that fit.
    const std::size_t fixedEnd = calendartest::PatternBlob(good).size() + 18;
    for (std::size_t size = 0; size < blob.size(); ++size) {
        const auto pattern = calendar::ReadRecurrencePattern(Bytes(blob.begin(), blob.begin() + size), true);
        EXPECT_EQ(pattern.has_value(), size >= fixedEnd) << size;
    }
    // Each call starts from a fresh copy of the sound pattern and overwrites four bytes, so every
    // refusal below is caused by that one field.
    const auto huge = [&](std::size_t offset, std::uint32_t value) {
        Bytes changed = calendartest::PatternBlob(good);
        ByteWriter::Store(changed, offset, value, 4);
        return changed;
    };
    // The offset comes to 38. It holds only while the pattern is weekly, because the four-byte
    // mask is the part whose size varies with the pattern type.
    const std::size_t deletedCount = 22 + 4 + 12;  // after the header, the mask and the end fields
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(deletedCount, 0xFFFFFFFF), false));
    // 70000 dates of four bytes would need 280000 bytes, far more than the blob has, yet the
    // number is small enough that no multiplication overflows.
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(deletedCount, 70000), false));
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(14, 0), false));          // period 0
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(14, 5000), false));       // period of 5000 weeks
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(22, 0), false));          // no weekday
    EXPECT_FALSE(calendar::ReadRecurrencePattern(huge(0, 0x30033003), false));  // unknown version
    // An exception count past the entries that follow stops at the last entry that fits.
    Bytes manyExceptions = blob;
    ByteWriter::Store(manyExceptions, fixedEnd - 2, 0xFFFF, 2);
    const auto pattern = calendar::ReadRecurrencePattern(manyExceptions, true);
    ASSERT_TRUE(pattern);
    ASSERT_FALSE(pattern->changedInstances.empty());
    // The one entry was built with the original start 3, so this shows that the entry was really
    // read and not made up from the bytes past it.
    EXPECT_EQ(pattern->changedInstances[0].originalStart, 3u);
}

}  // namespace
