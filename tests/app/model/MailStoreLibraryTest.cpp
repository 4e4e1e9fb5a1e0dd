// The binder of the mail-store library: loaded from a folder, missing, or present without some
// of its exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/model/MailStoreLibrary.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCPropertySet.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

// Load failures in the order they were reported. The list outlives a single test, so a test that
// counts entries clears it first.
std::vector<std::wstring> g_reported;
void Report(const std::wstring& text) { g_reported.push_back(text); }

// The closing part shared by the load failure texts.
const std::wstring kVerify =
    L"(Please verify \"QuintaroMailDll.dll\" in program file or reinstall the software)";

// Puts a link to the given library into the folder under the file name the binder looks for. It
// uses EXPECT because the fatal ASSERT form cannot be used in a function that returns a value.
std::wstring LinkedLibraryFolder(const testsupport::TempFolder& folder, const char* library) {
    const std::string link = folder.NativePath() + "/libQuintaroMailDll.so";
    EXPECT_EQ(::symlink(library, link.c_str()), 0);
    return folder.Path();
}

// Follows one failed load through the calls that depend on it.
TEST(MailStoreLibrary, AMissingLibraryAnswersWithItsLoadFailureText) {
    testsupport::TempFolder empty;
    g_reported.clear();
    // Set before the binder is made, because the constructor already tries to load and reports its
    // failure.
    SetLoadFailureReporter(&Report);
    {
        CMailStoreLibrary library(empty.Path());
        // Stops the test here if nothing was reported, since the next line reads the first entry.
        ASSERT_EQ(g_reported.size(), 1u);
        EXPECT_TRUE(g_reported[0].ends_with(L" " + kVerify));
        std::wstring error;
        platform::DispatchDriver driver;
        CMessageInfo record;
        // The call fails and hands back the stored text without a new report. The count reaches 2
        // only after OpenPSTSession below.
        EXPECT_FALSE(library.CreateMailInPST(&driver, &record, &error, 0));
        EXPECT_EQ(error, g_reported[0]);
        EXPECT_FALSE(library.SaveRDOMailInMHTFormate(&driver, empty.Path() + L"/x.mht"));
        error.clear();
        EXPECT_FALSE(library.OpenPSTSession(&error));  // tried again, and reported again
        EXPECT_EQ(g_reported.size(), 2u);
        EXPECT_EQ(error, g_reported[1]);
        // Closing is accepted without an open session, and twice in a row.
        library.ClosePSTSession();
        library.ClosePSTSession();
    }
    // Done after the inner block has destroyed the binder, so later tests no longer report into
    // this list.
    SetLoadFailureReporter(nullptr);
    EXPECT_EQ(
        CMailStoreLibrary::LoadFailureText(L""),
        L"Failed to load \"QuintaroMailDll.dll\" because the specified file could not be found. " + kVerify);
}

TEST(MailStoreLibrary, ReCreatesMessagesAndMakesSessionsByName) {
    testsupport::TempFolder folder;
    // Declared after the folder and therefore destroyed before it, so the binder goes before the
    // folder that holds its link.
    CMailStoreLibrary library(LinkedLibraryFolder(folder, QUINTARO_MAIL_LIBRARY_PATH));
    ASSERT_TRUE(library.IsLoaded());
    std::wstring error;
    ASSERT_TRUE(library.OpenPSTSession(&error)) << platform::Utf8FromWide(error);
    // The property set is created by hand before the subject is stored in it.
    CMessageInfo record;
    record.m_properties = std::make_unique<CSCPropertySet>();
    record.m_properties->SetStringProperty(0x0037, L"Made");
    platform::DispatchDriver message;
    ASSERT_TRUE(library.CreateMailInPST(&message, &record, &error, 0));
    // Saving through the returned driver shows that it holds a working message, not just that the
    // call returned true.
    message.Invoke(maildispatch::kMessageSaveAs, platform::InvokeKind::Method,
                   {folder.Path() + L"/made.msg", maildispatch::kSaveAsMsgUnicode});
    EXPECT_TRUE(library.SaveRDOMailInMHTFormate(&message, folder.Path() + L"/made.mht"));
    message.ReleaseDispatch();

    // Made by name through the driver and not through the binder. The version is only checked for
    // being present, so the test does not depend on its value.
    platform::DispatchDriver session;
    ASSERT_TRUE(session.CreateDispatch(L"Redemption.RDOSession", error)) << platform::Utf8FromWide(error);
    EXPECT_FALSE(session.Invoke(maildispatch::kSessionOutlookVersion, platform::InvokeKind::PropertyGet)
                     .AsText()
                     .empty());
}

// The library loads, so failures come from the exports it lacks and not from loading.
TEST(MailStoreLibrary, WithoutItsErrorExportAFailedSessionLeavesTheTextEmpty) {
    testsupport::TempFolder folder;
    CMailStoreLibrary library(LinkedLibraryFolder(folder, QUINTARO_PARTIAL_MAIL_LIBRARY_PATH));
    ASSERT_TRUE(library.IsLoaded());
    // Filled beforehand to show that the failed session clears it instead of leaving old text.
    std::wstring error = L"before";
    EXPECT_FALSE(library.OpenPSTSession(&error));
    EXPECT_TRUE(error.empty());
    platform::DispatchDriver driver;
    CMessageInfo record;
    // Here the opposite holds: without the export the call returns false and does not touch the
    // text.
    error = L"kept";
    EXPECT_FALSE(library.CreateMailInPST(&driver, &record, &error, 0));  // no such export
    EXPECT_EQ(error, L"kept");
}

}  // namespace
