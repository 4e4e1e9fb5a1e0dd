// Emptying a work folder: only a private folder marked as this process's own is emptied, through
// the handle its mark was read from, and every entry goes but the mark. A handle kept for emptying
// again never empties what its path names once that is another folder.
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

TEST(OwnedFolder, AHandleEmptiesItsFolderUntilThePathNamesAnotherOne) {
    const char* swaps[] = {"another folder", "a link to the folder"};
    for (const char* swap : swaps) {
        testsupport::TempFolder parent;
        const std::wstring folder = platform::MakeOwnedFolder(parent.Path(), L"work-");
        ASSERT_FALSE(folder.empty());
        const std::string native = platform::Utf8FromWide(folder);
        platform::OwnedFolderHandle handle;
        for (int round = 0; round < 2; ++round) {
            FillFolder(native, 3);
            EXPECT_TRUE(handle.Empty(folder)) << swap;
            EXPECT_EQ(platform::ListDirectory(folder).size(), 1u) << swap;
        }
        // The checked folder moves away; something else takes its path.
        const std::string moved = parent.NativePath() + "/moved";
        ASSERT_EQ(::rename(native.c_str(), moved.c_str()), 0);
        std::ofstream(moved + "/precious.txt") << "keep me";
        if (std::string(swap) == "another folder") {
            ASSERT_EQ(::mkdir(native.c_str(), 0700), 0);
            std::ofstream(native + "/precious.txt") << "keep me";
        } else {
            ASSERT_EQ(::symlink(moved.c_str(), native.c_str()), 0);
        }
        EXPECT_FALSE(handle.Empty(folder)) << swap;
        EXPECT_TRUE(platform::PathExists(platform::WideFromUtf8(moved + "/precious.txt"))) << swap;
        if (std::string(swap) == "another folder")
            EXPECT_TRUE(platform::PathExists(platform::WideFromUtf8(native + "/precious.txt"))) << swap;
    }
}

}  // namespace
