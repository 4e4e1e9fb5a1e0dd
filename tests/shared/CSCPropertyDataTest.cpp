#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "shared/CSCPropertyData.h"
#include "tests/shared/FixedTimeZone.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Utf16(const std::wstring& text) {
    const std::string units = platform::Utf16LeFromWide(text);
    return Bytes(units.begin(), units.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::unique_ptr<CSCPropertyData> Value(std::uint32_t id, std::uint32_t type, const Bytes& bytes) {
    auto value = std::make_unique<CSCPropertyData>();
    value->m_propertyId = id;
    value->m_propertyType = type;
    value->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return value;
}

class PropertyDate : public testsupport::FixedTimeZone {};

TEST(DecodeString, ChoosesBetweenUtf16AndAnsiByLengthAndTextTests) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::wstring expected;
    };
    const Case cases[] = {
        {"empty value", {}, L""},
        {"only zero bytes", {0, 0, 0}, L""},
        {"8-bit, odd size", {'a', 'b', 'c'}, L"abc"},
        {"8-bit, even size", {'a', 'b', 'c', 'd'}, L"abcd"},
        {"8-bit with terminator", {'H', 'i', '!', 0}, L"Hi!"},
        {"UTF-16, even size", {'a', 0, 'b', 0}, L"ab"},
        {"UTF-16 with terminator", {'a', 0, 'b', 0, 0, 0}, L"ab"},
        {"UTF-16, odd size: the last byte is a whole character", {'a', 0, 'b', 0, 'c'}, L"abc"},
        {"UTF-16 and one zero byte", {'a', 0, 'b', 0, 0}, L"ab"},
        {"UTF-16 cut inside a character", {'a', 0, 'b', 0, 0x3D, 0xD8}, L"ab\uFFFD"},
        {"Windows-1252, odd size", {'G', 'r', 0xFC, 0xDF, 'e'}, L"Gr\u00FC\u00DFe"},
        {"Windows-1252, even size", {'C', 'a', 'f', 0xE9}, L"Caf\u00E9"},
        {"Windows-1252, even size, terminator", {'C', 'a', 'f', 0xE9, 's', 0}, L"Caf\u00E9s"},
        {"Windows-1252, typographic quotes", {0x93, 'O', 'K', 0x94, '!'}, L"\u201COK\u201D!"},
        {"UTF-16 Cyrillic", Utf16(L"\u041F\u0440\u0438\u0432\u0435\u0442"),
         L"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"UTF-16 Chinese", Utf16(L"\u4E2D\u6587\u90AE\u4EF6"), L"\u4E2D\u6587\u90AE\u4EF6"},
        {"UTF-16 katakana", Utf16(L"\u30AB\u30BF\u30AB\u30CA"), L"\u30AB\u30BF\u30AB\u30CA"},
        {"UTF-16 Korean", Utf16(L"\uC548\uB155\uD558\uC138\uC694"), L"\uC548\uB155\uD558\uC138\uC694"},
        {"UTF-16 outside the basic plane", Utf16(L"ok \U0001F600"), L"ok \U0001F600"},
    };
    for (const auto& c : cases) {
        // Each value sits in an allocation of its exact size: a read past it would be caught.
        const auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_EQ(CSCPropertyData::DecodeString(exact.get(), c.bytes.size()), c.expected) << c.what;
    }
    EXPECT_EQ(CSCPropertyData::DecodeString(nullptr, 4), L"");
    const Bytes followed = {'a', 0, 'b', 0, 'c', 0, 'd', 0};
    EXPECT_EQ(CSCPropertyData::DecodeString(followed.data(), 4), L"ab");  // bytes past the size are not read
}

// A value declared 8-bit that reads cleanly in its code page is that 8-bit text, whatever the
// length rules make of it; one with zero bytes or control bytes is still read as UTF-16.
TEST(DecodeString, EightBitValuesReadInTheirCodePage) {
    struct Case {
        const char* what;
        Bytes bytes;
        int codePage;
        std::wstring expected;
    };
    const auto narrow = [](const std::wstring& text, const char* codePage) {
        const std::string bytes = platform::CodePageFromWide(text, codePage);
        return Bytes(bytes.begin(), bytes.end());
    };
    const Case cases[] = {
        {"double-byte text, even size", narrow(L"\u691C\u7D22\u30EB\u30FC\u30C8", "CP932"), 932,
         L"\u691C\u7D22\u30EB\u30FC\u30C8"},
        {"double-byte text and terminators", Cat(narrow(L"\u672C\u6587", "CP932"), {0, 0}), 932,
         L"\u672C\u6587"},
        {"Windows-1251 text", narrow(L"\u0412\u0445\u043E\u0434", "CP1251"), 1251,
         L"\u0412\u0445\u043E\u0434"},
        {"Windows-1252 letters that outweigh the ASCII ones",
         {0xC4, 0xD6, 0xDC, 0xDF},
         0,
         L"\u00C4\u00D6\u00DC\u00DF"},
        {"UTF-16 declared 8-bit", Utf16(L"Inbox"), 932, L"Inbox"},
        {"UTF-16 Cyrillic declared 8-bit: no zero byte, but control bytes",
         Utf16(L"\u041F\u0440\u0438\u0432\u0435\u0442"), 1251, L"\u041F\u0440\u0438\u0432\u0435\u0442"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(0x3001, 0x001E, c.bytes)->GetString(c.codePage), c.expected) << c.what;
}

// A value's text by its type and code page: UTF-16 and other values read alike in every code page,
// 8-bit ones in their code page; values with and without zero bytes, ASCII and other first bytes.
TEST(DecodeString, EachTypeReadsAlikeInEachCodePage) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::wstring wide;  // as UTF-16 and as binary, in every code page
        std::wstring in1252;
        std::wstring in1251;
        std::wstring in932;
    };
    const std::string japanese = platform::CodePageFromWide(L"\u672C\u6587", "CP932");
    const Case cases[] = {
        {"UTF-16 ASCII", Utf16(L"Hi there"), L"Hi there", L"Hi there", L"Hi there", L"Hi there"},
        {"UTF-16, accented first letter", Utf16(L"\u00C9t\u00E9"), L"\u00C9t\u00E9", L"\u00C9t\u00E9",
         L"\u00C9t\u00E9", L"\u00C9t\u00E9"},
        {"UTF-16 Cyrillic", Utf16(L"\u041F\u0440\u0438"), L"\u041F\u0440\u0438", L"\u041F\u0440\u0438",
         L"\u041F\u0440\u0438", L"\u041F\u0440\u0438"},
        {"UTF-16, one letter", Utf16(L"A"), L"A", L"A", L"A", L"A"},
        {"UTF-16 cut to an odd size", {'a', 0, 'b', 0, 'c'}, L"abc", L"abc", L"abc", L"abc"},
        {"ASCII, zero, then a high byte", {'x', 0, 0xE9}, L"x\u00E9", L"x\u00E9", L"x\u00E9", L"x\u00E9"},
        {"8-bit ASCII, even size", {'a', 'b', 'c', 'd'}, L"abcd", L"abcd", L"abcd", L"abcd"},
        {"8-bit, a zero byte inside",
         {'a', 'b', 0, 'c', 'd', 'e'},
         L"\u6261\u6300\u6564",
         L"\u6261\u6300\u6564",
         L"\u6261\u6300\u6564",
         L"\u6261\u6300\u6564"},
        {"a zero first byte",
         {0, 'a', 0, 'b'},
         L"\u6100\u6200",
         L"\u6100\u6200",
         L"\u6100\u6200",
         L"\u6100\u6200"},
        {"8-bit high letters",
         {0xC4, 0xD6, 0xDC, 0xDF},
         L"\uD6C4\uFFFD",
         L"\u00C4\u00D6\u00DC\u00DF",
         L"\u0414\u0426\u042C\u042F",
         L"\uFF84\uFF96\uFF9C\uFF9F"},
        {"double-byte text and terminators", Cat(Bytes(japanese.begin(), japanese.end()), {0, 0}),
         L"\u2013{\u2022\u00B6", L"\u2013{\u2022\u00B6", L"\u2013{\u2022\u00B6", L"\u672C\u6587"},
    };
    const std::uint32_t notEightBit[] = {CSCPropertyData::kTypeUnicode, 0x0102};
    for (const auto& c : cases) {
        for (const int codePage : {0, 1252, 1251, 932}) {
            for (const std::uint32_t type : notEightBit)
                EXPECT_EQ(Value(0x3001, type, c.bytes)->GetString(codePage), c.wide) << c.what << " " << type;
        }
        const auto eightBit = Value(0x3001, CSCPropertyData::kTypeString8, c.bytes);
        EXPECT_EQ(eightBit->GetString(0), c.in1252) << c.what;
        EXPECT_EQ(eightBit->GetString(1252), c.in1252) << c.what;
        EXPECT_EQ(eightBit->GetString(1251), c.in1251) << c.what;
        EXPECT_EQ(eightBit->GetString(932), c.in932) << c.what;
    }
}

TEST(DecodeString, TextTests) {
    EXPECT_TRUE(CSCPropertyData::IsPrintableText(L""));
    EXPECT_TRUE(
        CSCPropertyData::IsPrintableText(L"Re: [Fwd] 100% \"ok\"\r\n\t~`!@#$^&*()_+|-=\\{}:<>?;',./"));
    EXPECT_FALSE(CSCPropertyData::IsPrintableText(L"Caf\u00E9"));
    EXPECT_FALSE(CSCPropertyData::IsPrintableText(L"a\x01"));

    EXPECT_TRUE(CSCPropertyData::IsMostlyText(L""));
    EXPECT_TRUE(CSCPropertyData::IsMostlyText(L"Gr\u00FC\u00DFe aus K\u00F6ln"));
    EXPECT_FALSE(CSCPropertyData::IsMostlyText(L"\u00E4\u00F6\u00FC\u00DF a"));  // more others than letters
    EXPECT_FALSE(CSCPropertyData::IsMostlyText(L"abc\x12"));                     // below 19
    EXPECT_FALSE(CSCPropertyData::IsMostlyText(L"abc\u0100"));                   // above 254
}

TEST(PropertyValue, SettersKeepThreeZeroBytesBehindTheValue) {
    CSCPropertyData value;
    value.SetString(L"ab\U0001F600");
    ASSERT_EQ(value.m_length, 8u);
    const Bytes expected = {'a', 0, 'b', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0};
    EXPECT_EQ(Bytes(value.m_data.get(), value.m_data.get() + 11), expected);

    value.SetLong(0x01000000);
    ASSERT_EQ(value.m_length, 4u);
    EXPECT_EQ(Bytes(value.m_data.get(), value.m_data.get() + 7), (Bytes{1, 0, 0, 0, 0, 0, 0}));

    Bytes source = {1, 2, 3};
    value.SetData(source.data(), 3);
    source[0] = 9;  // the value holds its own copy
    EXPECT_EQ(Bytes(value.m_data.get(), value.m_data.get() + 6), (Bytes{1, 2, 3, 0, 0, 0}));
    value.SetData(source.data(), 0);
    EXPECT_EQ(value.m_data, nullptr);
    EXPECT_EQ(value.m_length, 0u);
}

TEST(PropertyValue, SubjectPrefixMarkerIsTheOnlyThingTakenOff) {
    struct Case {
        const char* what;
        std::uint32_t id;
        std::uint32_t type;
        Bytes bytes;
        std::wstring expected;
    };
    const Case cases[] = {
        {"UTF-16 marker", 0x0037, 0x001F, Cat({0x01, 0x00, 0x04, 0x00}, Utf16(L"RE: Hello")), L"RE: Hello"},
        {"8-bit marker", 0x0037, 0x001E, Cat({0x01, 0x04}, {'R', 'E', ':', ' ', 'H', 'i'}), L"RE: Hi"},
        {"only the marker", 0x0037, 0x001F, {0x01, 0x00}, L""},
        {"Cyrillic first letter below 0x1B", 0x0037, 0x001F, Utf16(L"\u0412\u043E\u043F\u0440\u043E\u0441"),
         L"\u0412\u043E\u043F\u0440\u043E\u0441"},
        {"CJK bracket with a low byte below 0x1B", 0x0037, 0x001F, Utf16(L"\u3010\u91CD\u8981\u3011"),
         L"\u3010\u91CD\u8981\u3011"},
        {"marker of another property stays", 0x0E1D, 0x001F, Cat({0x01, 0x00, 0x04, 0x00}, Utf16(L"RE: x")),
         L"\u0001\u0004RE: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.id, c.type, c.bytes)->GetString(), c.expected) << c.what;
}

TEST(PropertyValue, SpilledValuesAreReadBackFromTheirFile) {
    testsupport::TempFolder folder;
    CSCPropertyData body;
    body.m_propertyId = 0x1000;
    body.m_propertyType = 0x001F;
    body.m_spillFilePath = folder.WriteFile(L"body.Bin", Cat({0x01, 0x00}, Utf16(L"Body text")));
    EXPECT_EQ(body.GetString(), L"\u0001Body text");  // no marker taken off a spilled value

    std::uint32_t length = 99;
    const auto buffer = body.ReadSpillFile(length);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(length, 20u);
    EXPECT_EQ(Bytes(buffer.get() + 20, buffer.get() + 23), (Bytes{0, 0, 0}));

    body.m_spillFilePath = folder.Path() + L"/missing.Bin";
    EXPECT_EQ(body.GetString(), L"");
    EXPECT_EQ(body.ReadSpillFile(length), nullptr);
    EXPECT_EQ(length, 0u);

    CSCPropertyData binary;
    binary.m_propertyType = 0x0102;
    binary.m_spillFilePath = folder.WriteFile(L"binary.Bin", {'a', 'b', 'c'});
    EXPECT_EQ(binary.GetString(), L"");  // other types are read only from their bytes
    EXPECT_EQ(Value(0x1001, 0x0102, {'a', 'b', 'c'})->GetString(), L"abc");
    EXPECT_EQ(CSCPropertyData().GetString(), L"");
}

TEST(PropertyValue, LongLongTakesTheLowEndOrTheLastEightBytes) {
    EXPECT_EQ(Value(1, 0x0014, {})->GetLongLong(), 0);
    EXPECT_EQ(Value(1, 0x0014, {0x05, 0x01})->GetLongLong(), 0x0105);
    EXPECT_EQ(Value(1, 0x0014, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})->GetLongLong(), -1);
    EXPECT_EQ(Value(1, 0x0014, {9, 1, 0, 0, 0, 0, 0, 0, 0})->GetLongLong(), 1);
}

TEST_F(PropertyDate, FileTimeByNumberOfBytes) {
    // 2020-01-02 03:04:05 UTC.
    const Bytes full = {0x80, 0x00, 0xC4, 0x4A, 0x19, 0xC1, 0xD5, 0x01};
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t fileTime;
        bool dated;
    };
    const Case cases[] = {
        {"no bytes", {}, 0, false},
        {"eight bytes", full, 0x01D5C1194AC40080, true},
        {"nine bytes: the first is dropped", Cat({0xEE}, full), 0x01D5C1194AC40080, true},
        {"seven bytes under 0x01", Bytes(full.begin(), full.begin() + 7), 0x01D5C1194AC40080, true},
        {"two bytes at the top", {0xAB, 0x01}, 0x01AB000000000000, true},
        {"one byte: 1829", {0x01}, 0x0100000000000000, false},
        {"1900-06-01 is too early",
         {0x00, 0x80, 0x40, 0x02, 0xE4, 0xAD, 0x4F, 0x01},
         0x014FADE402408000,
         false},
        {"ten bytes", Cat(full, {1, 2}), 0, false},
        {"top bit set", {0, 0, 0, 0, 0, 0, 0, 0x80}, 0x8000000000000000, false},
    };
    for (const auto& c : cases) {
        std::uint64_t fileTime = 42;
        EXPECT_EQ(Value(0x0E06, 0x0040, c.bytes)->GetFileTime(fileTime), c.dated) << c.what;
        EXPECT_EQ(fileTime, c.fileTime) << c.what;
    }

    platform::DateTime date;
    ASSERT_TRUE(Value(0x0E06, 0x0040, full)->GetDateTime(date));
    ASSERT_TRUE(date.IsValid());
    EXPECT_EQ(date.Format(L"%Y-%m-%d %H:%M:%S"), L"2020-01-02 05:04:05");  // local time, UTC+2

    EXPECT_FALSE(Value(0x0E06, 0x0040, {})->GetDateTime(date));
    EXPECT_TRUE(date.IsValid());  // left as it was

    // 10000-01-01: a FILETIME of a year after 1900, but no date the date type can hold.
    const Bytes year10000 = {0x00, 0x40, 0xC0, 0xD1, 0x5E, 0x5A, 0xC8, 0x24};
    EXPECT_TRUE(Value(0x0E06, 0x0040, year10000)->GetDateTime(date));
    EXPECT_FALSE(date.IsValid());
}

}  // namespace
