// What an APPEND carries besides the message: the flags from the read, flag and reply states, the
// internal date text, and which item classes an IMAP mailbox takes.
#include <gtest/gtest.h>

#include "MailDll/live/ImapMessageFacts.h"

namespace {

constexpr std::uint16_t kMessageStatus = 0x0E17, kLastVerb = 0x1081, kFlagStatus = 0x1090;

void SetFileTime(mail::MailMessage& message, std::uint16_t id, std::uint64_t fileTime) {
    mail::Bytes bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fileTime >> (8 * i));
    message.properties.SetBytes(id, mail::ptype::kSysTime, bytes);
}

// FILETIME of a Unix time.
std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    return mail::kUnixEpochAsFileTime + static_cast<std::uint64_t>(unixSeconds) * 10000000ULL;
}

TEST(ImapMessageFacts, FlagsComeFromReadFlagAndReplyStates) {
    struct Case {
        std::optional<std::int32_t> messageFlags, flagStatus, lastVerb, status;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {{}, {}, {}, {}, {}},
        {0x1, {}, {}, {}, {"\\Seen"}},
        {0x2, {}, {}, {}, {}},  // unsent, not read
        {{}, 2, {}, {}, {"\\Flagged"}},
        {{}, 1, {}, {}, {}},  // flag completed
        {{}, {}, 102, {}, {"\\Answered"}},
        {{}, {}, 103, {}, {"\\Answered"}},
        {{}, {}, 104, {}, {}},  // forwarded
        {{}, {}, {}, 0x200, {"\\Answered"}},
        {0x1, 2, 102, 0x200, {"\\Seen", "\\Flagged", "\\Answered"}},
    };
    for (const Case& c : cases) {
        mail::MailMessage message;
        if (c.messageFlags) message.properties.SetLong(mail::pid::kMessageFlags, *c.messageFlags);
        if (c.flagStatus) message.properties.SetLong(kFlagStatus, *c.flagStatus);
        if (c.lastVerb) message.properties.SetLong(kLastVerb, *c.lastVerb);
        if (c.status) message.properties.SetLong(kMessageStatus, *c.status);
        EXPECT_EQ(live::AppendFlags(message), c.flags);
    }
}

TEST(ImapMessageFacts, InternalDateIsDeliveryElseSubmitTime) {
    mail::MailMessage message;
    EXPECT_FALSE(live::InternalDate(message).has_value());
    SetFileTime(message, mail::pid::kClientSubmitTime, FileTimeOf(1704460029));  // 2024-01-05 13:07:09
    EXPECT_EQ(live::InternalDate(message), "05-Jan-2024 13:07:09 +0000");
    SetFileTime(message, mail::pid::kDeliveryTime, FileTimeOf(951782400));  // 2000-02-29 00:00:00
    EXPECT_EQ(live::InternalDate(message), "29-Feb-2000 00:00:00 +0000");
    // "No date" values of a store count as none.
    EXPECT_FALSE(live::InternalDateText(0).has_value());
    EXPECT_FALSE(live::InternalDateText(0x7FFFFFFFFFFFFFFFULL).has_value());
    EXPECT_EQ(live::InternalDateText(FileTimeOf(1735689599)), "31-Dec-2024 23:59:59 +0000");
}

TEST(ImapMessageFacts, OnlyMailLikeClassesAreTaken) {
    for (const wchar_t* taken : {L"IPM.Note", L"ipm.note", L"IPM.Note.SMIME", L"IPM.Post",
                                 L"IPM.Schedule.Meeting.Request", L"REPORT.IPM.Note.NDR"})
        EXPECT_TRUE(live::IsMailClass(taken)) << taken;
    for (const wchar_t* refused :
         {L"IPM.Contact", L"IPM.Appointment", L"IPM.Task", L"IPM.StickyNote", L"IPM.Notes", L"IPM.Post.Rss.X",
          L"IPM.Schedule.Meeting", L"REPORT.IPM.Note", L""})
        EXPECT_FALSE(live::IsMailClass(refused)) << refused;
}

}  // namespace
