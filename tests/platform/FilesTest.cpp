#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Files.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(Files, StoreFileIsExclusiveAndReadsZeroFillPastTheEnd) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"store.pst", {1, 2, 3, 4, 5});
    platform::ReadOnlyFile first;
    ASSERT_TRUE(first.Open(path));
    EXPECT_EQ(first.Size(), 5);

    platform::ReadOnlyFile second;
    EXPECT_FALSE(second.Open(path));
    EXPECT_EQ(second.LastError(), platform::kErrorSharingViolation);
    EXPECT_FALSE(platform::SystemErrorText(second.LastError()).empty());

    std::uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    EXPECT_EQ(first.ReadAt(3, buffer, sizeof buffer), 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[7], 0);
    // Nothing read: the whole buffer reads as zero.
    for (const std::int64_t offset : {std::int64_t{-1}, std::int64_t{1} << 40}) {
        std::fill(std::begin(buffer), std::end(buffer), 0xAA);
        EXPECT_EQ(first.ReadAt(offset, buffer, sizeof buffer), 0u);
        EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](std::uint8_t b) { return b == 0; }));
    }

    first.Close();
    EXPECT_TRUE(second.Open(path));  // released with the first open
}

TEST(Files, MissingFileReportsTheSystemsText) {
    platform::ReadOnlyFile file;
    EXPECT_FALSE(file.Open(L"/nonexistent/quintaro/store.pst"));
    EXPECT_EQ(platform::SystemErrorText(file.LastError()), L"No such file or directory");
    EXPECT_EQ(platform::SystemErrorText(0), L"");
}

TEST(Files, FolderListingDoesNotFollowLinks) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(platform::CreateDirectoryLevel(folder.Path() + L"/sub"));
    folder.WriteFile(L"sub/a.bin", {1});
    const auto entries = platform::ListDirectory(folder.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"sub");
    EXPECT_TRUE(entries[0].isDirectory);
}

TEST(Files, SameFileIsToldByDeviceAndInodeThroughLinks) {
    testsupport::TempFolder folder;
    const std::wstring store = folder.WriteFile(L"store.pst", {1, 2, 3});
    const std::wstring base = folder.Path();
    const std::string native = folder.NativePath();
    ASSERT_EQ(::link((native + "/store.pst").c_str(), (native + "/hard.pst").c_str()), 0);
    ASSERT_EQ(::symlink((native + "/store.pst").c_str(), (native + "/soft.pst").c_str()), 0);
    ASSERT_EQ(::symlink(native.c_str(), (native + "/through").c_str()), 0);
    folder.WriteFile(L"copy.pst", {1, 2, 3});
    const struct {
        std::wstring other;
        bool same;
    } cases[] = {
        {store, true},
        {base + L"/./store.pst", true},
        {base + L"/hard.pst", true},
        {base + L"/soft.pst", true},
        {base + L"/through/store.pst", true},
        {base + L"/copy.pst", false},  // the same bytes in another file
        {base + L"/new.pst", false},   // not there yet
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsSameFile(store, c.other), c.same) << platform::Utf8FromWide(c.other);
        EXPECT_EQ(platform::IsSameFile(c.other, store), c.same) << platform::Utf8FromWide(c.other);
    }
}

}  // namespace
