/*
 * Checks the names given to attachments and the times given to saved files. The naming tests run
 * tables of inputs through free functions, while the time test writes a real file in a temporary
 * folder and reads its times back through stat.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HarrowmereDll/messaging/AttachmentNames.h"
#include "HarrowmereDll/messaging/AttachmentSaving.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(AttachmentNames, NamelessAttachmentsGetANumberedNameWithTheExtensionOfTheirType) {
    struct Case {
        int number;
        std::wstring mimeType;
        std::wstring expected;
    };
    // The second row needs outer spaces, letter case and the parameters behind the semicolon
    // ignored; an unknown or empty type adds no extension.
    const Case cases[] = {
        {1, L"image/png", L"attachment1.png"},
        {2, L" Image/JPEG; name=\"x\" ", L"attachment2.jpg"},
        {3, L"application/x-unknown", L"attachment3"},
        {12, L"", L"attachment12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneratedAttachmentName(c.number, c.mimeType), c.expected) << c.mimeType;
}

TEST(AttachmentNames, OnlyImageNamesAreSavedForThePreview) {
    // The text after the last dot decides, so a.b.png passes, but .png has no name before the dot
    // and fails.
    const std::pair<std::wstring, bool> cases[] = {
        {L"photo.jpeg", true}, {L"scan.TIFF", true},    {L"report.pdf", false}, {L"a.b.png", true},
        {L".png", false},      {L"noextension", false}, {L"trailing.", false},  {L"", false},
    };
    for (const auto& [name, image] : cases) EXPECT_EQ(IsPreviewImageName(name), image) << name;
}

TEST(AttachmentSaving, SavedFileTimesSetAccessAndWriteTimes) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"a.txt", {'x'});
    // 2011-06-21 23:51:07 UTC and 2012-01-02 03:04:05 UTC as FILETIME values.
    const std::uint64_t access = 129531738670000000ULL;
    const std::uint64_t write = 129699470450000000ULL;
    ASSERT_TRUE(SetSavedFileTimes(path, 0, access, write));
    struct stat info {};
    ASSERT_EQ(::stat(platform::Utf8FromWide(path).c_str(), &info), 0);
    // FILETIME counts 100 ns steps from 1601: 12953173867 s less the 11644473600 s up to 1970
    // gives 1308700267.
    EXPECT_EQ(info.st_atime, 1308700267);
    EXPECT_EQ(info.st_mtime, 1325473445);

    EXPECT_FALSE(SetSavedFileTimes(folder.Path() + L"/missing.txt", 0, access, write));
}

}  // namespace
