#include "MailDll/calendar/CalendarItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MailDll/calendar/ItemValues.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/Text.h"

namespace calendar {

using namespace mail::civil;

namespace {

namespace pid = mail::pid;

// Tagged properties of items, recipients and attachments.
constexpr std::uint16_t kRecipientFlags = 0x5FFD;
constexpr std::uint16_t kAttachExceptionReplaceTime = 0x7FF9;  // UTC original start of an instance
constexpr std::uint32_t kRecipientIsOrganizer = 0x0002;

// Named properties of appointments, meetings, tasks, journal entries and every item.
constexpr std::uint32_t kLidSequence = 0x8201;
constexpr std::uint32_t kLidBusyStatus = 0x8205;
constexpr std::uint32_t kLidLocation = 0x8208;
constexpr std::uint32_t kLidStartWhole = 0x820D;
constexpr std::uint32_t kLidEndWhole = 0x820E;
constexpr std::uint32_t kLidAllDay = 0x8215;
constexpr std::uint32_t kLidAppointmentRecurrence = 0x8216;
constexpr std::uint32_t kLidExceptionReplaceTime = 0x8228;
constexpr std::uint32_t kLidGlobalObjectId = 0x0003;
constexpr std::uint32_t kLidTaskStatus = 0x8101;
constexpr std::uint32_t kLidPercentComplete = 0x8102;
constexpr std::uint32_t kLidTaskStartDate = 0x8104;
constexpr std::uint32_t kLidTaskDueDate = 0x8105;
constexpr std::uint32_t kLidTaskDateCompleted = 0x810F;
constexpr std::uint32_t kLidTaskRecurrence = 0x8116;
constexpr std::uint32_t kLidLogStart = 0x8706;
constexpr std::uint32_t kLidReminderDelta = 0x8501;
constexpr std::uint32_t kLidReminderSet = 0x8503;

// The bytes of a global object id that name one instance of a series (year, month, day).
constexpr std::size_t kInstanceDateOffset = 16;
constexpr std::size_t kInstanceDateSize = 4;
constexpr int kMaxReminderMinutes = 366 * 24 * 60;
// Changed instances known only from the series' entries share the series' description up to
// this many bytes in all.
constexpr std::size_t kMaxCopiedDescriptionBytes = 16 << 20;
// The entry flag of an instance whose body is its own.
constexpr std::uint16_t kOverridesBody = 0x0200;
// A local time more than a day away from UTC is nonsense.
constexpr std::int64_t kMaxFixedOffset = kSecondsPerDay - 1;

// True when the class is the base class or one derived from it ("IPM.Task", "IPM.Task.Mine").
bool ClassIs(const std::wstring& messageClass, std::wstring_view base) {
    if (messageClass.size() < base.size() ||
        !platform::EqualsNoCase(std::wstring_view(messageClass).substr(0, base.size()), base))
        return false;
    return messageClass.size() == base.size() || messageClass[base.size()] == L'.';
}

void ReadClass(const std::wstring& messageClass, CalendarItem& item) {
    if (ClassIs(messageClass, L"IPM.Appointment")) item.kind = ItemKind::Event;
    if (ClassIs(messageClass, L"IPM.Task")) item.kind = ItemKind::Task;
    if (ClassIs(messageClass, L"IPM.Activity")) item.kind = ItemKind::Journal;
    if (!ClassIs(messageClass, L"IPM.Schedule.Meeting")) return;
    item.kind = ItemKind::Event;
    if (ClassIs(messageClass, L"IPM.Schedule.Meeting.Request")) item.method = Method::Request;
    if (ClassIs(messageClass, L"IPM.Schedule.Meeting.Canceled")) item.method = Method::Cancel;
    if (!ClassIs(messageClass, L"IPM.Schedule.Meeting.Resp")) return;
    item.method = Method::Reply;
    if (ClassIs(messageClass, L"IPM.Schedule.Meeting.Resp.Pos")) item.answer = Answer::Accepted;
    if (ClassIs(messageClass, L"IPM.Schedule.Meeting.Resp.Neg")) item.answer = Answer::Declined;
    if (ClassIs(messageClass, L"IPM.Schedule.Meeting.Resp.Tent")) item.answer = Answer::Tentative;
}

// The time an item of any class is dated by: when it was sent, received or made.
std::optional<std::int64_t> ItemTime(const mail::PropertyBag& properties) {
    for (const std::uint16_t id : {pid::kClientSubmitTime, pid::kDeliveryTime, pid::kCreationTime}) {
        if (const auto time = Time(properties, id)) return time;
    }
    return std::nullopt;
}

// True when the item's global object id names one instance of a series.
bool ObjectIdNamesInstance(const mail::PropertyBag& properties) {
    const auto objectId = NamedBinary(properties, mail::kPsetidMeeting, kLidGlobalObjectId);
    if (objectId.size() < kInstanceDateOffset + kInstanceDateSize) return false;
    const auto date = objectId.subspan(kInstanceDateOffset, kInstanceDateSize);
    return std::any_of(date.begin(), date.end(), [](std::uint8_t b) { return b != 0; });
}

// The item's id: its global object id without an instance's date (the id of the whole series),
// else its search key, else a hash of its class, subject and start.
std::string ItemUid(const mail::PropertyBag& properties, const CalendarItem& item) {
    const auto stored = NamedBinary(properties, mail::kPsetidMeeting, kLidGlobalObjectId);
    mail::Bytes objectId(stored.begin(), stored.end());
    if (objectId.size() >= kInstanceDateOffset + kInstanceDateSize)
        std::fill_n(objectId.begin() + kInstanceDateOffset, kInstanceDateSize, 0);
    if (!objectId.empty()) return Hex(objectId);
    const mail::MailProperty* searchKey = properties.Find(pid::kSearchKey, mail::ptype::kBinary);
    if (searchKey != nullptr && !searchKey->value.empty()) return Hex(searchKey->value);
    std::uint64_t hash = 0xCBF29CE484222325ULL;  // 64-bit FNV-1a
    const std::string seed = CleanText(properties.GetText(pid::kMessageClass)) + '\n' + item.summary + '\n' +
                             std::to_string(item.start.value_or(0));
    for (const char c : seed) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ULL;
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(hash >> (56 - 8 * i));
    return Hex(bytes);
}

std::optional<int> PercentComplete(const mail::PropertyBag& properties) {
    const auto fraction = NamedDouble(properties, mail::kPsetidTask, kLidPercentComplete);
    if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
    return static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 100));
}

Person RecipientPerson(const mail::PropertyBag& properties) {
    Person person;
    person.name = CleanLine(platform::Trim(properties.GetText(pid::kDisplayName)));
    person.address =
        CleanAddress(mail::SmtpAddress(properties, pid::kSmtpAddress, pid::kAddressType, pid::kEmailAddress));
    const int type = properties.GetLong(pid::kRecipientType).value_or(1) & 0xFF;
    person.recipientType = type >= 1 && type <= 3 ? type : 1;
    return person;
}

bool SamePerson(const Person& a, const Person& b) {
    if (!a.address.empty() || !b.address.empty())
        return platform::EqualsNoCase(platform::WideFromUtf8(a.address), platform::WideFromUtf8(b.address));
    return a.name == b.name;
}

// The organizer and the attendees: for a reply the one who answers is the attendee and the one
// answered the organizer; otherwise the sender organizes and the recipients attend.
void ReadPeople(const mail::MailMessage& message, CalendarItem& item) {
    Person sender;
    sender.name = CleanLine(platform::Trim(mail::SenderName(message.properties)));
    sender.address = CleanAddress(mail::SenderSmtpAddress(message.properties));
    const bool hasSender = !sender.name.empty() || !sender.address.empty();
    if (item.method == Method::Reply) {
        if (!message.recipients.empty())
            item.organizer = RecipientPerson(message.recipients.front().properties);
        if (hasSender) item.attendees.push_back(sender);
        return;
    }
    if (hasSender) item.organizer = sender;
    for (const mail::MailRecipient& recipient : message.recipients) {
        const Person person = RecipientPerson(recipient.properties);
        const bool isOrganizer =
            (static_cast<std::uint32_t>(recipient.properties.GetLong(kRecipientFlags).value_or(0)) &
             kRecipientIsOrganizer) != 0 ||
            (item.organizer && SamePerson(person, *item.organizer));
        if (!isOrganizer && (!person.name.empty() || !person.address.empty()))
            item.attendees.push_back(person);
    }
    // An appointment nobody else attends is no meeting and has no organizer to show.
    if (item.method == Method::None && item.attendees.empty()) item.organizer.reset();
}

void ReadCommon(const mail::PropertyBag& properties, CalendarItem& item) {
    item.summary = CleanText(properties.GetText(pid::kSubject));
    item.description = CleanText(properties.GetText(pid::kBody));
    item.sensitivity = Ranged(properties.GetLong(pid::kSensitivity), 0, 3);
    item.importance = Ranged(properties.GetLong(pid::kImportance), 0, 2);
    item.categories = Categories(properties);
    item.created = Time(properties, pid::kCreationTime);
    item.modified = Time(properties, pid::kLastModificationTime);
    item.stamp = item.method != Method::None ? Time(properties, pid::kClientSubmitTime) : std::nullopt;
    if (!item.stamp) item.stamp = item.modified ? item.modified : item.created;
}

// The clock of the series' local times: the item's zone, else the offset between its stored
// start and the series' first start, which are the same moment in UTC and local time.
ItemClock EventClock(const mail::PropertyBag& properties, const CalendarItem& item) {
    auto zone = ItemTimeZone(properties, item.recurrence ? ZoneUse::Recurrence : ZoneUse::Start);
    if (zone) return ItemClock(std::move(*zone));
    if (!item.recurrence || !item.start) return ItemClock();
    const std::int64_t firstLocal =
        (std::int64_t{item.recurrence->startDate} + item.recurrence->startTimeOffset) * kSecondsPerMinute;
    const std::int64_t offset = firstLocal - *item.start;
    return std::llabs(offset) <= kMaxFixedOffset ? ItemClock(offset) : ItemClock();
}

// The start and end, the day flag and the zones of an event.
void ReadEventTimes(const mail::PropertyBag& properties, CalendarItem& item) {
    item.start = NamedTime(properties, mail::kPsetidAppointment, kLidStartWhole);
    item.end = NamedTime(properties, mail::kPsetidAppointment, kLidEndWhole);
    if (!item.start) {  // an event without a start is dated like any other item
        item.start = ItemTime(properties);
        item.end.reset();
    }
    if (item.start && item.end && *item.end < *item.start) item.end.reset();
    item.allDay =
        item.start && mail::NamedBoolean(properties, mail::kPsetidAppointment, kLidAllDay).value_or(false);
}

// The fields of an event or a meeting message that an instance of a series has as well.
void ReadEventFields(const mail::MailMessage& message, CalendarItem& item) {
    const mail::PropertyBag& properties = message.properties;
    item.location = CleanText(mail::NamedText(properties, mail::kPsetidAppointment, kLidLocation));
    ReadEventTimes(properties, item);
    ReadPeople(message, item);
    item.busyStatus = Ranged(mail::NamedLong(properties, mail::kPsetidAppointment, kLidBusyStatus), 0, 4);
    item.sequence =
        Ranged(mail::NamedLong(properties, mail::kPsetidAppointment, kLidSequence), 0, 0x7FFFFFFF);
    if (mail::NamedBoolean(properties, mail::kPsetidCommon, kLidReminderSet).value_or(false))
        item.reminderMinutes = Ranged(mail::NamedLong(properties, mail::kPsetidCommon, kLidReminderDelta), 0,
                                      kMaxReminderMinutes);
}

// The original start of a changed instance kept as an attached message: as the instance or its
// attachment records it, else from the series' entry for the instance's new start.
std::optional<std::int64_t> OriginalStart(const mail::MailAttachment& attachment,
                                          const CalendarItem& series) {
    const mail::PropertyBag& properties = attachment.embedded->properties;
    if (const auto time = NamedTime(properties, mail::kPsetidAppointment, kLidExceptionReplaceTime))
        return time;
    if (const auto time = Time(attachment.properties, kAttachExceptionReplaceTime)) return time;
    const auto start = NamedTime(properties, mail::kPsetidAppointment, kLidStartWhole);
    if (!start) return std::nullopt;
    const std::int64_t localMinutes = series.clock.ToLocal(*start) / kSecondsPerMinute;
    for (const ChangedInstance& changed : series.recurrence->changedInstances) {
        if (changed.start == localMinutes)
            return series.clock.ToUtc(std::int64_t{changed.originalStart} * kSecondsPerMinute);
    }
    return std::nullopt;
}

// A changed instance: its own values where it has them, the series' otherwise.
CalendarItem ReadInstance(const mail::MailMessage& message, const CalendarItem& series) {
    CalendarItem instance;
    instance.kind = ItemKind::Event;
    ReadCommon(message.properties, instance);
    ReadEventFields(message, instance);
    instance.clock = series.clock;
    if (instance.summary.empty()) instance.summary = series.summary;
    if (instance.location.empty()) instance.location = series.location;
    if (instance.description.empty()) instance.description = series.description;
    if (!mail::NamedBoolean(message.properties, mail::kPsetidAppointment, kLidAllDay))
        instance.allDay = series.allDay;
    if (!instance.end && instance.start && series.start && series.end)
        instance.end = *instance.start + (*series.end - *series.start);
    if (message.recipients.empty()) {
        instance.organizer = series.organizer;
        instance.attendees = series.attendees;
    }
    if (!instance.busyStatus) instance.busyStatus = series.busyStatus;
    if (!instance.sensitivity) instance.sensitivity = series.sensitivity;
    if (instance.categories.empty()) instance.categories = series.categories;
    return instance;
}

// A changed instance known only from the series' entry for it: its times, and its subject and
// location where it has its own; the rest is the series' (its description only where the
// instance keeps the series' body and the budget for copies allows).
CalendarItem EntryInstance(const ChangedInstance& changed, const CalendarItem& series, std::size_t& budget) {
    CalendarItem instance;
    instance.kind = series.kind;
    instance.summary = series.summary;
    instance.location = series.location;
    instance.allDay = series.allDay;
    instance.clock = series.clock;
    instance.organizer = series.organizer;
    instance.attendees = series.attendees;
    instance.busyStatus = series.busyStatus;
    instance.sensitivity = series.sensitivity;
    instance.importance = series.importance;
    instance.sequence = series.sequence;
    instance.reminderMinutes = series.reminderMinutes;
    instance.categories = series.categories;
    instance.created = series.created;
    instance.modified = series.modified;
    instance.stamp = series.stamp;
    if ((changed.overrides & kOverridesBody) == 0 && series.description.size() <= budget) {
        instance.description = series.description;
        budget -= series.description.size();
    }
    instance.start = series.clock.ToUtc(std::int64_t{changed.start} * kSecondsPerMinute);
    instance.end = series.clock.ToUtc(std::int64_t{changed.end} * kSecondsPerMinute);
    if (*instance.end < *instance.start) instance.end = instance.start;
    instance.recurrenceId = series.clock.ToUtc(std::int64_t{changed.originalStart} * kSecondsPerMinute);
    if (changed.subject) instance.summary = CleanText(*changed.subject);
    if (changed.location) instance.location = CleanText(*changed.location);
    return instance;
}

// The changed instances: those kept as attached messages, then those the series' entries name
// that no attached message gave (stores hand over some without the attached message).
void ReadInstances(const mail::MailMessage& message, CalendarItem& series) {
    std::vector<CalendarItem> instances;
    for (const mail::MailAttachment& attachment : message.attachments) {
        if (!attachment.embedded) continue;
        const auto original = OriginalStart(attachment, series);
        if (!original) continue;
        CalendarItem instance = ReadInstance(*attachment.embedded, series);
        if (!instance.start) continue;
        instance.recurrenceId = original;
        instances.push_back(std::move(instance));
    }
    std::size_t budget = kMaxCopiedDescriptionBytes;
    for (const ChangedInstance& changed : series.recurrence->changedInstances) {
        CalendarItem instance = EntryInstance(changed, series, budget);
        const bool known = std::any_of(instances.begin(), instances.end(), [&](const CalendarItem& other) {
            return other.recurrenceId == instance.recurrenceId;
        });
        if (!known) instances.push_back(std::move(instance));
    }
    series.instances = std::move(instances);
}

void ReadEvent(const mail::MailMessage& message, CalendarItem& item) {
    const mail::PropertyBag& properties = message.properties;
    ReadEventFields(message, item);
    item.recurrence = ReadRecurrencePattern(
        NamedBinary(properties, mail::kPsetidAppointment, kLidAppointmentRecurrence), true);
    item.clock = EventClock(properties, item);
    if (!item.recurrence) {
        auto endZone = ItemTimeZone(properties, ZoneUse::End);
        if (endZone && item.clock.Zone() && endZone->Name() != item.clock.Zone()->Name())
            item.endZone = std::move(endZone);
        // A meeting message about one instance of a series names the instance it replaces.
        if (ObjectIdNamesInstance(properties))
            item.recurrenceId = NamedTime(properties, mail::kPsetidAppointment, kLidExceptionReplaceTime);
    } else {
        ReadInstances(message, item);
    }
}

void ReadTask(const mail::PropertyBag& properties, CalendarItem& item) {
    // The start and due dates are local midnights kept as they are.
    if (const auto start = NamedTime(properties, mail::kPsetidTask, kLidTaskStartDate))
        item.startDay = NearestDayOf(*start);
    if (const auto due = NamedTime(properties, mail::kPsetidTask, kLidTaskDueDate))
        item.dueDay = NearestDayOf(*due);
    item.completed = NamedTime(properties, mail::kPsetidTask, kLidTaskDateCompleted);
    item.taskStatus = Ranged(mail::NamedLong(properties, mail::kPsetidTask, kLidTaskStatus), 0, 4);
    item.percentComplete = PercentComplete(properties);
    item.recurrence =
        ReadRecurrencePattern(NamedBinary(properties, mail::kPsetidTask, kLidTaskRecurrence), false);
}

}  // namespace

std::int64_t CalendarItem::StartDay() const { return NearestDayOf(clock.ToLocal(start.value_or(0))); }

std::int64_t CalendarItem::EndDay() const {
    const std::int64_t endTime = end.value_or(start.value_or(0));
    const std::int64_t day = NearestDayOf(endZone ? endZone->ToLocal(endTime) : clock.ToLocal(endTime));
    return std::max(day, StartDay() + 1);
}

CalendarItem ReadCalendarItem(const mail::MailMessage& message) {
    const mail::PropertyBag& properties = message.properties;
    CalendarItem item;
    ReadClass(properties.GetText(pid::kMessageClass), item);
    ReadCommon(properties, item);
    switch (item.kind) {
        case ItemKind::Event:
            ReadEvent(message, item);
            break;
        case ItemKind::Task:
            ReadTask(properties, item);
            break;
        case ItemKind::Journal:
            item.start = NamedTime(properties, mail::kPsetidLog, kLidLogStart);
            if (!item.start) item.start = ItemTime(properties);
            break;
        case ItemKind::Other:
            item.start = ItemTime(properties);
            break;
    }
    item.uid = ItemUid(properties, item);
    for (CalendarItem& instance : item.instances) instance.uid = item.uid;
    return item;
}

}  // namespace calendar
