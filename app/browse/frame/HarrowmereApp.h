// The application object: it holds the mail-store binder for the program's whole life, brings
// the program up (single instance, settings, the main window, the deferred start-up work) and
// writes the settings back at the end. Boxes that come before the window system is up (a
// mail-store library that failed to load) are kept and shown once it is.
#pragma once

#include <memory>
#include <string>

class CMailStoreLibrary;
class CMainFrame;
class CSingleInstanceGuard;

class CHarrowmereApp {
public:
    // Loads the mail-store library from the folder (the program's folder when empty).
    explicit CHarrowmereApp(const std::wstring& libraryFolder = {}, std::wstring settingsFile = {});
    ~CHarrowmereApp();
    CHarrowmereApp(const CHarrowmereApp&) = delete;
    CHarrowmereApp& operator=(const CHarrowmereApp&) = delete;

    // The window system is up: shows the kept boxes, checks the single instance, reads the
    // settings, creates and shows the main window and posts the start-up work. False when the
    // program is to end.
    bool InitInstance(const CSingleInstanceGuard& guard);
    // Writes "ApplicationLook" back.
    int ExitInstance();

    CMailStoreLibrary& MailStore() { return *m_mailStore; }
    CMainFrame* MainFrame() const { return m_frame; }
    int ApplicationLook() const { return m_applicationLook; }
    int CurrentTheme() const { return m_currentTheme; }

private:
    std::wstring m_libraryFolder;
    std::wstring m_settingsFile;
    std::unique_ptr<CMailStoreLibrary> m_mailStore;
    int m_applicationLook;
    int m_currentTheme;
    CMainFrame* m_frame = nullptr;  // owned by the window system
};

// The load-failure texts reported before the window system is up are kept; from then on each is
// shown at once. Called by InitInstance; tests call it to reset.
void SetWindowSystemReady(bool ready);
