#include <gtest/gtest.h>

#include <set>

#include "platform/Guid.h"

namespace {

// New GUIDs are random ones: marked as version 4, variant 1 in the bytes libuuid marks, and no
// two alike; their text reads back as the same bytes.
TEST(Guid, NewGuidsAreMarkedRandomAndDistinct) {
    std::set<platform::GuidBytes> seen;
    for (int i = 0; i < 64; ++i) {
        const platform::GuidBytes guid = platform::NewGuid();
        EXPECT_EQ(guid[6] & 0xF0, 0x40);
        EXPECT_EQ(guid[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(guid).second);
        platform::GuidBytes read{};
        ASSERT_TRUE(platform::GuidFromText(platform::GuidText(guid), read));
        EXPECT_EQ(read, guid);
    }
}

}  // namespace
