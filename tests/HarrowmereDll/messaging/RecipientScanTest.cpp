/*
 * Checks how recipients are recovered from raw bytes and how their texts are tidied into name,
 * address and address type. The scan test lays out marker bytes, names and addresses by hand and
 * compares the recipients found, order included. The other tests take the text steps one at a
 * time: splitting a bracketed address off a name, filling in a missing text and looking a text up
 * in a list. Nothing is shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HarrowmereDll/messaging/RecipientScan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes each character as two bytes, low byte first with a zero high byte, so the text must be
// ASCII. "EX" becomes 45 00 58 00, followed by 00 00 unless terminate is false.
void AppendUtf16(Bytes& out, const std::string& ascii, bool terminate = true) {
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    if (terminate) out.insert(out.end(), {0, 0});
}

void AppendNarrow(Bytes& out, const std::string& text, bool terminate = true) {
    out.insert(out.end(), text.begin(), text.end());
    if (terminate) out.push_back(0);
}

TEST(RecipientScan, FindsNameAndAddressAroundEachMarkerForm) {
    // UTF-16 "SMTP": a name behind a byte of value 1, the address after the marker, and the same
    // address again later in other letter case.
    Bytes utf16Smtp{'x', 'x', 0x01, 0x00};
    AppendUtf16(utf16Smtp, "Ann Lee");
    AppendUtf16(utf16Smtp, "SMTP");
    AppendUtf16(utf16Smtp, "Ann.Lee@Example.com");
    // The second record has another name but repeats the address in capitals. Only one entry is
    // expected, so a repeat is recognised regardless of letter case and the first name stays.
    utf16Smtp.insert(utf16Smtp.end(), {0x01, 0x00});
    AppendUtf16(utf16Smtp, "Other");
    AppendUtf16(utf16Smtp, "SMTP");
    AppendUtf16(utf16Smtp, "ANN.LEE@EXAMPLE.COM");

    // 8-bit "EX" with an X.500 address and a name behind a byte of value 3.
    Bytes narrowEx{'x', 'x', 0x03, 'z'};
    // Neither the spaces around the name nor the 'z' after the value-3 byte may reach the result,
    // which is plain "Bob Stone".
    AppendNarrow(narrowEx, "  Bob Stone ");
    narrowEx.push_back('E');
    narrowEx.push_back('X');
    narrowEx.push_back(0);
    AppendNarrow(narrowEx, "/o=Org/cn=Bob");
    narrowEx.insert(narrowEx.end(), 8, 0);

    // UTF-16 "EX" and 8-bit "SMTP" with no name byte before them.
    Bytes bare;
    // This single byte puts the UTF-16 text at an odd offset, so a scan that tried only even
    // offsets would miss the "EX" marker.
    bare.push_back(0);
    AppendUtf16(bare, "EX");
    AppendUtf16(bare, "/o=Org/cn=Eve");
    AppendNarrow(bare, "SMTP");
    AppendNarrow(bare, "dan@example.org");
    bare.insert(bare.end(), 8, 0);

    struct Case {
        const char* what;
        Bytes data;
        std::vector<ScannedRecipient> expected;
    };
    const std::vector<Case> cases = {
        {"utf-16 smtp", utf16Smtp, {{L"Ann Lee", L"ann.lee@example.com"}}},
        {"8-bit ex", narrowEx, {{L"Bob Stone", L"/o=org/cn=bob"}}},
        {"no names", bare, {{L"", L"/o=org/cn=eve"}, {L"", L"dan@example.org"}}},
        {"shorter than the scan window", Bytes{0, 'E', 'X', 0, 'a', 0}, {}},
    };
    for (const Case& c : cases) {
        const auto found = ScanRecipientBytes(c.data);
        // A wrong count has to end the test here, because the loop below uses the index of a found
        // entry to read the expected ones.
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].name, c.expected[i].name) << c.what;
            EXPECT_EQ(found[i].address, c.expected[i].address) << c.what;
        }
    }
}

TEST(RecipientScan, AnUnterminatedAddressEndsAtTheLengthLimit) {
    // An address without a terminator that runs past the limit to the end of the data.
    Bytes data{'x', 'x', 0x02, 'q'};
    AppendNarrow(data, "Carol");
    data.insert(data.end(), {'E', 'X', 0});
    // The 500 characters past the limit contain no marker, so they must not turn into a second
    // recipient.
    AppendNarrow(data, std::string(kMaxScannedTextChars + 500, 'a'), false);
    const auto found = ScanRecipientBytes(data);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, L"Carol");
    EXPECT_EQ(found[0].address.size(), kMaxScannedTextChars);
}

TEST(RecipientScan, SplitsNamesFollowedByBracketedAddresses) {
    struct Case {
        std::wstring text;
        std::wstring name;
        std::wstring address;
    };
    // The address "before" marks input that must leave both strings as they were: brackets without
    // an '@', no name in front, a second bracket pair, or nothing before the '@'.
    const Case cases[] = {
        {L"Ann Lee <ann@example.com>", L"Ann Lee", L"ann@example.com"},
        {L"Ann Lee (ann@example.com)", L"Ann Lee", L"ann@example.com"},
        {L"Ann Lee (work)", L"Ann Lee (work)", L"before"},
        {L"<ann@example.com>", L"<ann@example.com>", L"before"},
        {L"Ann (Work) <ann@example.com>", L"Ann (Work) <ann@example.com>", L"before"},
        {L"Ann <@example.com>", L"Ann <@example.com>", L"before"},
    };
    for (const Case& c : cases) {
        std::wstring name = c.text;
        std::wstring address = L"before";
        SplitAddressText(name, address);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
}

TEST(RecipientScan, RecipientTextsFillEachOtherAndChooseTheAddressType) {
    ScannedRecipientTexts texts;
    EXPECT_FALSE(MakeScannedRecipientTexts(L"", L"", texts));

    // With only an address given, the name is filled from it.
    ASSERT_TRUE(MakeScannedRecipientTexts(L"", L"ann@example.com", texts));
    EXPECT_EQ(texts.name, L"ann@example.com");
    EXPECT_EQ(texts.addressType, L"SMTP");

    ASSERT_TRUE(MakeScannedRecipientTexts(L"Bob <bob@example.com>", L"", texts));
    EXPECT_EQ(texts.name, L"Bob");
    EXPECT_EQ(texts.address, L"bob@example.com");

    // An '@' alone does not make the type SMTP: with nothing before it, the address is typed EX,
    // just like an X.500 path.
    ASSERT_TRUE(MakeScannedRecipientTexts(L"Eve", L"@example.com", texts));
    EXPECT_EQ(texts.addressType, L"EX");
    ASSERT_TRUE(MakeScannedRecipientTexts(L"Eve", L"/o=org/cn=eve", texts));
    EXPECT_EQ(texts.addressType, L"EX");
}

TEST(RecipientScan, FindInStringListComparesExactly) {
    const std::vector<std::wstring> list{L"ann@example.com", L"bob@example.com"};
    ASSERT_NE(FindInStringList(list, L"bob@example.com"), nullptr);
    EXPECT_EQ(*FindInStringList(list, L"bob@example.com"), L"bob@example.com");
    EXPECT_EQ(FindInStringList(list, L"BOB@example.com"), nullptr);
    // An empty list has no match even for empty text, so callers must check for null before they
    // dereference the result.
    EXPECT_EQ(FindInStringList({}, L""), nullptr);
}

}  // namespace
