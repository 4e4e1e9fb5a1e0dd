#include <gtest/gtest.h>

#include <vector>

#include "platform/Text.h"

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
    const std::wstring text = L"Posteingang \u6536\u4EF6\u7BB1 \u041F\u0440\u0438 \U0001F600";
    EXPECT_EQ(platform::WideFromUtf8(platform::Utf8FromWide(text)), text);
    EXPECT_EQ(platform::WideFromUtf8("\xff"
                                     "a"),
              L"\uFFFDa");
}

TEST(Text, Utf16LeStopsAtTerminatorAndJoinsSurrogates) {
    EXPECT_EQ(platform::WideFromUtf16Le(Bytes({'a', 0, 'b', 0, 0, 0, 'c', 0})), L"ab");
    EXPECT_EQ(platform::WideFromUtf16Le(Bytes({'a', 0, 'b'})), L"a");  // odd trailing byte ignored
    EXPECT_EQ(platform::WideFromUtf16Le(Bytes({0x3D, 0xD8, 0x00, 0xDE})), L"\U0001F600");
    EXPECT_EQ(platform::WideFromUtf16Le(Bytes({0x3D, 0xD8})), L"\uFFFD");
    const std::wstring text = L"x\U0001F600";
    const std::string bytes = platform::Utf16LeFromWide(text);
    EXPECT_EQ(platform::WideFromUtf16Le({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
              text);
}

TEST(Text, Utf16LeReadsUnpairedSurrogatesAndOddLengthsAsReplacements) {
    struct Case {
        std::initializer_list<int> bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {{}, L""},
        {{'a'}, L""},
        {{0x00, 0xDC, 'a', 0}, L"\uFFFDa"},                           // a low half alone
        {{0x00, 0xD8, 'a', 0}, L"\uFFFDa"},                           // a high half before a letter
        {{0x00, 0xD8, 0x00, 0xD8, 0x00, 0xDC}, L"\uFFFD\U00010000"},  // two high halves, then a low
        {{0x00, 0xDC, 0x00, 0xD8}, L"\uFFFD\uFFFD"},                  // the halves the wrong way round
        {{0x00, 0xD8, 0, 0, 'a', 0}, L"\uFFFD"},                      // a high half before the end
        {{0x3D, 0xD8, 0x00}, L"\uFFFD"},                              // an odd byte count cuts a pair
        {{0xFF, 0xDB, 0xFF, 0xDF, 0xFF, 0xFF, 0x00, 0xE0}, L"\U0010FFFF\uFFFF\uE000"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = Bytes(c.bytes);
        EXPECT_EQ(platform::WideFromUtf16Le(bytes), c.text) << testing::PrintToString(bytes);
    }
}

TEST(Text, AnsiCodePageConvertsHighCharacters) {
    // 0x80 euro sign, 0xE9 e acute, 0x81 undefined in Windows-1252.
    EXPECT_EQ(platform::WideFromCodePage(Bytes({'C', 0xE9, 0x80, 0, 'x'}), "WINDOWS-1252"), L"C\u00E9\u20AC");
    EXPECT_EQ(platform::WideFromCodePage(Bytes({'a', 0x81, 'b'}), "WINDOWS-1252"), L"a\uFFFDb");
    EXPECT_EQ(platform::WideFromCodePage(Bytes({0xCF, 0xF0}), "WINDOWS-1251"), L"\u041F\u0440");
    EXPECT_EQ(platform::WideFromAnsi({}), L"");
}

// The Korean converter takes in both bytes of the undefined pair A2 E8 before it reports it: at the
// end of the text nothing is left to skip, and the conversion ends there.
TEST(Text, AnUndefinedPairThatEndsAKoreanTextReadsAsOneReplacement) {
    EXPECT_EQ(platform::WideFromCodePage(Bytes({'4', 0xA2, 0xE8}), "CP949"), L"4\uFFFD");
    EXPECT_EQ(platform::WideFromCodePageNumber(Bytes({0xA2, 0xE8, 0, 'x'}), 949), L"\uFFFD");
}

TEST(Text, CaseAndTrimDoNotDependOnTheLocale) {
    EXPECT_EQ(platform::ToLower(L"INBOX \u00C4\u0416"), L"inbox \u00E4\u0436");
    EXPECT_TRUE(platform::EqualsNoCase(L"Sent Items", L"SENT ITEMS"));
    EXPECT_FALSE(platform::EqualsNoCase(L"Sent", L"Sent "));
    EXPECT_EQ(platform::Trim(L" \t a b \r\n"), L"a b");
}

}  // namespace
