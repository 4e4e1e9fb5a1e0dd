// The main program's entry: it needs a desktop, then brings up the application object, the
// single-instance guard and the window system's event loop, and takes them down in reverse. It
// takes no arguments and says in one line which ones it was given and ignores.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "app/browse/controls/ProductNames.h"
#include "app/browse/frame/HarrowmereApp.h"
#include "app/browse/frame/ProgramArguments.h"
#include "platform/HeapReuse.h"
#include "shared/SingleInstanceGuard.h"

namespace {

CHarrowmereApp* g_application = nullptr;
CSingleInstanceGuard* g_guard = nullptr;

// A failed check inside the window kit is written to the error output; it never stops the user
// with a box of the kit's own.
void LogKitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
    std::fprintf(stderr, "%s(%d): check failed in %s(): %s %s\n", file.utf8_str().data(), line,
                 function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

// The arguments left after the window kit took its own: the program uses none of them.
void ReportIgnoredArguments(const wxApp& app) {
    std::vector<std::string> arguments;
    for (int i = 1; i < app.argc; ++i) arguments.push_back(app.argv[i].utf8_string());
    std::fputs(IgnoredArgumentsLine(arguments).c_str(), stderr);
}

class HarrowmereWxApp : public wxApp {
public:
    bool OnInit() override {
        wxSetAssertHandler(&LogKitAssert);
        ReportIgnoredArguments(*this);
        SetAppDisplayName(kApplicationName);
        return g_application->InitInstance(*g_guard);
    }
    int OnExit() override {
        const int result = g_application->ExitInstance();
        GuiThread()->Close();
        return result;
    }
};

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(HarrowmereWxApp);

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs("QuintaroHarrowmere needs a desktop: no display is set (DISPLAY or WAYLAND_DISPLAY).\n",
                   stderr);
        return 1;
    }
    // Saving and exporting take and free large blocks for every message: they are reused, not
    // faulted in afresh each time.
    platform::KeepFreedHeapForReuse();
    CHarrowmereApp application;
    CSingleInstanceGuard guard(kSingleInstanceMutexName);
    g_application = &application;
    g_guard = &guard;
    return wxEntry(argc, argv);
}
