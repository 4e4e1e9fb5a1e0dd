// The item list's row texts and images from a message's row record: the From text with and
// without an address or X.500 sender, the class image rules in their order, importance and
// attachment images, the ids and the missing date.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/model/ItemRow.h"
#include "shared/CSCPropertySet.h"
#include "tests/shared/FixedTimeZone.h"

namespace {

// Checks how the name and address are joined, with and without the headers flag.
TEST(ItemRow, FromTextJoinsNameAndAddressAndDropsX500Senders) {
    struct Case {
        const wchar_t* name;
        const wchar_t* address;
        bool headers;
        const wchar_t* from;
    };
    // An ordinary address follows the name in angle brackets with no space between. An address in
    // X.500 form is dropped whether or not the flag is set, leaving the bare name. Quotes that are
    // part of the name are kept.
    const Case cases[] = {
        {L"Ann", L"", false, L"Ann"},
        {L"Ann", L"ann@example.com", false, L"Ann<ann@example.com>"},
        {L"Ann", L"/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN", false, L"Ann"},
        {L"Ann", L"/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN", true, L"Ann"},
        {L"\"Ann\"", L"ann@example.com", true, L"\"Ann\"<ann@example.com>"},
        {L"", L"", false, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemFromText(c.name, c.address, c.headers), c.from) << c.name << " " << c.address;
}

// Checks both the matching of class names and the order in which the rules are tried.
TEST(ItemRow, ClassImagesFollowTheFirstMatchingRule) {
    struct Case {
        const wchar_t* messageClass;
        bool read;
        int image;
    };
    // The text may stand inside a longer class, as in "REPORT.IPM.Note.NDR". "IPM.Note.Meeting"
    // stays a note, so the note rule wins over the meeting one, yet "IPM.StickyNote" is not caught
    // by it. The read state matters for notes and not for the fallback: "IPM.Document.Word" gets
    // the read image although it is unread.
    const Case cases[] = {
        {L"IPM.Note", false, itemimage::kUnreadNote},
        {L"IPM.Note", true, itemimage::kReadNote},
        {L"REPORT.IPM.Note.NDR", false, itemimage::kUnreadNote},
        {L"ipm.post", true, itemimage::kReadNote},
        {L"IPM.TaskRequest", false, itemimage::kTask},
        {L"IPM.Schedule.Meeting.Request", false, itemimage::kAppointment},
        {L"IPM.Note.Meeting", false, itemimage::kUnreadNote},
        {L"IPM.Appointment", false, itemimage::kAppointment},
        {L"IPM.Contact", false, itemimage::kContact},
        {L"IPM.DistList", false, itemimage::kDistributionList},
        {L"IPM.Activity", false, itemimage::kActivity},
        {L"IPM.StickyNote", false, itemimage::kStickyNote},
        {L"IPM.Document.Word", false, itemimage::kReadNote},
        {L"\u0131pm.Contact", false, itemimage::kContact},  // a dotless i's capital is "I"
        {L"IPM.\u00C9Note", false, itemimage::kReadNote},
        {L"", false, itemimage::kReadNote},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetIconForMessageClass(c.messageClass, c.read), c.image) << c.messageClass;
}

// Builds the whole row from one record and checks that each part arrives in its own field.
TEST(ItemRow, RecordGivesImagesTextsAndIds) {
    // Stores the number low byte first, as four bytes.
    const auto addLong = [](CSCPropertySet& set, std::uint16_t id, std::int32_t value) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        set.AddProperty(id, 0x0003, 4, bytes, L"", L"");
    };
    // Low and high importance have their own images. The middle value 1 has none.
    for (const int importance : {0, 1, 2}) {
        CSCPropertySet record;
        addLong(record, 0x0017, importance);
        // Two message flags share this number: 0x10 marks attachments and gives the attachment
        // image, 0x01 marks the message as read and gives the read note image.
        addLong(record, 0x0E07, 0x10 | 0x01);
        record.SetStringProperty(0x001A, L"IPM.Note");
        record.SetStringProperty(0x0037, L"Hello");
        record.m_nodeId = 0x200024;
        // The block ids are wider than 32 bits on purpose. Cut to 32 bits, this one would become 4
        // and the comparison below would fail.
        record.m_dataBlockId = 0x1'0000'0004ULL;
        record.m_subnodeBlockId = 0x2'0000'0008ULL;
        record.m_recovered = true;
        const ItemRow row = MakeItemRow(record);
        EXPECT_EQ(row.importanceImage, importance == 0   ? itemimage::kLowImportance
                                       : importance == 2 ? itemimage::kHighImportance
                                                         : itemimage::kNone);
        EXPECT_EQ(row.attachmentImage, itemimage::kAttachment);
        EXPECT_EQ(row.classImage, itemimage::kReadNote);
        EXPECT_EQ(row.subject, L"Hello");
        // The record has no date property, so the text says so and the key is -1, which is lower
        // than the key of any dated row.
        EXPECT_EQ(row.date, L"Unknown Date");
        EXPECT_EQ(row.dateKey, -1);
        EXPECT_EQ(row.ids.nodeId, 0x200024u);
        EXPECT_EQ(row.ids.dataBlockId, 0x1'0000'0004ULL);
        EXPECT_EQ(row.ids.subnodeBlockId, 0x2'0000'0008ULL);
        EXPECT_TRUE(row.ids.recovered);
    }
}

// Fixes the time zone, so that the local times expected below do not depend on the machine.
class ItemRowDate : public testsupport::FixedTimeZone {};

// The Date/Time text and the sort key come from the same date: the first of the message's dates
// that is present, whatever it holds.
TEST_F(ItemRowDate, FirstPresentDateGivesTextAndKey) {
    using Bytes = std::vector<std::uint8_t>;
    // 2020-01-02 03:04:05 UTC and 1999-12-31 22:00:00 UTC; local time is UTC+2.
    const Bytes date2020 = {0x80, 0x00, 0xC4, 0x4A, 0x19, 0xC1, 0xD5, 0x01};
    const Bytes date1999 = {0x00, 0x70, 0xE4, 0x61, 0xDA, 0x53, 0xBF, 0x01};
    // The dates are listed in the order in which they are added to the record.
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint16_t, Bytes>> dates;
        const wchar_t* text;
        std::int64_t key;
    };
    // The first row adds 0x3008 before 0x0E06 and still expects the second, so precedence does not
    // come from the order of adding. Its 03:04:05 UTC becomes 05:04 in the text, while the key
    // 20200102050405 keeps the seconds. In the second row, 22:00 plus two hours crosses into the
    // new year. The third row's single byte is too short for a date but still counts as present,
    // so 0x3007 is not tried.
    const Case cases[] = {
        {"delivery time before submit time",
         {{0x3008, date1999}, {0x0E06, date2020}},
         L"Thu 01/02/2020 05:04 AM",
         20200102050405},
        {"creation time alone", {{0x3007, date1999}}, L"Sat 01/01/2000 12:00 AM", 20000101000000},
        {"a present date that holds none hides the later ones",
         {{0x0039, {0x01}}, {0x3007, date2020}},
         L"Unknown Date",
         -1},
    };
    for (const Case& c : cases) {
        CSCPropertySet record;
        // The real byte count is passed, so the one-byte value reaches the record as a property of
        // length 1.
        for (const auto& [id, bytes] : c.dates)
            record.AddProperty(id, 0x0040, static_cast<std::uint32_t>(bytes.size()), bytes.data(), L"", L"");
        const ItemRow row = MakeItemRow(record);
        EXPECT_EQ(row.date, c.text) << c.what;
        EXPECT_EQ(row.dateKey, c.key) << c.what;
    }
}

}  // namespace
