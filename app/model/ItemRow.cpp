#include "app/model/ItemRow.h"

#include <algorithm>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Text.h"
#include "shared/CSCPropertySet.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::uint32_t kIdImportance = 0x0017;    // PR_IMPORTANCE
constexpr std::uint32_t kIdMessageFlags = 0x0E07;  // PR_MESSAGE_FLAGS
constexpr std::int32_t kFlagRead = 0x01;
constexpr std::int32_t kFlagHasAttachments = 0x10;

constexpr wchar_t kDateFormat[] = L"%a %m/%d/%Y %I:%M %p";

// The date as a number that sorts in time order.
std::int64_t DateKey(const platform::DateTime& date) {
    return ((((static_cast<std::int64_t>(date.Year()) * 100 + date.Month()) * 100 + date.Day()) * 100 +
             date.Hour()) *
                100 +
            date.Minute()) *
               100 +
           date.Second();
}

bool HasSlash(const std::wstring& senderName, const std::wstring& senderAddress) {
    return senderName.find(L'/') != std::wstring::npos || senderAddress.find(L'/') != std::wstring::npos;
}

// The name, followed by "<address>" when there is an address.
std::wstring JoinedFrom(const std::wstring& senderName, const std::wstring& senderAddress) {
    if (senderAddress.empty()) return senderName;
    std::wstring from;
    from.reserve(senderName.size() + senderAddress.size() + 2);
    from.append(senderName).append(1, L'<').append(senderAddress).append(1, L'>');
    return from;
}

bool IsAscii(std::wstring_view text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// Whether the text holds the upper-case needle, its ASCII letters taken in any case.
bool ContainsNoCase(std::wstring_view text, std::wstring_view upperNeedle) {
    if (upperNeedle.size() > text.size()) return false;
    for (std::size_t at = 0; at + upperNeedle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < upperNeedle.size() && AsciiUpper(text[at + i]) == upperNeedle[i]) ++i;
        if (i == upperNeedle.size()) return true;
    }
    return false;
}

}  // namespace

std::wstring ItemFromText(const std::wstring& senderName, const std::wstring& senderAddress,
                          bool hasTransportHeaders) {
    if (!HasSlash(senderName, senderAddress)) return JoinedFrom(senderName, senderAddress);
    std::wstring from = JoinedFrom(senderName, senderAddress);
    if (hasTransportHeaders) std::erase(from, L'"');
    if (from.find(L'/') != std::wstring::npos) from = senderName;
    return from;
}

int GetIconForMessageClass(const std::wstring& messageClass, bool read) {
    struct Rule {
        const wchar_t* contains;
        int image;
    };
    // IPM.NOTE and IPM.POST are the read-state rows, marked by kReadNote here.
    static constexpr Rule kRules[] = {
        {L"IPM.CONTACT", itemimage::kContact},  {L"IPM.TASK", itemimage::kTask},
        {L"IPM.NOTE", itemimage::kReadNote},    {L"IPM.POST", itemimage::kReadNote},
        {L"IPM.APPO", itemimage::kAppointment}, {L"IPM.SCHEDULE", itemimage::kAppointment},
        {L"MEETING", itemimage::kAppointment},  {L"IPM.ACTIVITY", itemimage::kActivity},
        {L"IPM.STICK", itemimage::kStickyNote}, {L"IPM.DIST", itemimage::kDistributionList},
    };
    // A plain ASCII class, as classes are, is compared as it stands; any other is upper-cased
    // first, as some other letters have an ASCII capital.
    const bool ascii = IsAscii(messageClass);
    const std::wstring upper = ascii ? std::wstring() : platform::ToUpper(messageClass);
    const std::wstring_view text = ascii ? std::wstring_view(messageClass) : std::wstring_view(upper);
    for (const Rule& rule : kRules) {
        if (!ContainsNoCase(text, rule.contains)) continue;
        if (rule.image == itemimage::kReadNote) return read ? itemimage::kReadNote : itemimage::kUnreadNote;
        return rule.image;
    }
    return itemimage::kReadNote;
}

ItemRow MakeItemRow(const CSCPropertySet& record) {
    ItemRow row;
    const std::int32_t importance = record.GetLong(kIdImportance);
    const std::int32_t flags = record.GetLong(kIdMessageFlags);
    if (importance == 0) row.importanceImage = itemimage::kLowImportance;
    if (importance == 2) row.importanceImage = itemimage::kHighImportance;
    if ((flags & kFlagHasAttachments) != 0) row.attachmentImage = itemimage::kAttachment;
    row.classImage = static_cast<std::int8_t>(
        GetIconForMessageClass(record.GetString(propid::kMessageClass), (flags & kFlagRead) != 0));
    const std::wstring senderName = record.GetString(propid::kSenderName);
    const std::wstring senderAddress = record.GetString(propid::kSenderEmailAddress);
    // The transport headers, which may be long, are read only when a "/" makes them count.
    const bool hasTransportHeaders =
        HasSlash(senderName, senderAddress) && !record.GetString(propid::kTransportMessageHeaders).empty();
    row.from = ItemFromText(senderName, senderAddress, hasTransportHeaders);
    row.subject = record.GetString(propid::kSubject);
    // The first of the message's dates that is present decides the text and the sort key alike,
    // read once; without a valid one the record gives the text it shows for no date.
    platform::DateTime date;
    const bool dated = record.GetMessageDate(date) && date.IsValid();
    row.date = dated ? date.Format(kDateFormat) : record.GetMessageDateText(kDateFormat, 1);
    row.dateKey = dated ? DateKey(date) : -1;
    row.ids = {record.m_nodeId, record.m_dataBlockId, record.m_subnodeBlockId, record.m_recovered};
    return row;
}
