// The mail-store library loads the live back-ends' library only at a live log-on, from its own
// folder, and says so plainly when that library is not there; nor does it load the calendar
// writers' library before a calendar file is saved. In a program of its own, so that no other test
// has loaded any of these libraries before.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MailDll/MailExports.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "tests/support/TestSupport.h"

namespace {

namespace id = maildispatch;

// Whether a file whose path holds the text is mapped into this process.
bool Mapped(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(text) != std::string::npos;
}

TEST(LiveLibrary, IsLoadedOnlyAtALiveLogOnAndItsLackIsSaid) {
    ASSERT_FALSE(Mapped("libcurl"));
    // The mail-store library alone in a folder, as an install that lacks the live library.
    testsupport::TempFolder folder;
    const std::string library = folder.NativePath() + "/libQuintaroMailDll.so";
    ASSERT_EQ(::symlink(QUINTARO_MAIL_LIBRARY_PATH, library.c_str()), 0);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    EXPECT_FALSE(Mapped("libcurl"));
    EXPECT_FALSE(Mapped("libQuintaroMailLive"));
    EXPECT_FALSE(Mapped("libical"));

    platform::RegisterDispatchLibrary(kMailSessionProgId, platform::WideFromUtf8(library),
                                      kMailObjectFactoryExport);
    platform::DispatchDriver session;
    std::wstring error;
    ASSERT_TRUE(session.CreateDispatch(kMailSessionProgId, error)) << platform::Utf8FromWide(error);
    try {
        session.Invoke(id::kSessionLogonExchangeMailbox, platform::InvokeKind::Method,
                       {L"someone@example.com", L"https://127.0.0.1:1/EWS/Exchange.asmx"});
        ADD_FAILURE() << "the log-on answered without the live library";
    } catch (const platform::DispatchException& failure) {
        EXPECT_NE(failure.Text().find(L"Live mailboxes can't be reached"), std::wstring::npos)
            << platform::Utf8FromWide(failure.Text());
    }
    // Nothing was looked for elsewhere: the live library built beside the mail-store library was
    // not taken.
    EXPECT_FALSE(Mapped("libQuintaroMailLive"));
    EXPECT_FALSE(Mapped("libcurl"));
}

}  // namespace
