// The target of the live export wizard: one session of the mail objects logged on to a mail
// profile, a live or hosted mailbox or an Office 365 mailbox; the store the export mode names
// (mailbox, public folders or archive); the root folder under which the exported folder paths
// are made; and the target helper whose current folder the writer threads import into.
//
// Used by one thread at a time, except the target helper, which the writers share: the status
// page waits for every writer before it opens the next folder path.
#pragma once

#include <list>
#include <string>

#include "app/export/RdoStoreHelper.h"
#include "platform/Window.h"

// The export modes, the same numbers as the live export wizard's; 0 (the session's default store)
// only for callers that set it.
enum ExportMode : int {
    EXPORT_LIVE_MAILBOX = 1,
    EXPORT_LIVE_PUBLIC_FOLDER = 2,
    EXPORT_LIVE_ARCHIVE = 3,
    EXPORT_O365_MAILBOX = 4,
    EXPORT_O365_PUBLIC_FOLDER = 5,
    EXPORT_O365_ARCHIVE = 6,
};

class CExchangeTarget : public CRdoStoreHelper {
public:
    CExchangeTarget() = default;
    // Logs off, then lets go of every driver.
    ~CExchangeTarget();

    // Each log-on returns true when a target root was found; false with the last failure's text,
    // or with an empty text (for empty inputs, which make no session).
    // The profile's saved password is used unless `password` gives one, which is kept in memory
    // only.
    bool LogonProfile(const std::wstring& profileName, std::wstring& errorText, platform::WindowHandle window,
                      const std::wstring& password = {});
    bool LogonExchangeMailbox(const std::wstring& serverName, const std::wstring& mailboxName,
                              std::wstring& errorText, platform::WindowHandle window);
    // The hosted mailbox at the exchange server the page names.
    bool LogonHostedMailbox(const std::wstring& exchangeName, const std::wstring& emailAddress,
                            const std::wstring& password, std::wstring& errorText,
                            platform::WindowHandle window);
    // Office 365 by cloud sign-in (the password may be empty); opens the store of the mode. The
    // two steps of it: a new session set for the sign-in, then the log-on, which waits while the
    // user enters the device code and so may run on a worker thread (the session is not changed
    // by it), while another thread reads the prompt and may cancel.
    bool LogonOffice365(const std::wstring& userName, const std::wstring& password, std::wstring& errorText,
                        platform::WindowHandle window);
    bool StartOffice365Session(std::wstring& errorText, platform::WindowHandle window);
    bool LogonOffice365Session(const std::wstring& userName, const std::wstring& password,
                               std::wstring& errorText, platform::WindowHandle window);
    // "code\naddress\nseconds" while the sign-in waits for the user; else empty.
    std::wstring SignInPrompt();
    void CancelSignIn();
    void Logoff();

    void ApplySessionOptions(platform::WindowHandle window);
    void ReadMailboxName();

    bool OpenTargetStore(platform::WindowHandle window, std::wstring& errorText);
    bool OpenDefaultStore(platform::WindowHandle window, std::wstring& errorText);
    bool OpenMailboxStore(platform::WindowHandle window, std::wstring& errorText);
    bool OpenPublicFolderStore(platform::WindowHandle window, std::wstring& errorText);
    bool OpenArchiveStore(platform::WindowHandle window, std::wstring& errorText);
    bool SelectStores(platform::WindowHandle window, std::wstring& errorText);
    void FindTargetRoot(std::wstring& errorText);

    // Makes the folder of the path (names, each ended by the folder path token; the class path in
    // the same form) below the target root the target helper's folder, creating missing levels.
    // False with the text when the walk did not reach every level: the target helper then has no
    // folder, so nothing is filed into an ancestor.
    bool OpenTargetFolderPath(const std::wstring& folderPath, const std::wstring& classPath,
                              std::wstring& errorText);

    // The mail profiles (appended to the list) and the default one; false only when no session
    // can be made.
    bool GetProfileNames(std::list<std::wstring>& names, std::wstring& defaultName, std::wstring& errorText);

    // A CA file the session trusts besides the system's (for on-premises servers); empty for none.
    // Taken by the next log-on.
    void SetCaFile(const std::wstring& path) { m_caFile = path; }
    void SetCloudSettings(const CloudSignInSettings& settings) { m_cloud = settings; }
    void SetExportMode(int mode) { m_exportMode = mode; }
    int GetExportMode() const { return m_exportMode; }
    const std::wstring& MailboxName() const { return m_mailboxName; }
    CRdoStoreHelper& TargetHelper() { return m_targetHelper; }
    bool HasTargetRoot() const { return !m_targetRoot.IsEmpty(); }

private:
    // Log-off, then a new session with the parent window; false with the creation's text.
    bool StartSession(std::wstring& errorText, platform::WindowHandle window, bool setWindow = true);

    CRdoStoreHelper m_targetHelper;
    CRdoSessionDriver m_session;
    int m_exportMode = EXPORT_LIVE_MAILBOX;
    CRdoStoreDriver m_mailboxStore;
    CRdoStoreDriver m_defaultStore;
    CRdoStoreDriver m_publicFolderStore;
    CRdoStoreDriver m_archiveStore;
    CRdoFolderDriver m_targetRoot;
    std::wstring m_mailboxName;
    std::wstring m_caFile;
    CloudSignInSettings m_cloud;
};
