#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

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
        // Direction controls would show "\u202Egpj.exe" as "exe.jpg".
        {L"\u202Egpj.exe", L"_gpj.exe"},
        {L"a\u061Cb\u200Ec\u200Fd\u202Ae\u202Bf\u202Cg\u202Dh", L"a_b_c_d_e_f_g_h"},
        {L"\u2066\u2067\u2068\u2069", L"____"},
        {L" \u200F ", L"_"},
        {L"\u2065\u206A\u2029", L"\u2065\u206A\u2029"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanFileName(c.in), c.out) << std::string(c.in.begin(), c.in.end());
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

std::size_t Utf8Size(const std::wstring& text) { return platform::Utf8FromWide(text).size(); }

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'/') + 1); }

// Names are shortened in bytes of UTF-8, extension included, and the files can be made.
TEST(FileHelpers, LongNamesAreShortenedInBytesAndStillSaved) {
    testsupport::TempFolder folder;
    struct Case {
        const char* what;
        std::wstring name;
        std::wstring extension;
        std::wstring expectedExtension;
    };
    const Case cases[] = {
        {"300 ASCII characters", std::wstring(300, L'n'), L"txt", L"txt"},
        {"100 euro signs (300 bytes)", std::wstring(100, L'\u20AC'), L"pdf", L"pdf"},
        {"a 300-character extension", L"report", std::wstring(300, L'x'),
         std::wstring(kMaxExtensionBytes, L'x')},
        {"euro signs in the extension", L"a", std::wstring(60, L'\u20AC'), std::wstring(33, L'\u20AC')},
    };
    for (const auto& c : cases) {
        for (int copy = 0; copy < 2; ++copy) {  // the second of each name gets a number
            std::wstring name = c.name;
            std::wstring extension = c.extension;
            const std::wstring path = MakeUniqueFileName(folder.Path(), name, extension);
            ASSERT_FALSE(path.empty()) << c.what;
            EXPECT_EQ(extension, c.expectedExtension) << c.what;
            EXPECT_LE(Utf8Size(FileNameOf(path)), kMaxFileNameBytes) << c.what;
            EXPECT_EQ(path.substr(0, folder.Path().size() + 1), folder.Path() + L"/") << c.what;
            EXPECT_FALSE(platform::PathExists(path)) << c.what;
            EXPECT_FALSE(folder.WriteFile(FileNameOf(path), {1}).empty()) << c.what;
            EXPECT_TRUE(platform::PathExists(path)) << c.what;
        }
    }
}

// A path that would be too long is refused, never cut back into a parent folder.
TEST(FileHelpers, TooLongPathsAreRefusedNotCut) {
    testsupport::TempFolder folder;
    // A base of 239 characters: its levels go below it, not beside it.
    std::wstring base = folder.Path() + L"/";
    base += std::wstring(239 - base.size(), L'b');
    ASSERT_TRUE(platform::CreateDirectoryLevel(base));
    EXPECT_EQ(CreateFolderLevel(base, L"PSTTempPath"), base + L"/PSTTempPath");
    EXPECT_EQ(CreateFolderChain(base + L"/PSTTempPath/"), base + L"/PSTTempPath");

    // Deep levels until the next would pass the limit: then nothing more is made.
    std::wstring deep = base;
    for (;;) {
        const std::wstring next = CreateFolderLevel(deep, std::wstring(200, L'd'));
        if (next.empty()) break;
        ASSERT_EQ(next, deep + L"/" + std::wstring(200, L'd'));
        deep = next;
    }
    EXPECT_GT(Utf8Size(deep) + 201, kMaxPathBytes);
    std::wstring name = std::wstring(100, L'f');
    std::wstring extension = L"txt";
    EXPECT_EQ(MakeUniqueFileName(deep, name, extension), L"");
    EXPECT_EQ(CreateFolderChain(deep + L"/" + std::wstring(200, L'e')), L"");
    EXPECT_TRUE(platform::ListDirectory(deep).empty());
}

// A level that exists as a symbolic link is not a folder to write into.
TEST(FileHelpers, ALinkIsNeverTakenForALevel) {
    testsupport::TempFolder folder;
    testsupport::TempFolder elsewhere;
    ASSERT_EQ(::symlink(elsewhere.NativePath().c_str(), (folder.NativePath() + "/Inbox").c_str()), 0);
    EXPECT_EQ(CreateFolderLevel(folder.Path(), L"Inbox"), L"");
    // A link named like the output file counts as taken.
    ASSERT_EQ(::symlink((elsewhere.NativePath() + "/x").c_str(), (folder.NativePath() + "/note.txt").c_str()),
              0);
    std::wstring name = L"note";
    std::wstring extension = L"txt";
    EXPECT_EQ(MakeUniqueFileName(folder.Path(), name, extension), folder.Path() + L"/note1.txt");
}

// Many files of one name each get a name of their own.
TEST(FileHelpers, ManyFilesOfOneNameAllGetTheirOwn) {
    testsupport::TempFolder folder;
    std::set<std::wstring> names;
    for (int i = 0; i < 2000; ++i) {
        std::wstring name = L"image";
        std::wstring extension = L"png";
        const std::wstring path = MakeUniqueFileName(folder.Path(), name, extension);
        ASSERT_FALSE(path.empty());
        ASSERT_FALSE(folder.WriteFile(FileNameOf(path), {1}).empty());
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2000u);
    EXPECT_TRUE(names.contains(L"image"));
    EXPECT_TRUE(names.contains(L"image1999"));
}

TEST(FileHelpers, MakeUniqueFileNameForFileSplitsAtTheLastDot) {
    testsupport::TempFolder folder;
    struct Case {
        std::wstring fileName;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"photo.jpeg", L"photo.jpeg"}, {L"photo.jpeg", L"photo1.jpeg"},  // the first one now exists
        {L".profile", L".profile"},     {L"trailing.", L"trailing"},     {L"a.b.PDF", L"a.b.PDF"},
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

    // A link inside is removed, never followed.
    testsupport::TempFolder elsewhere;
    elsewhere.WriteFile(L"precious", {4});
    ASSERT_EQ(::symlink(elsewhere.NativePath().c_str(), (folder.NativePath() + "/scratch/sub/link").c_str()),
              0);
    DeleteFolderTree(folder.Path(), L"scratch");
    EXPECT_FALSE(platform::PathExists(folder.Path() + L"/scratch"));
    EXPECT_TRUE(platform::PathExists(elsewhere.Path() + L"/precious"));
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
