#include "MailDll/calendar/VCalendarWriter.h"

#include <cstdio>
#include <vector>

#include "MailDll/calendar/CalendarItem.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/NewFile.h"

namespace calendar {

using namespace mail::civil;

namespace {

constexpr const char* kProductId = "-//Quintaro//Harrowmere//EN";
constexpr const char* kQuotedPrintable = ";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8";
// Quoted-printable lines are at most 76 characters, the soft break's "=" included.
constexpr std::size_t kMaxQuotedLine = 75;

std::string UtcText(std::int64_t utc) {
    const CivilTime time = CivilFromSeconds(utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

// A local midnight without a zone, as all-day events and task dates are written.
std::string DayText(std::int64_t day) {
    std::string text = UtcText(day * kSecondsPerDay);
    text.pop_back();
    return text;
}

// Backslash, semicolon and comma escaped with a backslash.
std::string Escape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == ';' || c == ',') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool NeedsQuoting(const std::string& value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\n') return true;
    }
    return false;
}

// The quoted-printable form of a byte: printable ASCII but "=" as it is, a space as it is unless
// it ends the text, a line break as CRLF, everything else as "=XX".
std::string QuotedByte(unsigned char c, bool last) {
    if ((c > 0x20 && c < 0x7F && c != '=') || (c == ' ' && !last))
        return std::string(1, static_cast<char>(c));
    if (c == '\n') return "=0D=0A";
    static const char kDigits[] = "0123456789ABCDEF";
    return {'=', kDigits[c >> 4], kDigits[c & 0x0F]};
}

// A property line; the value (escaped already) is quoted-printable where it holds non-ASCII
// characters or line breaks, broken into lines with soft line breaks.
void AddLine(std::string& out, const std::string& nameAndParameters, const std::string& value) {
    if (!NeedsQuoting(value)) {
        out += nameAndParameters + ":" + value + "\r\n";
        return;
    }
    std::string line = nameAndParameters + kQuotedPrintable + ":";
    bool lineHasData = false;  // a name with long parameters still gets data on its line
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::string token = QuotedByte(static_cast<unsigned char>(value[i]), i + 1 == value.size());
        if (lineHasData && line.size() + token.size() > kMaxQuotedLine) {
            out += line + "=\r\n";
            line.clear();
            // A line that starts with white space would read as a folded one.
            if (token == " ") token = "=20";
        }
        line += token;
        lineHasData = true;
    }
    out += line + "\r\n";
}

void AddText(std::string& out, const std::string& name, const std::string& text) {
    if (!text.empty()) AddLine(out, name, Escape(text));
}

// Times as this item writes them: UTC, or local midnights for all-day events.
struct TimeStyle {
    const CalendarItem& item;
    bool dates;

    std::string Local(std::int64_t local) const {
        return dates ? DayText(DayOf(local)) : UtcText(item.clock.ToUtc(local));
    }
    std::string Utc(std::int64_t utc) const {
        return dates ? DayText(NearestDayOf(item.clock.ToLocal(utc))) : UtcText(utc);
    }
};

const char* const kWeekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The interval and values of a pattern in the rule grammar; empty where it can't say it (Hijri
// and lunar month patterns, and "the n-th of several weekdays").
std::string RuleBody(const RecurrencePattern& pattern) {
    const bool monthly = pattern.kind != PatternKind::Day && pattern.kind != PatternKind::Week;
    if (pattern.hijri || (monthly && pattern.lunarCalendar)) return {};
    const std::string period = std::to_string(pattern.period);
    switch (pattern.kind) {
        case PatternKind::Day:
            return "D" + std::to_string(pattern.period / (24 * 60));
        case PatternKind::Week: {
            std::string rule = "W" + period;
            for (int day = 0; day < 7; ++day) {
                if ((pattern.weekdayMask & (1u << day)) != 0) rule += std::string(" ") + kWeekdays[day];
            }
            return rule;
        }
        case PatternKind::Month:
            if (pattern.period % 12 == 0)
                return "YM" + std::to_string(pattern.period / 12) + " " +
                       std::to_string(pattern.StartMonth());
            return "MD" + period + " " + std::to_string(pattern.dayOfMonth);
        case PatternKind::MonthEnd:
            return "MD" + period + " LD";
        case PatternKind::MonthNth: {
            const std::uint32_t mask = pattern.weekdayMask & 0x7F;
            if (mask == 0 || (mask & (mask - 1)) != 0) return {};
            int day = 0;
            while ((mask & (1u << day)) == 0) ++day;
            const std::string occurrence =
                pattern.occurrence == 5 ? "1-" : std::to_string(pattern.occurrence) + "+";
            return "MP" + period + " " + occurrence + " " + kWeekdays[day];
        }
    }
    return {};
}

void AddRecurrence(std::string& out, const CalendarItem& item, const TimeStyle& style) {
    if (!item.recurrence) return;
    const RecurrencePattern& pattern = *item.recurrence;
    std::string rule = RuleBody(pattern);
    if (rule.empty()) return;
    const auto last = pattern.LastStart();
    if (pattern.end == EndKind::AfterCount) rule += " #" + std::to_string(pattern.occurrenceCount);
    if (pattern.end == EndKind::OnDate && last) rule += " " + style.Local(*last);
    if (pattern.end == EndKind::Never) rule += " #0";  // without a duration a rule stops after two
    AddLine(out, "RRULE", rule);
    // The changed instances are events of their own here, so their original starts are excluded
    // as well as the deleted ones.
    std::vector<std::string> excluded;
    for (const std::int64_t deleted : pattern.DeletedStarts()) excluded.push_back(style.Local(deleted));
    for (const CalendarItem& instance : item.instances) excluded.push_back(style.Utc(*instance.recurrenceId));
    std::string list;
    for (const std::string& time : excluded) list += (list.empty() ? "" : ";") + time;
    if (!list.empty()) AddLine(out, "EXDATE", list);
}

// CLASS, PRIORITY (1 high, 2 normal, 3 low) and CATEGORIES.
void AddClassification(std::string& out, const CalendarItem& item) {
    static const char* const kClasses[] = {"PUBLIC", "PRIVATE", "PRIVATE", "CONFIDENTIAL"};
    if (item.sensitivity) AddLine(out, "CLASS", kClasses[*item.sensitivity]);
    if (item.importance) AddLine(out, "PRIORITY", std::to_string(3 - *item.importance));
    std::string categories;
    for (const std::string& category : item.categories) {
        if (!categories.empty()) categories += ';';
        categories += Escape(category);
    }
    if (!categories.empty()) AddLine(out, "CATEGORIES", categories);
}

std::string PersonValue(const Person& person) {
    if (person.name.empty() || person.name == person.address) return Escape(person.address);
    return person.address.empty() ? Escape(person.name)
                                  : Escape(person.name) + " <" + Escape(person.address) + ">";
}

void AddPeople(std::string& out, const CalendarItem& item) {
    static const char* const kAnswers[] = {"", ";STATUS=ACCEPTED", ";STATUS=DECLINED", ";STATUS=TENTATIVE"};
    if (item.organizer) AddLine(out, "ATTENDEE;ROLE=ORGANIZER", PersonValue(*item.organizer));
    for (const Person& person : item.attendees) {
        const char* expect = person.recipientType == 2   ? ";EXPECT=REQUEST"
                             : person.recipientType == 3 ? ";EXPECT=FYI"
                                                         : ";EXPECT=REQUIRE";
        AddLine(out, std::string("ATTENDEE;ROLE=ATTENDEE") + expect + kAnswers[static_cast<int>(item.answer)],
                PersonValue(person));
    }
}

void AddReminder(std::string& out, const CalendarItem& item) {
    if (!item.reminderMinutes || !item.start) return;
    const std::string runTime =
        UtcText(*item.start - std::int64_t{*item.reminderMinutes} * kSecondsPerMinute);
    AddLine(out, "AALARM", runTime + ";;0;");
    AddLine(out, "DALARM", runTime + ";;0;" + Escape(item.summary.empty() ? "Reminder" : item.summary));
}

// An event; a changed instance of a series is an event of its own, its id the series' id and
// its original start.
void AddEvent(std::string& out, const CalendarItem& item) {
    out += "BEGIN:VEVENT\r\n";
    AddLine(out, "UID", Escape(item.recurrenceId ? item.uid + "-" + UtcText(*item.recurrenceId) : item.uid));
    if (item.start) {
        AddLine(out, "DTSTART", item.allDay ? DayText(item.StartDay()) : UtcText(*item.start));
        AddLine(out, "DTEND", item.allDay ? DayText(item.EndDay()) : UtcText(item.end.value_or(*item.start)));
    }
    AddLine(out, "SUMMARY", Escape(item.summary));
    AddText(out, "LOCATION", item.location);
    AddText(out, "DESCRIPTION", item.description);
    if (item.kind == ItemKind::Event) {
        AddRecurrence(out, item, TimeStyle{item, item.allDay});
        AddClassification(out, item);
        AddPeople(out, item);
        AddReminder(out, item);
        if (item.busyStatus) AddLine(out, "TRANSP", *item.busyStatus == 0 ? "1" : "0");
    }
    out += "END:VEVENT\r\n";
}

const char* TaskStatus(int status) { return status == 2 ? "COMPLETED" : "NEEDS ACTION"; }

void AddTask(std::string& out, const CalendarItem& item) {
    out += "BEGIN:VTODO\r\n";
    AddLine(out, "UID", Escape(item.uid));
    AddLine(out, "SUMMARY", Escape(item.summary));
    AddText(out, "DESCRIPTION", item.description);
    if (item.startDay) AddLine(out, "DTSTART", DayText(*item.startDay));
    if (item.dueDay) AddLine(out, "DUE", DayText(*item.dueDay));
    if (item.startDay) AddRecurrence(out, item, TimeStyle{item, true});
    if (item.completed) AddLine(out, "COMPLETED", UtcText(*item.completed));
    if (item.taskStatus) AddLine(out, "STATUS", TaskStatus(*item.taskStatus));
    AddClassification(out, item);
    out += "END:VTODO\r\n";
}

}  // namespace

bool WriteVCalendar(const mail::MailMessage& message, std::string& out, std::wstring& /*errorText*/) {
    const CalendarItem item = ReadCalendarItem(message);
    out = "BEGIN:VCALENDAR\r\n";
    AddLine(out, "PRODID", kProductId);
    AddLine(out, "VERSION", "1.0");
    if (item.kind == ItemKind::Task) {
        AddTask(out, item);
    } else {
        AddEvent(out, item);
        for (const CalendarItem& instance : item.instances) AddEvent(out, instance);
    }
    out += "END:VCALENDAR\r\n";
    return true;
}

bool WriteVCalendarFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    std::string text;
    return WriteVCalendar(message, text, errorText) && mail::WriteNewFile(path, text, errorText);
}

}  // namespace calendar
