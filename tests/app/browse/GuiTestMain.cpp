// The window tests' entry: the window system comes up once for the whole program, with an event
// loop made active so that the tests can pump it, and a failed check of the window kit fails the
// test that caused it. The shards print only their failures, so a crash names the test it ended
// and where.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <csignal>
#include <cstring>

#include "app/browse/controls/GuiThread.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void FailOnKitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
    ADD_FAILURE() << "window kit check failed at " << file << ":" << line << " in " << function << ": "
                  << condition << " " << message;
}

// The running test's name, kept where a signal handler can read it.
char g_runningTest[512] = "(between tests)";

class RunningTestName : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        std::snprintf(g_runningTest, sizeof g_runningTest, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::snprintf(g_runningTest, sizeof g_runningTest, "(between tests)");
    }
};

// Writes the test and the stack to standard error, then ends the process as the signal would.
void SayWhereItCrashed(int signal) {
    const auto say = [](const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); };
    say("\n*** ");
    say(strsignal(signal));
    say(" in test ");
    say(g_runningTest);
    say("\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RunningTestName);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers report a crash themselves. The first stack walk loads what it needs, which
    // a signal handler must not.
    void* frame[1];
    backtrace(frame, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SayWhereItCrashed);
#endif
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the window system could not be started (is there a display?)\n");
        return 1;
    }
    wxSetAssertHandler(&FailOnKitAssert);
    GuiThread();
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const int result = RUN_ALL_TESTS();
    GuiThread()->Close();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
