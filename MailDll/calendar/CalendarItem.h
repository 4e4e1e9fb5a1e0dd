// What the calendar files show of a message, read once for both calendar formats: what kind of
// calendar object it becomes (an event for appointments and meeting messages, a to-do for tasks,
// a journal entry for journal items and for every other class), its texts, times, zone,
// recurrence, people and the values desktop calendars show. Texts are UTF-8 without control
// characters (line breaks become "\n"); times are seconds since 1601, UTC unless named local.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/calendar/RecurrencePattern.h"
#include "MailDll/calendar/TimeZoneRules.h"
#include "MailDll/message/MailMessage.h"

namespace calendar {

enum class ItemKind { Event, Task, Journal, Other };
// The scheduling method of a meeting message.
enum class Method { None, Request, Cancel, Reply };
// A reply's answer.
enum class Answer { None, Accepted, Declined, Tentative };

struct Person {
    std::string name;
    std::string address;    // SMTP address; empty when the item has none
    int recipientType = 1;  // 1 required, 2 optional, 3 resource
};

// The clock of an item's local times: its zone's rules, or a fixed offset where it has no rules.
class ItemClock {
public:
    ItemClock() = default;
    explicit ItemClock(TimeZoneRules zone) : m_zone(std::move(zone)) {}
    explicit ItemClock(std::int64_t fixedOffset) : m_fixedOffset(fixedOffset) {}

    const std::optional<TimeZoneRules>& Zone() const { return m_zone; }
    std::int64_t ToLocal(std::int64_t utc) const {
        return m_zone ? m_zone->ToLocal(utc) : utc + m_fixedOffset;
    }
    std::int64_t ToUtc(std::int64_t local) const {
        return m_zone ? m_zone->ToUtc(local) : local - m_fixedOffset;
    }

private:
    std::optional<TimeZoneRules> m_zone;
    std::int64_t m_fixedOffset = 0;  // seconds east of UTC
};

struct CalendarItem {
    ItemKind kind = ItemKind::Other;
    Method method = Method::None;
    Answer answer = Answer::None;
    std::string uid;
    std::string summary;
    std::string location;
    std::string description;
    std::optional<std::int64_t> start;  // an event's start and end, a journal's date
    std::optional<std::int64_t> end;
    bool allDay = false;
    ItemClock clock;                       // the start's zone (and the series'), or the series' offset
    std::optional<TimeZoneRules> endZone;  // the end's zone where it differs from the start's
    std::optional<RecurrencePattern> recurrence;
    std::optional<std::int64_t> recurrenceId;  // original start of a changed instance
    std::optional<Person> organizer;
    std::vector<Person> attendees;
    std::optional<int> busyStatus;   // 0 free, 1 tentative, 2 busy, 3 away, 4 working elsewhere
    std::optional<int> sensitivity;  // 0 normal, 1 personal, 2 private, 3 confidential
    std::optional<int> importance;   // 0 low, 1 normal, 2 high
    std::optional<int> sequence;
    std::optional<int> reminderMinutes;  // before the start, when a reminder is set
    std::vector<std::string> categories;
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> modified;
    std::optional<std::int64_t> stamp;
    // A task's start and due dates (days since 1601, local), completion and progress.
    std::optional<std::int64_t> startDay;
    std::optional<std::int64_t> dueDay;
    std::optional<std::int64_t> completed;
    std::optional<int> taskStatus;       // 0 not started, 1 in progress, 2 complete, 3 waiting, 4 deferred
    std::optional<int> percentComplete;  // 0..100
    // The changed instances of a recurring event, each with its original start.
    std::vector<CalendarItem> instances;

    // Local dates of an all-day event's start and (exclusive) end.
    std::int64_t StartDay() const;
    std::int64_t EndDay() const;
};

CalendarItem ReadCalendarItem(const mail::MailMessage& message);

}  // namespace calendar
