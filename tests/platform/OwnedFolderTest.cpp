// Emptying a work folder: only a private folder marked as this process's own is emptied, through
// the handle its mark was read from, and every entry goes but the mark.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/OwnedFolder.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

// Files named long enough that their listing takes several reads of the folder.
void FillFolder(const std::string& folder, int files) {
    const std::string padding(120, 'x');
    for (int i = 0; i < files; ++i) std::ofstream(folder + "/" + std::to_string(i) + padding + ".Bin") << i;
    ASSERT_EQ(::mkdir((folder + "/below").c_str(), 0700), 0);
    std::ofstream(folder + "/below/inner.Bin") << "inner";
}

TEST(OwnedFolder, EmptyingRemovesEveryEntryButTheMark) {
    testsupport::TempFolder parent;
    const std::wstring folder = platform::MakeOwnedFolder(parent.Path(), L"work-");
    ASSERT_FALSE(folder.empty());
    FillFolder(platform::Utf8FromWide(folder), 600);
    EXPECT_TRUE(platform::EmptyOwnedFolder(folder));
    const auto left = platform::ListDirectory(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(platform::OwnerOfFolder(folder), platform::FolderOwner::ThisProcess);
}

TEST(OwnedFolder, AFolderNotOursIsNeverEmptied) {
    struct Case {
        const char* what;
        mode_t mode;
        bool marked;
        bool reachedByLink;
    };
    const Case cases[] = {
        {"a folder without a mark", 0700, false, false},
        {"a folder others can reach", 0755, true, false},
        {"a link to a folder of ours", 0700, true, true},
    };
    for (const auto& c : cases) {
        testsupport::TempFolder parent;
        const std::wstring folder = platform::MakeOwnedFolder(parent.Path(), L"work-");
        ASSERT_FALSE(folder.empty());
        const std::string native = platform::Utf8FromWide(folder);
        std::ofstream(native + "/precious.txt") << "keep me";
        if (!c.marked) ASSERT_EQ(::unlink((native + "/.quintaro-owner").c_str()), 0);
        ASSERT_EQ(::chmod(native.c_str(), c.mode), 0);
        std::wstring emptied = folder;
        if (c.reachedByLink) {
            emptied = parent.Path() + L"/link";
            ASSERT_EQ(::symlink(native.c_str(), platform::Utf8FromWide(emptied).c_str()), 0);
        }
        EXPECT_FALSE(platform::EmptyOwnedFolder(emptied)) << c.what;
        EXPECT_TRUE(platform::PathExists(platform::WideFromUtf8(native + "/precious.txt"))) << c.what;
    }
}

}  // namespace
