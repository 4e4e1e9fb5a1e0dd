/*
 * Builds property values, recipients and attachments in memory from raw bytes and checks what
 * their accessors make of them. Small helpers encode text, times and multi-value blocks as
 * little-endian bytes, and these go either into a single CSCPropertyData or into the property set
 * of a recipient or attachment. The tests move from single values, with their display text,
 * numbers and dates, to recipient address lookup and name lists, and then to attachment names and
 * sizes. Tests that print dates run under a fixed time zone, because the expected texts are local
 * times.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertyData.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"
#include "tests/shared/FixedTimeZone.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters as they are and adds no terminator, so the value's length is exactly the
// text's length.
Bytes Ansi(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives two bytes per UTF-16 unit, low byte first, without a terminator.
Bytes Utf16(const std::wstring& text) {
    const std::string raw = platform::Utf16LeFromWide(text);
    return Bytes(raw.begin(), raw.end());
}

// Writes the low byte first. The tests also use it for plain 64-bit integers and currency amounts,
// which have the same eight-byte layout.
Bytes FileTimeBytes(std::uint64_t value) {
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

void Add(CSCPropertySet& set, std::uint16_t id, std::uint16_t type, const Bytes& bytes) {
    set.AddProperty(id, type, static_cast<std::uint32_t>(bytes.size()), bytes.data(), L"", L"");
}

// 0x001F is the Unicode string type, so the bytes have to be UTF-16; 8-bit text needs 0x001E and
// Ansi().
void AddText(CSCPropertySet& set, std::uint16_t id, const std::wstring& text) {
    Add(set, id, 0x001F, Utf16(text));
}

// Makes a value that belongs to no property set. With empty bytes the length is 0 and the data
// pointer may be null.
std::unique_ptr<CSCPropertyData> Value(std::uint32_t id, std::uint32_t type, const Bytes& bytes) {
    auto value = std::make_unique<CSCPropertyData>();
    value->m_propertyId = id;
    value->m_propertyType = type;
    value->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return value;
}

// These are FILETIME values, counted in 100 ns steps from 1601. The two boundary values are one
// hour, 36000000000 steps, apart and lie on either side of local midnight in the test zone.
constexpr std::uint64_t k2024Noon = 133497936000000000ULL;      // 2024-01-15 12:00 UTC
constexpr std::uint64_t k1900LastHour = 94670118000000000ULL;   // 1900-12-31 21:30 UTC
constexpr std::uint64_t k1901FirstHour = 94670154000000000ULL;  // 1900-12-31 22:30 UTC

// The expected texts show a zone two hours ahead of UTC: 12:00 UTC is printed as 02:00 PM.
class RecordAccess : public testsupport::FixedTimeZone {};

TEST_F(RecordAccess, FormatValueByType) {
    const struct {
        std::uint32_t id;
        std::uint32_t type;
        Bytes bytes;
        // The text already in the display argument matters. It stays when a binary value is empty
        // or a date is too early, binary text is appended to it ("x" becomes "xABCDEF"), and a
        // currency amount replaces it.
        std::wstring displayIn;
        // The bytes run from last to first with a blank before each one, so the little-endian
        // number 5 reads " 00 00 00 05". The two control bytes that lead the subject 01 05 68 69
        // appear neither here nor in the display text.
        std::wstring hex;
        // Four 0xFF bytes of type 0x0003 are shown unsigned, while the 2-byte and 8-byte integers
        // are signed. Binary data is shown as text without its zero bytes, but 01 02 00 00 is
        // shown as the number 0x0201, which is 513.
        std::wstring display;
    } cases[] = {
        {0x0E07, 0x0003, {0x05, 0, 0, 0}, L"", L" 00 00 00 05", L"5"},
        {0x0E07, 0x0003, {0xFF, 0xFF, 0xFF, 0xFF}, L"", L" ff ff ff ff", L"4294967295"},
        {0x0E08, 0x0014, FileTimeBytes(~0ULL), L"", L" ff ff ff ff ff ff ff ff", L"-1"},
        {0x0FFF, 0x0102, {0x41, 0x00, 0x42}, L"", L" 42 00 41", L"AB"},
        {0x0FFF, 0x0102, {0x01, 0x02, 0x00, 0x00}, L"", L" 00 00 02 01", L"513"},
        {0x0FFF,
         0x0102,
         {0x41, 0x42, 0, 0x43, 0x44, 0, 0, 0x45, 0x46},
         L"x",
         L" 46 45 00 00 44 43 00 42 41",
         L"xABCDEF"},
        {0x0FFF, 0x0102, {}, L"keep", L"", L"keep"},
        {0x1000, 0x001E, Ansi("ab"), L"", L" 61 62", L"ab"},
        {0x0037, 0x001E, {0x01, 0x05, 0x68, 0x69}, L"", L" 68 69", L"hi"},
        {0x0039, 0x0040, FileTimeBytes(k2024Noon), L"", L" 01 da 47 aa 5d 87 20 00",
         L"Mon 01/15/2024 02:00 PM"},
        {0x0039, 0x0040, FileTimeBytes(k1900LastHour), L"keep", L" 01 50 55 f8 82 3b fc 00", L"keep"},
        {0x0036, 0x0002, {0xFE, 0xFF}, L"", L" ff fe", L"-2"},
        {0x000B, 0x000B, {0x01}, L"", L" 01", L"\x01"},
        // Currency: a signed count of ten-thousandths, shown as an amount in place of the text.
        {0x3FFF, 0x0006, FileTimeBytes(123400), L"junk", L" 00 00 00 00 00 01 e2 08", L"12.3400"},
        {0x3FFF, 0x0006, FileTimeBytes(~0ULL), L"", L" ff ff ff ff ff ff ff ff", L"-0.0001"},
        {0x3FFF, 0x0006, FileTimeBytes(1ULL << 63), L"", L" 80 00 00 00 00 00 00 00",
         L"-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        const auto value = Value(c.id, c.type, c.bytes);
        // FormatValue changes its argument in place, so it works on a copy of the constant case.
        std::wstring display = c.displayIn;
        EXPECT_EQ(value->FormatValue(display), c.hex) << platform::Utf8FromWide(c.display);
        EXPECT_EQ(display, c.display) << platform::Utf8FromWide(c.hex);
    }
}

TEST_F(RecordAccess, DatesAtThe1900Boundary) {
    // The limit applies to local time, as both moments are still in 1900 in UTC. 21:30 UTC is
    // 23:30 on the last day of 1900 and gives no text; 22:30 UTC is 00:30 in 1901 and is shown.
    EXPECT_EQ(Value(0x0039, 0x0040, FileTimeBytes(k1900LastHour))->GetDateText(), L"");
    EXPECT_EQ(Value(0x0039, 0x0040, FileTimeBytes(k1901FirstHour))->GetDateText(),
              L"Tue 01/01/1901 12:30 AM");
    EXPECT_EQ(Value(0x0039, 0x0040, {})->GetDateText(), L"");

    // The message date is the first present of delivery, submit, creation and modification time.
    CSCPropertySet set;
    platform::DateTime date;
    EXPECT_FALSE(set.GetMessageDate(date));
    // The modification time goes in first, so the expected year 2024 shows that the order of
    // adding does not decide. The expected hour is 14 because 12:00 UTC is converted to local
    // time.
    Add(set, 0x3008, 0x0040, FileTimeBytes(k1901FirstHour));
    Add(set, 0x0039, 0x0040, FileTimeBytes(k2024Noon));
    ASSERT_TRUE(set.GetMessageDate(date));
    EXPECT_EQ(date.Year(), 2024);
    EXPECT_EQ(date.Hour(), 14);
}

TEST(RecordAccessValues, NumbersTypeNamesAndTexts) {
    // Missing high bytes count as zero, so 01 02 03 gives 0x030201. With five bytes the last four
    // are used and the leading 09 is ignored. The 2-byte type keeps its sign: FF FF is -1.
    const struct {
        std::uint32_t type;
        Bytes bytes;
        std::int32_t expected;
    } longs[] = {
        {0x0003, {}, 0},
        {0x0003, {0x01}, 1},
        {0x0003, {0x01, 0x02, 0x03}, 0x030201},
        {0x0003, {0x01, 0x02, 0x03, 0x84}, static_cast<std::int32_t>(0x84030201u)},
        {0x0003, {0x09, 0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {0x0002, {0xFF, 0xFF}, -1},
        {0x0002, {0xFF, 0x7F}, 32767},
    };
    for (const auto& c : longs) EXPECT_EQ(Value(1, c.type, c.bytes)->GetLong(), c.expected);

    EXPECT_EQ(CSCPropertyData::TypeName(0x1040), L"PT_MV_SYSTEM");
    EXPECT_EQ(CSCPropertyData::TypeName(0x0102), L"PT_BINARY");
    EXPECT_EQ(CSCPropertyData::TypeName(0x0008), L"");
    EXPECT_EQ(Value(0x3001, 0x001F, {})->GetTypeName(), L"PT_UNICODE");
    // The tag is the id shifted left by 16 with the type in the low half.
    EXPECT_EQ(Value(0x3001, 0x001F, {})->GetPropTag(), 0x3001001Fu);

    // Zero bytes are dropped and the others become the character with the same code, so E9 turns
    // into U+00E9.
    EXPECT_EQ(Value(1, 0x0102, {0x41, 0x00, 0xE9})->GetBinaryText(), L"A\u00E9");
    EXPECT_EQ(Value(1, 0x0102, {0x41})->GetFirstByte(), 0x41);
    EXPECT_EQ(Value(1, 0x0102, {})->GetFirstByte(), 0);
    // The counter is added to, not reset: starting at 1, the two leading control bytes bring it to
    // 3.
    int counter = 1;
    Value(0x0037, 0x001E, {0x01, 0x05, 0x41})->CountLeadingControlBytes(counter);
    EXPECT_EQ(counter, 3);
    const Bytes control = {0x41, 0x07};
    // The length limits the scan, so the 07 in second place is found with length 2 but not with
    // length 1.
    EXPECT_TRUE(CSCPropertyData::HasControlBytes(control.data(), 2));
    EXPECT_FALSE(CSCPropertyData::HasControlBytes(control.data(), 1));

    auto cleared = Value(0x3001, 0x001F, {0x41, 0});
    cleared->Clear();
    EXPECT_EQ(cleared->GetPropTag(), 0u);
    EXPECT_EQ(cleared->m_length, 0u);
}

// The header holds a count followed by offsets measured from the start of the value, not from the
// end of the header. In {2, 12, 14} the header itself takes 12 bytes, so "ab" starts at 12 and
// "cd" at 14.
Bytes MultiValue(std::vector<std::uint32_t> header, const std::string& tail) {
    Bytes bytes;
    for (std::uint32_t v : header) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(RecordAccessValues, MultiValuedStrings) {
    // The returned count can exceed the size of the list: an offset past the end still counts as 1
    // but adds no string, and two equal offsets count as 2 with one string. Zero offsets after the
    // first reduce a stated count of 3 to 1. An impossible count, or a value too short for a count
    // and one offset, gives 0.
    const struct {
        Bytes bytes;
        int count;
        std::vector<std::wstring> list;
        std::wstring joined;
    } cases[] = {
        {MultiValue({2, 12, 14}, "abcd"), 2, {L"ab", L"cd"}, L"ab,cd"},
        {MultiValue({3, 16, 0, 0}, "xy"), 1, {L"xy"}, L"xy"},
        {MultiValue({1, 100}, "abcd"), 1, {}, L""},
        {MultiValue({2, 12, 12}, "ab"), 2, {L"ab"}, L"ab"},
        {MultiValue({0xFFFFFFFFu, 8}, "abcd"), 0, {}, L""},
        {MultiValue({0, 8}, "abcd"), 0, {}, L""},
        {Bytes{1, 0, 0, 0, 8, 0, 0}, 0, {}, L""},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> list;
        // Starts with old text so that the cases without strings prove it is cleared.
        std::wstring joined = L"old";
        EXPECT_EQ(Value(0x3D0F, 0x101E, c.bytes)->GetMultiStrings(list, joined), c.count);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(joined, c.joined);
    }
}

// An empty field means that the property is left out altogether, not stored as an empty text.
struct RecipientSpec {
    std::wstring displayName;
    std::wstring transmittableName;
    std::wstring addressType;
    std::wstring smtp;
    std::wstring email;
    Bytes entryId;
};

// The recipient kind sits in the highest byte: 0x01000000 is read back as 1, and 0x02000000 is
// found as kind 2.
std::unique_ptr<CSCRecipient> MakeRecipient(const RecipientSpec& spec, std::int32_t type = 0x01000000) {
    auto recipient = std::make_unique<CSCRecipient>();
    CSCPropertySet& set = *recipient->m_properties;
    if (!spec.displayName.empty()) AddText(set, 0x3001, spec.displayName);
    if (!spec.transmittableName.empty()) AddText(set, 0x3A20, spec.transmittableName);
    if (!spec.addressType.empty()) AddText(set, 0x3002, spec.addressType);
    if (!spec.smtp.empty()) AddText(set, 0x39FE, spec.smtp);
    if (!spec.email.empty()) AddText(set, 0x3003, spec.email);
    if (!spec.entryId.empty()) Add(set, 0x5FF7, 0x0102, spec.entryId);
    set.SetRecipientType(type);
    return recipient;
}

// Fills the header with nonzero bytes apart from index 4 and the last one, then adds the address
// and its terminator. The header must have at least 5 bytes, because index 4 is written without a
// check.
Bytes EntryId(std::size_t headerBytes, const std::string& address) {
    Bytes bytes(headerBytes, 0x11);
    bytes[4] = 0;  // the header holds zero bytes like a real one
    bytes.back() = 0;
    bytes.insert(bytes.end(), address.begin(), address.end());
    bytes.push_back(0);
    return bytes;
}

TEST(RecordAccessRecipients, AddressResolution) {
    const std::wstring x500 = L"/o=Org/ou=Site/cn=Recipients/cn=bob";
    // An address found only in the entry id sets the type itself: "EX" for an X500 path, "SMTP"
    // for a mail address, even over a stored "FAX". If nothing is recognised, the type comes back
    // empty and the address is the raw e-mail text or, failing that, the name. "@eve" and
    // "/CN=upper" take that path.
    const struct {
        RecipientSpec spec;
        std::wstring name;
        std::wstring type;
        std::wstring address;
    } cases[] = {
        {{L"Ann", L"", L"SMTP", L"ann@example.com", L"", {}}, L"Ann", L"SMTP", L"ann@example.com"},
        {{L"Ann", L"", L"smtp", L"", L" ann@example.com ", {}}, L"Ann", L"smtp", L"ann@example.com"},
        {{L"Bob", L"", L"EX", L"", x500, {}}, L"Bob", L"EX", x500},
        {{L"Bob", L"", L"", L"", L"", EntryId(28, "/o=Org/ou=Site/cn=Recipients/cn=bob")},
         L"Bob",
         L"EX",
         x500},
        {{L"Cy", L"", L"FAX", L"", L"", EntryId(28, "cy@example.com")}, L"Cy", L"SMTP", L"cy@example.com"},
        {{L"Cy", L"", L"", L"", L"", EntryId(6, "cy@example.com")}, L"Cy", L"SMTP", L"cy@example.com"},
        {{L"", L"Dee", L"FAX", L"", L"", {}}, L"Dee", L"", L"Dee"},
        {{L"Eve", L"", L"FAX", L"", L"@eve", {}}, L"Eve", L"", L"@eve"},
        {{L"Fay", L"", L"FAX", L"", L"/CN=upper", {}}, L"Fay", L"", L"/CN=upper"},
        {{L"", L"", L"", L"", L"", {}}, L"", L"", L""},
    };
    for (const auto& c : cases) {
        const auto recipient = MakeRecipient(c.spec);
        std::wstring name, type, address;
        // Starts at 0 so that the expected 1 can only come from GetDetails.
        std::int32_t recipientType = 0;
        recipient->GetDetails(name, type, address, recipientType);
        SCOPED_TRACE(platform::Utf8FromWide(c.address));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(recipientType, 1);
    }
    // A long entry id without zero bytes is walked once, not once per offset.
    const auto noAddress = MakeRecipient({L"Gil", L"", L"", L"", L"", Bytes(1 << 20, 0x41)});
    // Starting again at each offset of these 1048576 bytes would cost about 2^39 byte reads, which
    // would show as a test that hardly ends.
    EXPECT_EQ(noAddress->GetSmtpAddress(), L"");
    EXPECT_EQ(noAddress->GetX500Address(), L"");
}

TEST(RecordAccessRecipients, ListsJoinNamesByType) {
    CSCRecipientList list;
    EXPECT_EQ(list.GetToNames(), L"");
    list.Add(MakeRecipient({L"A", L"", L"", L"", L"", {}}));
    list.Add(MakeRecipient({L"", L"", L"", L"", L"", {}}));
    list.Add(MakeRecipient({L"Cc one", L"", L"", L"", L"", {}}, 0x02000000));
    list.Add(MakeRecipient({L"B", L"", L"", L"", L"", {}}));
    // The unnamed recipient in the middle leaves its place as ";;", and the Cc recipient is left
    // out because its kind is 2.
    EXPECT_EQ(list.GetToNames(), L"A;;B");
    EXPECT_EQ(list.JoinByType(0x3001, 2), L"Cc one");
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(4), nullptr);

    // A separator is written only once there is text before it, so an unnamed first recipient
    // leaves no leading ";".
    CSCRecipientList emptyFirst;
    emptyFirst.Add(MakeRecipient({L"", L"", L"", L"", L"", {}}));
    emptyFirst.Add(MakeRecipient({L"B", L"", L"", L"", L"", {}}));
    EXPECT_EQ(emptyFirst.GetToNames(), L"B");
}

TEST(RecordAccessAttachments, NamesMethodsAndSizes) {
    // The extension is added only if the name does not already end in it, compared without case:
    // "a.b.PDF" stays as it is. Without any name, method 5, an embedded message, gives ".msg". A
    // stored file name goes before all of these.
    const struct {
        std::wstring displayName;
        std::wstring extension;
        std::int32_t method;  // -1: property absent
        std::wstring stored;
        std::wstring expected;
    } cases[] = {
        {L"report", L".pdf", 1, L"", L"report.pdf"},
        {L".bashrc", L"", 1, L"", L".bashrc"},
        {L"a.b.PDF", L".pdf", 1, L"", L"a.b.PDF"},
        {L"", L"", 5, L"", L".msg"},
        {L"", L"", -1, L"", L""},
        {L"report", L".pdf", 1, L"stored.txt", L"stored.txt"},
    };
    for (const auto& c : cases) {
        CSCAttachment attachment;
        CSCPropertySet& set = *attachment.GetProperties();
        if (!c.displayName.empty()) AddText(set, 0x3001, c.displayName);
        if (!c.extension.empty()) AddText(set, 0x3703, c.extension);
        // Only the lowest of the four bytes carries the method, so the values in the table must
        // stay below 256.
        if (c.method >= 0) Add(set, 0x3705, 0x0003, {static_cast<std::uint8_t>(c.method), 0, 0, 0});
        attachment.m_storedFileName = c.stored;
        EXPECT_EQ(attachment.GetFileName(), c.expected);
        EXPECT_EQ(attachment.GetAttachMethod(), c.method < 0 ? 0 : c.method);
        EXPECT_EQ(attachment.IsEmbeddedMessage(), c.method == 5);
    }
    CSCAttachment sized;
    // The bytes 00 10 00 00 are 0x1000, which is 4096.
    Add(*sized.GetProperties(), 0x0E20, 0x0003, {0x00, 0x10, 0, 0});
    EXPECT_EQ(sized.GetSize(), 4096);

    CSCAttachmentList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    CMessageInfo info;
    // A new message has none of its three parts, so callers must test these pointers before using
    // them.
    EXPECT_EQ(info.GetAttachments(), nullptr);
    EXPECT_EQ(info.GetRecipients(), nullptr);
    EXPECT_EQ(info.GetProperties(), nullptr);
}

}  // namespace
