// One row of the item list, made from the row record that the parser library sends for each
// message of a listed folder: the images of the importance, class and attachment columns, the
// From, Subject and Date/Time texts, the key the Date/Time column sorts by, and the ids that
// read the message again. Everything is copied out of the record, which lives only during the
// library's call.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/ItemRowIds.h"

class CSCPropertySet;

// Row images (the item list's row image list) the rows use.
namespace itemimage {
inline constexpr int kNone = -1;
inline constexpr int kUnreadNote = 0;
inline constexpr int kReadNote = 1;
inline constexpr int kHighImportance = 2;
inline constexpr int kLowImportance = 3;
inline constexpr int kAttachment = 5;
inline constexpr int kAppointment = 7;
inline constexpr int kActivity = 10;
inline constexpr int kStickyNote = 11;
inline constexpr int kTask = 14;
inline constexpr int kContact = 17;
inline constexpr int kDistributionList = 18;
inline constexpr int kCount = 19;
}  // namespace itemimage

struct ItemRow {
    std::int8_t importanceImage = itemimage::kNone;
    std::int8_t classImage = itemimage::kReadNote;
    std::int8_t attachmentImage = itemimage::kNone;
    std::wstring from;
    std::wstring subject;
    std::wstring date;
    // The message date as a number that sorts in time order; -1 without a date.
    std::int64_t dateKey = -1;
    ItemRowIds ids;
};

// The row of a listed message's record.
ItemRow MakeItemRow(const CSCPropertySet& record);

// The sender as the From column shows it: the name, followed by "<address>" when there is an
// address; an X.500 address (a text with "/") gives the name alone, unless the message has
// transport headers and the "/" went with the double quotes removed.
std::wstring ItemFromText(const std::wstring& senderName, const std::wstring& senderAddress,
                          bool hasTransportHeaders);

// The row image of a message class (any case) and read state: the first class test that holds
// decides, so a task request is a task and a meeting request an appointment.
int GetIconForMessageClass(const std::wstring& messageClass, bool read);
