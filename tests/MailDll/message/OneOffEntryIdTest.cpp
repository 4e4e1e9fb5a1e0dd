#include <gtest/gtest.h>

#include <vector>

#include "MailDll/message/OneOffEntryId.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::uint8_t flagsHigh) {
    Bytes bytes = {0,    0,    0,    0,    0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                   0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02, 0,    0,    0x01, flagsHigh};
    return bytes;
}

void AppendUtf16(Bytes& bytes, const std::u16string& text) {
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
}

void Append8(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

TEST(OneOffEntryId, ReadsUnicodeAndEightBitStrings) {
    Bytes unicode = Header(0x90);
    AppendUtf16(unicode, u"Zoë Doe");
    AppendUtf16(unicode, u"SMTP");
    AppendUtf16(unicode, u"zoe@example.com");
    const auto wide = mail::ReadOneOffEntryId(unicode);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->displayName, L"Zoë Doe");
    EXPECT_EQ(wide->addressType, L"SMTP");
    EXPECT_EQ(wide->address, L"zoe@example.com");

    Bytes eightBit = Header(0x10);
    Append8(eightBit, "Max");
    Append8(eightBit, "SMTP");
    Append8(eightBit, "max@example.com");
    const auto narrow = mail::ReadOneOffEntryId(eightBit);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->displayName, L"Max");
    EXPECT_EQ(narrow->address, L"max@example.com");
}

TEST(OneOffEntryId, RefusesWhatIsNotOneOrEndsEarly) {
    Bytes good = Header(0x90);
    AppendUtf16(good, u"A");
    AppendUtf16(good, u"SMTP");
    AppendUtf16(good, u"a@b.c");
    Bytes otherProvider = good;
    otherProvider[4] ^= 0xFF;
    Bytes noLastTerminator(good.begin(), good.end() - 2);
    Bytes oddLength(good.begin(), good.end() - 1);
    const std::vector<Bytes> cases = {
        {}, Bytes(good.begin(), good.begin() + 23), otherProvider, noLastTerminator, oddLength};
    for (const Bytes& bytes : cases) EXPECT_FALSE(mail::ReadOneOffEntryId(bytes)) << bytes.size();
}

}  // namespace
