#include <gtest/gtest.h>

#include "bench/WalkFormat.h"
#include "platform/Text.h"

namespace {

TEST(WalkFormat, FieldsWithSeparatorsSurviveTheRoundTrip) {
    const std::wstring texts[] = {
        L"plain", L"tab\there", L"two\r\nlines", L"back\\slash\\t", L"caf\u00e9 \u65e5\u672c", L""};
    for (const std::wstring& text : texts) {
        const std::string field = storewalk::EscapeField(text);
        EXPECT_EQ(field.find_first_of("\t\r\n"), std::string::npos);
        const std::string line = storewalk::JoinFields({"M", field, "x"});
        const auto fields = storewalk::SplitFields(line);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(storewalk::UnescapeField(fields[1]), platform::Utf8FromWide(text));
    }
}

TEST(WalkFormat, TimesAreIsoUtc) {
    EXPECT_EQ(storewalk::IsoUtcFromFileTime(129531738670000000ULL), "2011-06-21T23:51:07Z");
    EXPECT_EQ(storewalk::IsoUtcFromFileTime(116444736000000000ULL), "1970-01-01T00:00:00Z");
    EXPECT_EQ(storewalk::IsoUtcFromFileTime(0), "");
    EXPECT_EQ(storewalk::IsoUtcFromFileTime(~0ULL), "");
}

}  // namespace
