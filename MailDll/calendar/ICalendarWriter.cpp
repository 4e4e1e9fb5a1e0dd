/*
 * Turns a mail message into iCalendar text and saves it. ReadCalendarItem reads the message into a
 * CalendarItem, MakeCalendar builds a libical component tree from it, and libical's text of that
 * tree is folded anew before it is returned or written to a file. The helpers that fill a
 * component take a plain pointer and hand each new property or child to it, so the tree's root is
 * the one owner. Times stay in seconds since 1601 until a property is made; a date, a zoned local
 * time or UTC is chosen there, and the zones so named must be in the calendar too.
 */
#include "MailDll/calendar/ICalendarWriter.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "MailDll/calendar/CalendarItem.h"
#include "MailDll/calendar/IcalTimes.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/NewFile.h"
#include "platform/Text.h"

namespace calendar {

using namespace mail::civil;

namespace {

constexpr const char* kProductId = "-//Quintaro//Harrowmere//EN";
// Counted in octets, not characters, and without the CRLF that ends the line.
constexpr std::size_t kMaxLineOctets = 75;
// Seconds from 1601 to 1970, to date a file by the clock when the item has no time of its own.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;

// Freeing a component also frees the properties and components added to it, so holding the root is
// enough to release a whole calendar.
struct ComponentFree {
    void operator()(icalcomponent* component) const {
        if (component != nullptr) icalcomponent_free(component);
    }
};
using OwnedComponent = std::unique_ptr<icalcomponent, ComponentFree>;

using TextMaker = icalproperty* (*)(const char*);
using TimeMaker = icalproperty* (*)(icaltimetype);

// Leaves out an empty text instead of writing a property with no value. The maker copies the
// string, so the caller's text need not outlive the call.
void AddText(icalcomponent* component, TextMaker make, const std::string& text) {
    if (!text.empty()) icalcomponent_add_property(component, make(text.c_str()));
}

// The system clock in the unit and epoch of the item's own times: the first second of 1970 gives
// 11644473600.
std::int64_t Now() {
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return since1970.count() + kUnixEpochSeconds;
}

// A date-time: the zone's local time with its TZID, or UTC where there is no zone.
icalproperty* TimeProperty(TimeMaker make, std::int64_t utc, const std::optional<TimeZoneRules>& zone) {
    // UTC needs no TZID, so the property is complete without a parameter.
    if (!zone) return make(IcalUtcTime(utc));
    icalproperty* property = make(IcalLocalTime(zone->ToLocal(utc)));
    // A reader resolves the TZID through the VTIMEZONE of the same name, so a zone used here must
    // also be one that AddZones puts in the calendar.
    icalproperty_add_parameter(property,
                               icalparameter_new_tzid(platform::Utf8FromWide(zone->Name()).c_str()));
    return property;
}

// A local time of the series (an excluded instance): with the TZID, else in UTC by the clock.
icalproperty* LocalTimeProperty(TimeMaker make, std::int64_t local, const ItemClock& clock) {
    // With a fixed offset of 3600 seconds and no zone, 10:00 local becomes 09:00 UTC and is
    // written as that. With a zone, the conversion to UTC is turned back into local time by
    // TimeProperty.
    return TimeProperty(make, clock.ToUtc(local), clock.Zone());
}

// ORGANIZER and ATTENDEE values have to be URIs, so a person without an address gets a placeholder
// URI; the entry, with its name, is then kept.
std::string CalendarAddress(const Person& person) {
    return person.address.empty() ? "invalid:nomail" : "mailto:" + person.address;
}

// The name as a CN parameter; double quotes, which parameter values can't hold, become single ones.
icalproperty* PersonProperty(icalproperty* property, const Person& person) {
    // Without a name the property goes back as it came, with no CN parameter.
    if (person.name.empty()) return property;
    std::string name = person.name;
    std::replace(name.begin(), name.end(), '"', '\'');
    icalproperty_add_parameter(property, icalparameter_new_cn(name.c_str()));
    return property;
}

// Answer::None, a reply whose answer is not known, leaves the switch and counts as needing action.
// There is no default case, so a compiler can warn when an answer is added and not handled.
icalparameter_partstat PartStat(Answer answer) {
    switch (answer) {
        case Answer::Accepted:
            return ICAL_PARTSTAT_ACCEPTED;
        case Answer::Declined:
            return ICAL_PARTSTAT_DECLINED;
        case Answer::Tentative:
            return ICAL_PARTSTAT_TENTATIVE;
        case Answer::None:
            break;
    }
    return ICAL_PARTSTAT_NEEDSACTION;
}

void AddPeople(icalcomponent* event, const CalendarItem& item) {
    if (item.organizer)
        icalcomponent_add_property(
            event, PersonProperty(icalproperty_new_organizer(CalendarAddress(*item.organizer).c_str()),
                                  *item.organizer));
    for (const Person& person : item.attendees) {
        icalproperty* attendee =
            PersonProperty(icalproperty_new_attendee(CalendarAddress(person).c_str()), person);
        // Any number other than 2 or 3 counts as a required participant, which is also the default
        // of Person. A resource, 3, is listed but does not take part.
        const icalparameter_role role = person.recipientType == 2   ? ICAL_ROLE_OPTPARTICIPANT
                                        : person.recipientType == 3 ? ICAL_ROLE_NONPARTICIPANT
                                                                    : ICAL_ROLE_REQPARTICIPANT;
        icalproperty_add_parameter(attendee, icalparameter_new_role(role));
        // Only a reply states an answer; in requests and cancellations the attendees carry no
        // PARTSTAT. The item has one answer, so each attendee of a reply gets the same one.
        if (item.method == Method::Reply)
            icalproperty_add_parameter(attendee, icalparameter_new_partstat(PartStat(item.answer)));
        icalcomponent_add_property(event, attendee);
    }
}

// UID, DTSTAMP, SUMMARY, DESCRIPTION, CLASS, PRIORITY, CATEGORIES, CREATED and LAST-MODIFIED.
void AddCommon(icalcomponent* component, const CalendarItem& item) {
    icalcomponent_add_property(component, icalproperty_new_uid(item.uid.c_str()));
    // The standard requires a DTSTAMP in these components, so an item without a stamp is dated by
    // the clock; two exports of such an item can therefore differ here.
    icalcomponent_add_property(component, icalproperty_new_dtstamp(IcalUtcTime(item.stamp.value_or(Now()))));
    // Written even when empty, unlike the description, which AddText leaves out.
    icalcomponent_add_property(component, icalproperty_new_summary(item.summary.c_str()));
    AddText(component, icalproperty_new_description, item.description);
    // Classes with no calendar meaning of their own end up as a journal entry with just the
    // identity, stamp and texts above.
    if (item.kind == ItemKind::Other) return;
    if (item.sensitivity) {
        // Indexed by the sensitivity, which must be 0 to 3. Personal (1) and private (2) both
        // become PRIVATE, as iCalendar has no separate class for personal.
        static const icalproperty_class kClasses[] = {ICAL_CLASS_PUBLIC, ICAL_CLASS_PRIVATE,
                                                      ICAL_CLASS_PRIVATE, ICAL_CLASS_CONFIDENTIAL};
        icalcomponent_add_property(component, icalproperty_new_class(kClasses[*item.sensitivity]));
    }
    if (item.importance) {
        // Indexed by the importance, which must be 0 to 2. The scale runs the other way in
        // iCalendar, where 1 is the most urgent: high (2) gives 1 and low (0) gives 9.
        static const int kPriorities[] = {9, 5, 1};
        icalcomponent_add_property(component, icalproperty_new_priority(kPriorities[*item.importance]));
    }
    for (const std::string& category : item.categories)
        AddText(component, icalproperty_new_categories, category);
    if (item.created)
        icalcomponent_add_property(component, icalproperty_new_created(IcalUtcTime(*item.created)));
    if (item.modified)
        icalcomponent_add_property(component, icalproperty_new_lastmodified(IcalUtcTime(*item.modified)));
}

void AddEventTimes(icalcomponent* event, const CalendarItem& item) {
    // An end or a RECURRENCE-ID means nothing without a start, so nothing is written for an event
    // that lacks one.
    if (!item.start) return;
    const auto& zone = item.clock.Zone();
    if (item.allDay) {
        icalcomponent_add_property(event, icalproperty_new_dtstart(IcalDate(item.StartDay())));
        // DTEND is exclusive, as EndDay is: an event that covers only day 100 ends on day 101.
        icalcomponent_add_property(event, icalproperty_new_dtend(IcalDate(item.EndDay())));
    } else {
        icalcomponent_add_property(event, TimeProperty(icalproperty_new_dtstart, *item.start, zone));
        if (item.end)
            icalcomponent_add_property(
                event, TimeProperty(icalproperty_new_dtend, *item.end, item.endZone ? item.endZone : zone));
    }
    // Only a changed instance has this value. It names the original start, not the new one, so
    // that a reader can tell which occurrence of the series is replaced. Its form follows the
    // item's own: a date when all-day, else a time. For a date the UTC value goes to local time
    // first, because midnight two hours east of UTC is 22:00 of the previous day in UTC.
    if (!item.recurrenceId) return;
    icalcomponent_add_property(
        event, item.allDay ? icalproperty_new_recurrenceid(
                                 IcalDate(NearestDayOf(item.clock.ToLocal(*item.recurrenceId))))
                           : TimeProperty(icalproperty_new_recurrenceid, *item.recurrenceId, zone));
}

// RRULE and EXDATE of a series whose times are dates (all-day events and tasks) or local times.
void AddRecurrence(icalcomponent* component, const CalendarItem& item, bool dates) {
    if (!item.recurrence) return;
    const RecurrencePattern& pattern = *item.recurrence;
    // A null time stands for a series without a last start, which then repeats without an UNTIL.
    icaltimetype until = icaltime_null_time();
    // The last start is a local time. A timed series needs its UNTIL in UTC, so a last start at
    // 09:00 in a zone two hours east gives 07:00 UTC; a series of dates needs a plain date.
    if (const auto last = pattern.LastStart())
        until = dates ? IcalDate(DayOf(*last)) : IcalUtcTime(item.clock.ToUtc(*last));
    const auto rule = MakeRecurrenceRule(pattern, until);
    // Exclusions have no meaning without a rule, so a pattern that gives no rule adds no EXDATE
    // either.
    if (!rule) return;
    icalcomponent_add_property(component, icalproperty_new_rrule(*rule));
    // Each excluded start must have the same value type as DTSTART, date or date-time, or it would
    // not match an occurrence.
    for (const std::int64_t deleted : pattern.DeletedStarts()) {
        icalcomponent_add_property(component,
                                   dates ? icalproperty_new_exdate(IcalDate(DayOf(deleted)))
                                         : LocalTimeProperty(icalproperty_new_exdate, deleted, item.clock));
    }
}

void AddReminder(icalcomponent* event, const CalendarItem& item) {
    if (!item.reminderMinutes) return;
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    // The trigger is relative to the start, and negative means before it: 15 minutes become -900
    // seconds.
    icalcomponent_add_property(
        alarm, icalproperty_new_trigger(icaltriggertype_from_int(-*item.reminderMinutes * 60)));
    // A DISPLAY alarm must have a description, so an item without a summary gets a fixed word.
    icalcomponent_add_property(
        alarm, icalproperty_new_description(item.summary.empty() ? "Reminder" : item.summary.c_str()));
    icalcomponent_add_component(event, alarm);
}

// A free item does not block time; every other status (tentative, busy, away) does.
void AddBusyStatus(icalcomponent* event, int busyStatus) {
    icalcomponent_add_property(
        event, icalproperty_new_transp(busyStatus == 0 ? ICAL_TRANSP_TRANSPARENT : ICAL_TRANSP_OPAQUE));
}

// Builds the series and each changed instance alike; what sets an instance apart is the
// recurrenceId in its item. The caller must add the returned component to a calendar or free it.
icalcomponent* MakeEvent(const CalendarItem& item) {
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    AddCommon(event, item);
    AddText(event, icalproperty_new_location, item.location);
    AddEventTimes(event, item);
    AddRecurrence(event, item, item.allDay);
    AddPeople(event, item);
    if (item.method == Method::Cancel)
        icalcomponent_add_property(event, icalproperty_new_status(ICAL_STATUS_CANCELLED));
    if (item.busyStatus) AddBusyStatus(event, *item.busyStatus);
    if (item.sequence) icalcomponent_add_property(event, icalproperty_new_sequence(*item.sequence));
    AddReminder(event, item);
    return event;
}

// A number outside the known range is treated as a task still to be done.
icalproperty_status TaskStatus(int status) {
    switch (status) {
        case 1:
            return ICAL_STATUS_INPROCESS;
        case 2:
            return ICAL_STATUS_COMPLETED;
        default:  // not started, waiting on someone else, deferred: still to be done
            return ICAL_STATUS_NEEDSACTION;
    }
}

icalcomponent* MakeTask(const CalendarItem& item) {
    icalcomponent* task = icalcomponent_new(ICAL_VTODO_COMPONENT);
    AddCommon(task, item);
    // A due date before the start would make the to-do invalid; the due date is the one kept.
    const bool hasStart = item.startDay && (!item.dueDay || *item.dueDay >= *item.startDay);
    // With a start on day 10 and a due date on day 8, only DUE is written; with both on day 10,
    // both are.
    if (hasStart) icalcomponent_add_property(task, icalproperty_new_dtstart(IcalDate(*item.startDay)));
    if (item.dueDay) icalcomponent_add_property(task, icalproperty_new_due(IcalDate(*item.dueDay)));
    // The rule counts from DTSTART, so a task that lost or never had its start is written without
    // recurrence. Task times are dates, hence the fixed true.
    if (hasStart) AddRecurrence(task, item, true);
    if (item.taskStatus)
        icalcomponent_add_property(task, icalproperty_new_status(TaskStatus(*item.taskStatus)));
    if (item.percentComplete)
        icalcomponent_add_property(task, icalproperty_new_percentcomplete(*item.percentComplete));
    if (item.completed)
        icalcomponent_add_property(task, icalproperty_new_completed(IcalUtcTime(*item.completed)));
    return task;
}

icalcomponent* MakeJournal(const CalendarItem& item) {
    icalcomponent* journal = icalcomponent_new(ICAL_VJOURNAL_COMPONENT);
    AddCommon(journal, item);
    // The date is written in UTC and names no zone, so a journal calendar needs no VTIMEZONE.
    if (item.start) icalcomponent_add_property(journal, icalproperty_new_dtstart(IcalUtcTime(*item.start)));
    return journal;
}

// MakeCalendar skips the METHOD property for Method::None, so the last return only completes the
// function.
icalproperty_method MethodOf(Method method) {
    switch (method) {
        case Method::Request:
            return ICAL_METHOD_REQUEST;
        case Method::Cancel:
            return ICAL_METHOD_CANCEL;
        case Method::Reply:
            return ICAL_METHOD_REPLY;
        case Method::None:
            break;
    }
    return ICAL_METHOD_NONE;
}

// The zones the event's times name: the series' zone where any of its times is not a date, and
// the end's own zone.
void AddZones(icalcomponent* calendar, const CalendarItem& item) {
    bool timed = !item.allDay;
    // An all-day series writes dates alone, but one instance moved to, say, 14:00 has a zoned
    // time, and then the series' zone is needed after all.
    for (const CalendarItem& instance : item.instances) timed = timed || !instance.allDay;
    if (!timed) return;
    if (item.clock.Zone()) icalcomponent_add_component(calendar, MakeVTimeZone(*item.clock.Zone()));
    // An all-day item's end is a date, which names no zone, even when a timed instance brought the
    // code this far.
    if (item.endZone && !item.allDay) icalcomponent_add_component(calendar, MakeVTimeZone(*item.endZone));
}

OwnedComponent MakeCalendar(const CalendarItem& item) {
    // Owned from the start; each component added below passes to it and must not be freed
    // separately.
    OwnedComponent calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProductId));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    if (item.method != Method::None)
        icalcomponent_add_property(calendar.get(), icalproperty_new_method(MethodOf(item.method)));
    switch (item.kind) {
        case ItemKind::Event:
            AddZones(calendar.get(), item);
            // The series comes first and its changed instances follow as events of their own
            // beside it, not inside it.
            icalcomponent_add_component(calendar.get(), MakeEvent(item));
            for (const CalendarItem& instance : item.instances)
                icalcomponent_add_component(calendar.get(), MakeEvent(instance));
            break;
        case ItemKind::Task:
            icalcomponent_add_component(calendar.get(), MakeTask(item));
            break;
        case ItemKind::Journal:
        case ItemKind::Other:
            icalcomponent_add_component(calendar.get(), MakeJournal(item));
            break;
    }
    return calendar;
}

// A content line folded at 75 octets, never inside a UTF-8 sequence.
void AppendFolded(std::string& out, std::string_view line) {
    // A line of 160 ASCII octets becomes pieces of 75, 74 and 11; the two later ones follow a
    // space, so no written line exceeds 75.
    std::size_t width = kMaxLineOctets;
    while (line.size() > width) {
        // The octet at the cut would open the next piece. While it is a continuation octet
        // (10xxxxxx) the cut moves back, so a two-octet character at 74 and 75 moves whole to the
        // next line. The cut stays at 1 or more, so each round takes something off the line and
        // the loop ends.
        std::size_t cut = width;
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        width = kMaxLineOctets - 1;  // after the space that starts a folded line
    }
    out.append(line);
}

// libical's folding can split a line's own CRLF when a fold falls on it, so its folds are undone
// and the lines folded again.
std::string Refolded(const std::string& text) {
    std::string unfolded;
    unfolded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A fold is a CRLF followed by a space or tab. A CRLF before any other character, or at
        // the end of the text, is a real line end and is kept.
        if (text[i] == '\r' && i + 2 < text.size() && text[i + 1] == '\n' &&
            (text[i + 2] == ' ' || text[i + 2] == '\t')) {
            // Together with the loop's own step this skips all three octets, so "AB\r\n CD"
            // becomes "ABCD".
            i += 2;
        } else {
            unfolded += text[i];
        }
    }
    std::string folded;
    folded.reserve(unfolded.size() + unfolded.size() / 32);
    for (std::size_t start = 0; start < unfolded.size();) {
        // When no CRLF is left, the line runs to the end of the text; the next start then lies
        // past the end and stops the loop. Each line is given a CRLF, the last one too.
        const std::size_t end = std::min(unfolded.find("\r\n", start), unfolded.size());
        AppendFolded(folded, std::string_view(unfolded).substr(start, end - start));
        folded += "\r\n";
        start = end + 2;
    }
    return folded;
}

}  // namespace

// Sets out only on success and errorText only on failure.
bool WriteICalendar(const mail::MailMessage& message, std::string& out, std::wstring& errorText) {
    const OwnedComponent calendar = MakeCalendar(ReadCalendarItem(message));
    // The variant ending in _r returns a buffer that belongs to the caller, so it is released
    // below once Refolded has copied from it.
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    if (text == nullptr) {
        errorText = L"The item could not be written as an iCalendar file.";
        return false;
    }
    out = Refolded(text);
    icalmemory_free_buffer(text);
    return true;
}

bool WriteICalendarFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    std::string text;
    // The text is built completely in memory first, so an item that can't be converted never
    // reaches the file step.
    return WriteICalendar(message, text, errorText) && mail::WriteNewFile(path, text, errorText);
}

}  // namespace calendar
