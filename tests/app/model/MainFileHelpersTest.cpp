#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/model/MainFileHelpers.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(MainFileHelpers, CreateSubFolderChainCreatesEveryLevel) {
    testsupport::TempFolder folder;
    const std::wstring base = folder.Path();
    EXPECT_EQ(CreateSubFolderChain(base + L"/Out/Inbox/2024"), base + L"/Out/Inbox/2024");
    EXPECT_TRUE(platform::IsDirectory(base + L"/Out"));
    EXPECT_TRUE(platform::IsDirectory(base + L"/Out/Inbox"));
    EXPECT_TRUE(platform::IsDirectory(base + L"/Out/Inbox/2024"));

    // Levels are cleaned; a doubled separator ends the walk and the rest becomes one level.
    EXPECT_EQ(CreateSubFolderChain(base + L"/A:b/c?d/"), base + L"/Ab/cd");
    EXPECT_EQ(CreateSubFolderChain(base + L"/x//y/z"), base + L"/x/yz");
    EXPECT_TRUE(platform::IsDirectory(base + L"/x/yz"));

    // A relative path is refused and creates nothing.
    EXPECT_EQ(CreateSubFolderChain(L"relative/level"), L"");
    EXPECT_EQ(CreateSubFolderChain(L""), L"");
    EXPECT_FALSE(platform::PathExists(L"relative"));
}

TEST(MainFileHelpers, StoreNamesNeverLeaveTheChosenFolder) {
    testsupport::TempFolder folder;
    const std::wstring chosen = folder.Path() + L"/target";
    const struct {
        std::wstring sub;
        std::wstring expected;  // below the chosen folder
    } cases[] = {
        {L"..", L"/__"},
        {L"../../x", L"/__/__/x"},
        {L"Inbox/./..", L"/Inbox/_/__"},
        {L"/abs/olute", L"/abs/olute"},
        {L"a\\..\\b", L"/a..b"},
        {L" .. /Sent", L"/__/Sent"},
    };
    for (const auto& c : cases) {
        const std::wstring created = CreateSubFolderChainUnder(chosen, c.sub);
        EXPECT_EQ(created, chosen + c.expected) << platform::Utf8FromWide(c.sub);
        EXPECT_TRUE(platform::IsDirectory(created));
        EXPECT_TRUE(IsPathInsideFolder(chosen, created));
    }
    // Nothing was made beside the chosen folder.
    const auto entries = platform::ListDirectory(folder.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"target");

    // The same store texts through the single-path form stay inside as well.
    EXPECT_EQ(CreateSubFolderChain(chosen + L"/../../escape"), chosen + L"/__/__/escape");

    EXPECT_EQ(CreateSubFolderChainUnder(L"relative", L"x"), L"");
    EXPECT_FALSE(IsPathInsideFolder(chosen, chosen + L"/../x"));
    EXPECT_FALSE(IsPathInsideFolder(chosen, chosen + L"x"));
    EXPECT_TRUE(IsPathInsideFolder(L"/", L"/x"));
}

// Links the user put in the path of the chosen folder lead where the user meant; below the
// chosen folder a link is never followed, and a level that can't be made ends the chain.
TEST(MainFileHelpers, LinksAreFollowedOnlyInThePathTheUserChose) {
    testsupport::TempFolder folder;
    testsupport::TempFolder elsewhere;
    const std::wstring base = folder.Path();
    ASSERT_TRUE(platform::CreateDirectoryLevel(base + L"/real"));
    ASSERT_EQ(::symlink("real", (folder.NativePath() + "/linked").c_str()), 0);

    // A linked level on the way to the chosen folder, and the chosen folder itself a link.
    const std::wstring chosen = base + L"/linked/out";
    EXPECT_EQ(CreateSubFolderChainUnder(chosen, L"Inbox/Sub"), chosen + L"/Inbox/Sub");
    EXPECT_TRUE(platform::IsRealDirectory(base + L"/real/out/Inbox/Sub"));
    EXPECT_EQ(CreateSubFolderChainUnder(base + L"/linked", L"Sent"), base + L"/linked/Sent");
    EXPECT_TRUE(platform::IsRealDirectory(base + L"/real/Sent"));
    EXPECT_EQ(CreateSubFolderChain(chosen + L"/2024"), chosen + L"/2024");

    // Below the chosen folder: a link, or a file, where a level should be ends the chain.
    ASSERT_EQ(::symlink(elsewhere.NativePath().c_str(), (folder.NativePath() + "/real/out/Trap").c_str()), 0);
    folder.WriteFile(L"real/out/File", {1});
    for (const std::wstring sub : {L"Trap/Deep", L"Trap", L"File/Deep"}) {
        EXPECT_EQ(CreateSubFolderChainUnder(chosen, sub), L"") << platform::Utf8FromWide(sub);
    }
    EXPECT_TRUE(platform::ListDirectory(elsewhere.Path()).empty());

    // A chosen folder that can't be made gives nothing, and nothing is made after it.
    EXPECT_EQ(CreateSubFolderChainUnder(base + L"/real/out/File/x", L"Inbox"), L"");
}

// A name another program takes between the choice and the save moves the save on to the next
// free name; a save that fails for any other reason is not tried again.
TEST(MainFileHelpers, SaveUnderUniqueNameMovesOnWhenTheNameIsTaken) {
    testsupport::TempFolder folder;
    int calls = 0;
    std::wstring path;
    const auto takenOnce = [&](const std::wstring& target) {
        if (++calls == 1) {
            folder.WriteFile(target.substr(target.rfind(L'/') + 1), {'o', 't', 'h', 'e', 'r'});
            return false;
        }
        folder.WriteFile(target.substr(target.rfind(L'/') + 1), {'m', 'i', 'n', 'e'});
        return true;
    };
    EXPECT_TRUE(SaveUnderUniqueName(folder.Path(), L"Report", L"msg", takenOnce, path));
    EXPECT_EQ(path, folder.Path() + L"/Report1.msg");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(testsupport::ReadFileBytes(folder.Path() + L"/Report.msg"),
              (std::vector<std::uint8_t>{'o', 't', 'h', 'e', 'r'}));

    calls = 0;
    EXPECT_FALSE(SaveUnderUniqueName(
        folder.Path(), L"Failed", L"msg", [&](const std::wstring&) { return ++calls < 0; }, path));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(path, folder.Path() + L"/Failed.msg");

    calls = 0;
    const auto alwaysTaken = [&](const std::wstring& target) {
        ++calls;
        folder.WriteFile(target.substr(target.rfind(L'/') + 1), {1});
        return false;
    };
    EXPECT_FALSE(SaveUnderUniqueName(folder.Path(), L"Busy", L"msg", alwaysTaken, path));
    EXPECT_EQ(calls, 16);
}

TEST(MainFileHelpers, StoreFileNamesStayOneLevel) {
    EXPECT_EQ(ReplaceInvalidFileChars(L"a:b/c?d"), L"a_b_c_d");
    EXPECT_EQ(ReplaceInvalidFileChars(L"\\*\"<>|"), L"______");
    EXPECT_EQ(ReplaceInvalidFileChars(L" x\t"), L" x\t");
    EXPECT_EQ(ReplaceInvalidFileChars(L".."), L"__");
    EXPECT_EQ(ReplaceInvalidFileChars(L"."), L"_");
    EXPECT_EQ(ReplaceInvalidFileChars(std::wstring(L"..\0x", 4)), L".._x");
    EXPECT_EQ(ReplaceInvalidFileChars(L"a..b"), L"a..b");

    // Unique output names made from store texts land inside the folder, named "Unknown" when
    // nothing usable is left.
    testsupport::TempFolder folder;
    std::wstring name = L"../..";
    std::wstring extension = L"msg";
    EXPECT_EQ(MakeUniqueFileName(folder.Path(), name, extension), folder.Path() + L"/.....msg");
    name = L"*?";
    EXPECT_EQ(MakeUniqueFileName(folder.Path(), name, extension), folder.Path() + L"/Unknown.msg");
}

TEST(MainFileHelpers, FileSizeByName) {
    testsupport::TempFolder folder;
    EXPECT_EQ(GetFileSizeByName(folder.WriteFile(L"five", {1, 2, 3, 4, 5})), 5);
    EXPECT_EQ(GetFileSizeByName(folder.Path() + L"/missing"), -1);
    EXPECT_EQ(GetFileSizeByName(L""), -1);

    // A sparse file of 5 GB keeps its full 64-bit size.
    const std::wstring big = folder.Path() + L"/big";
    const int fd = ::open(platform::Utf8FromWide(big).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const std::int64_t fiveGb = 5LL * 1024 * 1024 * 1024;
    ASSERT_EQ(::ftruncate(fd, fiveGb), 0);
    ::close(fd);
    EXPECT_EQ(GetFileSizeByName(big), fiveGb);
}

TEST(MainFileHelpers, SystemErrorText) {
    EXPECT_FALSE(GetSystemErrorText(2).empty());
    EXPECT_EQ(GetSystemErrorText(0x7FFFFFF0), L"");
}

}  // namespace
