// Header facts: times are shown in UTC and whole days as the nearest day, before 1970 too, with
// the "no date" values left out; properties of the wrong type, size or range give no fact and
// never a crash.
#include <gtest/gtest.h>

#include <limits>

#include "MailDll/message/ItemHeader.h"
#include "tests/MailDll/html/TestMessages.h"

namespace {

using namespace testmessages;

TEST(ItemHeader, TimesAndDays) {
    struct Case {
        std::uint64_t fileTime;
        std::wstring time;
        std::wstring day;
    };
    const Case cases[] = {
        {133541226000000000, L"Tue, 05 Mar 2024 14:30 UTC", L"Wed, 06 Mar 2024"},  // nearer the 6th
        {133536420000000000, L"Thu, 29 Feb 2024 01:00 UTC", L"Thu, 29 Feb 2024"},
        {125962992000000000, L"Tue, 29 Feb 2000 12:00 UTC", L"Wed, 01 Mar 2000"},  // noon rounds up
        {114982812000000000, L"Fri, 14 May 1965 23:00 UTC", L"Sat, 15 May 1965"},
        {1, L"Mon, 01 Jan 1601 00:00 UTC", L"Mon, 01 Jan 1601"},
        {0, L"", L""},
        {915151392000000000, L"", L""},  // 4501-01-01, the "none" of tasks and contacts
        {std::numeric_limits<std::uint64_t>::max(), L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mail::FormatUtcTime(c.fileTime), c.time) << c.fileTime;
        EXPECT_EQ(mail::FormatDay(c.fileTime), c.day) << c.fileTime;
    }
}

TEST(ItemHeader, PropertiesOfTheWrongKindGiveNoFact) {
    mail::MailMessage task;
    task.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Task");
    SetNamed(task.properties, mail::kPsetidTask, 0x8104, mail::ptype::kUnicode, Utf16(L"tomorrow"));
    SetNamed(task.properties, mail::kPsetidTask, 0x8105, mail::ptype::kSysTime, {1, 2, 3});
    SetNamedLong(task.properties, mail::kPsetidTask, 0x8101, 99);
    SetNamedDouble(task.properties, mail::kPsetidTask, 0x8102, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(mail::HeaderFields(task).empty());
    SetNamedDouble(task.properties, mail::kPsetidTask, 0x8102, 7.5);
    EXPECT_TRUE(mail::HeaderFields(task).empty());

    mail::MailMessage list;
    list.properties.SetUnicode(mail::pid::kMessageClass, L"ipm.distlist");
    SetNamed(list.properties, mail::kPsetidAddress, 0x8054, mail::ptype::kBinary,
             OneOffEntryId(L"A", L"a@b.c"));
    EXPECT_TRUE(mail::HeaderFields(list).empty());  // a single value where a list of them belongs
    SetNamed(list.properties, mail::kPsetidAddress, 0x8054, mail::ptype::kMultiple | mail::ptype::kBinary, {},
             {{}, {0xFF}, mail::Bytes(5000, 0x81)});
    EXPECT_TRUE(mail::HeaderFields(list).empty());

    mail::MailMessage journal;
    journal.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.Activity");
    SetNamedLong(journal.properties, mail::kPsetidLog, 0x8707, -5);
    journal.recipients.push_back(Recipient(L"x", L"y", 1));
    journal.recipients[0].properties.SetBytes(mail::pid::kRecipientType, mail::ptype::kLong, {1});
    EXPECT_TRUE(mail::HeaderFields(journal).empty());

    // A class name that only starts like a known one is mail.
    mail::MailMessage request;
    request.properties.SetUnicode(mail::pid::kMessageClass, L"IPM.TaskRequest");
    request.properties.SetUnicode(mail::pid::kSubject, L"Please do");
    const auto fields = mail::HeaderFields(request);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].label, L"Subject");
}

}  // namespace
