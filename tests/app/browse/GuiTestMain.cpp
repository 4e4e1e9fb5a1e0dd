// The window tests' entry: the window system comes up once for the whole program, with an event
// loop made active so that the tests can pump it, and a failed check of the window kit fails the
// test that caused it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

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

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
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
