// The labelled facts shown above an item's body when it is saved as a document, chosen by its
// message class: sender, time and recipients of mail and posts; place, times and attendees of
// appointments and meeting messages; names, addresses and numbers of contacts; dates and progress
// of tasks; kind, start and duration of journal entries; the members of distribution lists.
// Facts the item lacks are left out. Times are shown in UTC ("Tue, 05 Mar 2024 14:30 UTC"),
// whatever the machine's time zone, and dates that stand for a whole day as the day alone.
#pragma once

#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"

namespace mail {

struct HeaderField {
    std::wstring label;  // "From", "Start Date", ... (without a colon)
    std::wstring value;  // may hold line breaks ("\n") for addresses and member lists
};

std::vector<HeaderField> HeaderFields(const MailMessage& message);

// A FILETIME as "Tue, 05 Mar 2024 14:30 UTC"; empty for 0 and for the "no date" values past the
// year 4500 that items use for an unset date.
std::wstring FormatUtcTime(std::uint64_t fileTime);
// The day a FILETIME stands for, as "Tue, 05 Mar 2024": the nearest midnight, since whole-day
// dates are kept as the midnight of the writer's time zone.
std::wstring FormatDay(std::uint64_t fileTime);

}  // namespace mail
