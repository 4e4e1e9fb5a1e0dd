/*
 * The constructor runs before the window system is up: it only registers the load-failure reporter
 * and creates the mail-store binder. InitInstance then releases the held texts, ends the program
 * when the guard reports another instance, and otherwise goes from settings to window. The window
 * gets a raw pointer to the binder, so this object must outlive it.
 */
#include "app/browse/frame/HarrowmereApp.h"

#include <vector>

#include "app/browse/controls/AppSettings.h"
#include "app/browse/controls/GuiThread.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/controls/ProductNames.h"
#include "app/browse/controls/VisualThemes.h"
#include "app/browse/frame/MainFrame.h"
#include "app/model/MailStoreLibrary.h"
#include "shared/SingleInstanceGuard.h"

namespace {

bool g_windowSystemReady = false;

std::vector<std::wstring>& KeptBoxes() {
    static std::vector<std::wstring> boxes;
    return boxes;
}

void ReportLoadFailureBox(const std::wstring& text) {
    if (!g_windowSystemReady) {
        KeptBoxes().push_back(text);
        return;
    }
    ShowMessageBox(text, BoxKind::Error);
}

}  // namespace

void SetWindowSystemReady(bool ready) {
    g_windowSystemReady = ready;
    if (!ready) return;
    std::vector<std::wstring> boxes;
    // Swapped out first, so the kept list is already empty while the boxes are up and no text is
    // shown twice.
    boxes.swap(KeptBoxes());
    for (const std::wstring& text : boxes) ShowMessageBox(text, BoxKind::Error);
}

CHarrowmereApp::CHarrowmereApp(const std::wstring& libraryFolder, std::wstring settingsFile)
    : m_libraryFolder(libraryFolder), m_settingsFile(std::move(settingsFile)) {
    // Registered before the binder is created, so that a load failure reported from its
    // constructor already has somewhere to go.
    SetLoadFailureReporter(&ReportLoadFailureBox);
    m_mailStore = libraryFolder.empty() ? std::make_unique<CMailStoreLibrary>()
                                        : std::make_unique<CMailStoreLibrary>(libraryFolder);
    m_applicationLook = kDefaultApplicationLook;
    m_currentTheme = kStartThemeValue;
}

CHarrowmereApp::~CHarrowmereApp() {
    m_mailStore->ClosePSTSession();
    m_mailStore.reset();
}

bool CHarrowmereApp::InitInstance(const CSingleInstanceGuard& guard) {
    GuiThread();
    SetWindowSystemReady(true);
    if (guard.IsAlreadyRunning()) {
        ShowMessageBox(L"Another instance running.", BoxKind::Error);
        return false;
    }
    if (m_settingsFile.empty()) m_settingsFile = SettingsFilePath();
    m_applicationLook = ReadApplicationLook(m_settingsFile);
    m_frame = new CMainFrame(m_mailStore.get(), m_libraryFolder);
    m_frame->Show();
    m_frame->StartOnceShown();
    return true;
}

// The window kit skips OnExit when OnInit returned false, so InitInstance has already filled in
// the settings path here.
int CHarrowmereApp::ExitInstance() {
    WriteApplicationLook(m_settingsFile, m_applicationLook);
    return 0;
}
