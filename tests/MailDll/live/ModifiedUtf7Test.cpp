// Mailbox names in modified UTF-7: both ways for ASCII, "&", Japanese and a character beyond the
// basic plane, and invalid names from a server refused.
#include <gtest/gtest.h>

#include "MailDll/live/ModifiedUtf7.h"

namespace {

struct NameCase {
    std::wstring name;
    std::string encoded;
};

TEST(ModifiedUtf7, NamesGoBothWays) {
    const NameCase cases[] = {
        {L"Sent Items", "Sent Items"},
        {L"R&D", "R&-D"},
        {L"T\u00e4st", "T&AOQ-st"},
        {L"\u65e5\u672c\u8a9e", "&ZeVnLIqe-"},
        {L"~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {L"a\U0001F600b", "a&2D3eAA-b"},
        {L"\u00e4&\u00f6", "&AOQ-&-&APY-"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(live::EncodeMailboxName(c.name), c.encoded) << c.encoded;
        EXPECT_EQ(live::DecodeMailboxName(c.encoded), c.name) << c.encoded;
    }
}

TEST(ModifiedUtf7, InvalidNamesAreRefused) {
    const char* const invalid[] = {
        "&ZeVnLIqe",    // no closing "-"
        "&Ze!nLIqe-",   // not a base64 digit
        "&AOQ=-",       // padding is not used
        "&AOR-",        // left-over bits not zero
        "&AO-",         // too few bits for one character
        "&2D0-",        // a high surrogate alone
        "&3gA-",        // a low surrogate alone
        "&AAA-",        // NUL
        "T\xc3\xa4st",  // 8-bit bytes
        "a\tb",         // a control character
        "&Ze/nLIqe-",   // "/" instead of ","
    };
    for (const char* name : invalid) EXPECT_FALSE(live::DecodeMailboxName(name).has_value()) << name;
}

}  // namespace
