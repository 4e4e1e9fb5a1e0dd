// The IMAP view of a message's properties: the item class test, the flags and the internal date.
#include "MailDll/live/ImapMessageFacts.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"

namespace live {

namespace {

constexpr std::uint16_t kMessageStatus = 0x0E17;  // PR_MSG_STATUS
constexpr std::uint16_t kLastVerbExecuted = 0x1081;
constexpr std::uint16_t kFlagStatus = 0x1090;
constexpr std::int32_t kMessageFlagRead = 0x1;
constexpr std::int32_t kStatusAnswered = 0x200;
constexpr std::int32_t kVerbReply = 102, kVerbReplyAll = 103;
constexpr std::int32_t kFlagStatusFlagged = 2;

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool IsOrStartsWith(const std::wstring& text, const std::wstring& base) {
    return text == base || text.rfind(base + L".", 0) == 0;
}

}  // namespace

bool IsMailClass(const std::wstring& messageClass) {
    const std::wstring lower = Lower(messageClass);
    return IsOrStartsWith(lower, L"ipm.note") || lower == L"ipm.post" ||
           lower.rfind(L"ipm.schedule.meeting.", 0) == 0 || lower.rfind(L"report.ipm.note.", 0) == 0;
}

std::vector<std::string> AppendFlags(const mail::MailMessage& message) {
    const auto& properties = message.properties;
    std::vector<std::string> flags;
    if (properties.GetLong(mail::pid::kMessageFlags).value_or(0) & kMessageFlagRead)
        flags.push_back("\\Seen");
    if (properties.GetLong(kFlagStatus) == kFlagStatusFlagged) flags.push_back("\\Flagged");
    const auto verb = properties.GetLong(kLastVerbExecuted);
    const bool replied = verb == kVerbReply || verb == kVerbReplyAll;
    if (replied || (properties.GetLong(kMessageStatus).value_or(0) & kStatusAnswered))
        flags.push_back("\\Answered");
    return flags;
}

std::optional<std::string> InternalDateText(std::uint64_t fileTime) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto seconds = mail::civil::SecondsFromFileTime(fileTime);
    if (!seconds) return std::nullopt;
    const mail::civil::CivilTime time = mail::civil::CivilFromSeconds(*seconds);
    if (time.year < 1601 || time.year > 9999 || time.month < 1 || time.month > 12) return std::nullopt;
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d +0000", time.day, kMonths[time.month - 1],
                  time.year, time.hour, time.minute, time.second);
    return std::string(text);
}

std::optional<std::string> InternalDate(const mail::MailMessage& message) {
    for (std::uint16_t id : {mail::pid::kDeliveryTime, mail::pid::kClientSubmitTime}) {
        if (const auto fileTime = mail::FileTime(message.properties, id))
            if (auto text = InternalDateText(*fileTime)) return text;
    }
    return std::nullopt;
}

}  // namespace live
