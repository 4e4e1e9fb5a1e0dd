#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/FileHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(FileHelpers, CleanFileNameTable) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"a:b\\c*d?e ", L"abcde"},
        {L"x/y<z>|\"q", L"xyzq"},
        {L"\tname\r\n", L"name"},
        {L"\x01 lead", L" lead"},  // the control character goes after the trim
        {L".", L"_"},
        {L"..", L"__"},
        {L" .. ", L"__"},
        {L"../../etc", L"....etc"},
        {L"...", L"..."},
        {L"Posteingang \u6536\u4EF6\u7BB1", L"Posteingang \u6536\u4EF6\u7BB1"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(FileHelpers, MakeUniqueFileNameCountsPastExistingFiles) {
    testsupport::TempFolder folder;
    const std::wstring dir = folder.Path();
    struct Case {
        std::wstring name;
        std::wstring extension;
        std::wstring existing;  // created before the call
        std::wstring expected;  // file name of the result
    };
    const Case cases[] = {
        {L"x", L"msg", L"", L"x.msg"},
        {L"x", L"msg", L"x.msg", L"x1.msg"},
        {L"x", L"msg", L"x1.msg", L"x2.msg"},
        {L"x", L"msg", L"x2.msg", L"x3.msg"},
        {L"", L"msg", L"", L"Unknow.msg"},
        {L"*?:", L"msg", L"Unknow.msg", L"Unknow1.msg"},
        {L"y", L"..msg.", L"", L"y.msg"},
        {L"..", L"", L"", L"__"},
        {L"\u041F\u0440\u0438", L"eml", L"", L"\u041F\u0440\u0438.eml"},
    };
    for (const auto& c : cases) {
        if (!c.existing.empty()) folder.WriteFile(c.existing, {1});
        std::wstring name = c.name;
        std::wstring extension = c.extension;
        const std::wstring path = MakeUniqueFileName(dir, name, extension);
        EXPECT_EQ(path, dir + L"/" + c.expected);
    }
}

TEST(FileHelpers, LongNamesAreCutToThePathLimit) {
    testsupport::TempFolder folder;
    std::wstring name(300, L'n');
    std::wstring extension = L"txt";
    const std::wstring path = MakeUniqueFileName(folder.Path(), name, extension);
    EXPECT_EQ(name.size(), 239 - 3 - folder.Path().size());
    EXPECT_LE(path.size(), kMaxHelperPathLength + 2);

    const std::wstring level = CreateFolderLevel(folder.Path(), std::wstring(300, L'd'));
    EXPECT_EQ(level.size(), kMaxHelperPathLength);
    EXPECT_TRUE(platform::IsDirectory(level));
}

TEST(FileHelpers, MakeUniqueFileNameForFileSplitsAtTheLastDot) {
    testsupport::TempFolder folder;
    struct Case {
        std::wstring fileName;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"photo.jpeg", L"photo.jpeg"},
        {L"photo.jpeg", L"photo1.jpeg"},  // the first one now exists
        {L".profile", L".profile"},
        {L"trailing.", L"trailing"},
        {L"a.b.PDF", L"a.b.PDF"},
    };
    for (const auto& c : cases) {
        std::wstring fileName = c.fileName;
        const std::wstring path = MakeUniqueFileNameForFile(folder.Path(), fileName);
        EXPECT_EQ(fileName, c.expected);
        EXPECT_EQ(path, folder.Path() + L"/" + c.expected);
        folder.WriteFile(fileName, {1});
    }
}

// An extension made only of dots (also once invalid characters are gone) gives no extension.
TEST(FileHelpers, AnExtensionOfDotsIsNoExtension) {
    testsupport::TempFolder folder;
    for (const std::wstring dots : {L".", L"..", L"...", L" . ", L"*.*", L". ."}) {
        std::wstring name = L"note";
        std::wstring extension = dots;
        const std::wstring path = MakeUniqueFileName(folder.Path(), name, extension);
        EXPECT_EQ(extension, L"") << platform::Utf8FromWide(dots);
        EXPECT_EQ(path, folder.Path() + L"/note") << platform::Utf8FromWide(dots);
    }
}

TEST(FileHelpers, HostileFolderNamesStayInsideTheirParent) {
    testsupport::TempFolder folder;
    const std::wstring inside = folder.Path() + L"/base";
    ASSERT_TRUE(platform::CreateDirectoryLevel(inside));
    EXPECT_EQ(CreateFolderLevel(inside, L".."), inside + L"/__");
    EXPECT_EQ(CreateFolderLevel(inside, L"../x"), inside + L"/..x");
    EXPECT_EQ(CreateFolderLevel(inside, L"a/b"), inside + L"/ab");
    EXPECT_EQ(CreateFolderChain(inside + L"/new///"), inside + L"/new");
    EXPECT_TRUE(platform::IsDirectory(inside + L"/new"));
}

TEST(FileHelpers, DeleteFolderTreeRemovesEverythingBelowOnly) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(platform::CreateDirectoryLevel(folder.Path() + L"/scratch"));
    ASSERT_TRUE(platform::CreateDirectoryLevel(folder.Path() + L"/scratch/sub"));
    folder.WriteFile(L"scratch/sub/a.bin", {1});
    folder.WriteFile(L"scratch/b.bin", {2});
    folder.WriteFile(L"keep.bin", {3});

    DeleteFolderTree(L"", L"scratch");
    DeleteFolderTree(folder.Path(), L"..");
    EXPECT_TRUE(platform::IsDirectory(folder.Path() + L"/scratch"));

    ClearTempFolder(folder.Path() + L"/scratch/");
    EXPECT_FALSE(platform::PathExists(folder.Path() + L"/scratch"));
    EXPECT_TRUE(platform::PathExists(folder.Path() + L"/keep.bin"));
    EXPECT_TRUE(DeleteFileInFolder(folder.Path(), L"keep.bin"));
}

TEST(FileHelpers, GuidTextIsBracedUpperCase) {
    const std::wstring a = NewGuidString();
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a.front(), L'{');
    EXPECT_EQ(a.back(), L'}');
    for (wchar_t c : a) EXPECT_FALSE(c >= L'a' && c <= L'f');
    EXPECT_NE(a, NewGuidString());
    EXPECT_FALSE(GetModuleFolder().empty());
}

}  // namespace
