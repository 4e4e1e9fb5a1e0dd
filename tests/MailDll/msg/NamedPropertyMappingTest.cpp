// The named property map of a message file: a name gets one number however often it is asked
// for, names differing in any part get numbers of their own, and a map read from a file gives
// its names' numbers again.
#include <gtest/gtest.h>

#include "MailDll/msg/NamedPropertyMapping.h"

namespace {

mail::NamedPropertyKey Key(const mail::GuidBytes& set, std::uint32_t number, const wchar_t* name = nullptr) {
    mail::NamedPropertyKey key;
    key.propertySet = set;
    key.isString = name != nullptr;
    key.number = name != nullptr ? 0 : number;
    key.name = name != nullptr ? name : L"";
    return key;
}

TEST(NamedPropertyMapping, EachNameHasOneNumberAlsoAfterTheMapIsReadBack) {
    const mail::NamedPropertyKey keys[] = {Key(mail::kPsMapi, 0x8005),
                                           Key(mail::kPsPublicStrings, 0x8005),
                                           Key(mail::kPsMapi, 0x8006),
                                           Key(mail::kPsMapi, 0, L"Keywords"),
                                           Key(mail::kPsPublicStrings, 0, L"Keywords"),
                                           Key(mail::kPsMapi, 0, L"keywords")};
    msg::NamedPropertyMapping written;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < std::size(keys); ++k)
            EXPECT_EQ(written.IdFor(keys[k]), msg::kFirstNamedId + k) << round << " " << k;
    }
    cfb::CompoundFileWriter file;
    written.Write(file);
    cfb::CompoundFileReader reader;
    ASSERT_TRUE(reader.Open(file.Build()));
    msg::NamedPropertyMapping read;
    read.Read(reader);
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        EXPECT_EQ(read.IdFor(keys[k]), msg::kFirstNamedId + k) << k;
        ASSERT_NE(read.KeyFor(static_cast<std::uint16_t>(msg::kFirstNamedId + k)), nullptr) << k;
    }
    EXPECT_EQ(read.IdFor(Key(mail::kPsMapi, 0x8007)), msg::kFirstNamedId + std::size(keys));
}

}  // namespace
