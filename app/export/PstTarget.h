// The export target of the export-to-PST wizard: a PST file opened, or created, through a session
// of the mail objects, with its root folder. The status page creates the source folder paths in
// it and imports the re-created messages; the folder walking and the import are the base's.
#pragma once

#include <cstdint>
#include <string>

#include "app/export/RdoStoreHelper.h"
#include "app/model/FolderPath.h"
#include "platform/Window.h"

// The token that ends each level of the export code's folder paths and class paths (the folder
// path token, as a terminated text).
inline constexpr const wchar_t* kFolderPathSeparator = FolderPathSeparator.data();

class CPstTarget : public CRdoStoreHelper {
public:
    CPstTarget() = default;
    // Logs off, then lets go of the drivers.
    ~CPstTarget();

    // Logs off any file open before, then opens the PST at the path or creates it (Unicode unless
    // the mail objects report a major version below 11, or the flag is off; with the display name
    // and password, which an existing file is not given). True when its root folder is known;
    // false with the last failure's text.
    bool OpenOrCreatePst(const std::wstring& path, const std::wstring& displayName, std::wstring& errorText,
                         platform::WindowHandle parentWindow, bool unicode, const std::wstring& password);
    // Makes the folder of the path (names, each ended by kFolderPathSeparator; the class path in
    // the same form) the target folder, creating missing levels; the display name plus one token
    // is the root folder. False for an empty path or without a root folder (the target folder
    // then stays as it was), and with the reason when the walk did not reach every level (no
    // target folder then).
    bool OpenFolderPath(const std::wstring& folderPath, const std::wstring& classPath,
                        std::wstring& errorText);
    // Imports the message into the target folder; false for an empty message.
    bool ImportItem(CRdoMailDriver& message, std::wstring& errorText, int unused);
    // Lets go of the root folder and the store and logs the session off (which completes the
    // file); a failed log-off leaves its text and still lets go of the session.
    void Logoff(std::wstring& errorText);
    // Finds the store (the session's default store when none is known yet), takes its name as the
    // display name, and its root folder; each step's failure leaves its text.
    void AddStoreToSession(std::wstring& errorText);
    // The number before the first "." of the version text (at most 50 characters); 0 without one.
    int GetVersionMajor() const;
    // The PST file's size in bytes (the store writes in place, so the file always has its full
    // size); 0 when it can't be told.
    // The store's display name: the name given for a new file, else the store's own once open.
    const std::wstring& StoreDisplayName() const { return m_displayName; }
    std::uint64_t CurrentFileSize();

private:
    std::wstring m_versionText;
    CRdoSessionDriver m_session;
    CRdoStoreDriver m_store;
    CRdoFolderDriver m_rootFolder;
    bool m_addToProfile = false;  // stays false: every session of this target logs on to the file itself
    std::wstring m_pstPath;
    std::wstring m_displayName;
    std::wstring m_password;
};
