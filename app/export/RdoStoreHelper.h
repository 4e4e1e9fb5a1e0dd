// The common writer over the mail objects: it holds the current target folder of an export,
// imports one re-created message into it (as a copy into a new post item, else through a
// temporary message file), walks or creates a folder path, knows the mail objects' major version
// and turns failed operations into texts.
//
// One helper is shared by the writer threads of a live export: imports run at the same time, each
// on a copy of the target folder taken under the helper's lock and with an item list of its own;
// the folder walk and the change of target folder take the same lock.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "app/export/RdoDrivers.h"

class CRdoStoreHelper {
public:
    CRdoStoreHelper() = default;
    ~CRdoStoreHelper();
    CRdoStoreHelper(const CRdoStoreHelper&) = delete;
    CRdoStoreHelper& operator=(const CRdoStoreHelper&) = delete;

    // Imports the message into the target folder (as a copy into a new post item, else through a
    // temporary file); false at once when either is empty. Safe to call from several threads at
    // once. When both ways fail, the error text is the first way's; a success leaves it as it was.
    bool ImportItem(CRdoMailDriver& message, std::wstring& errorText, int unused);
    // The two ways of ImportItem on their own, into the current target folder. A post whose save
    // fails is a failed import.
    bool ImportItemAsPost(CRdoMailDriver& message, std::wstring& errorText);
    bool ImportItemFromFile(CRdoMailDriver& message, std::wstring& errorText);
    // Saves the message to a new temporary file: MSG Unicode, else MSG ANSI, else MIME; the path
    // and the save-as type that worked are handed back.
    bool SaveItemToTempFile(CRdoMailDriver& message, std::wstring& path, int& saveAsType);

    // Walks the folder path (names, each followed by the separator token) from the folder list,
    // creating missing levels with the class of the class path's entry for that level. True only
    // when every level was reached: the target folder is then the path's last folder. Otherwise
    // the target folder is empty (nothing is ever filed into an ancestor) and FolderError() says
    // why.
    bool OpenFolderPath(std::wstring folderPath, std::wstring classPath, const std::wstring& separator,
                        CRdoFoldersDriver& startFolders);
    // True when the list holds a folder of the name (a blank name is looked up as "SCUnknown").
    bool FindChildFolderByIndex(const std::wstring& name, CRdoFoldersDriver& folders);
    // The named folder of the list becomes the target folder; its sub-folder list, empty when
    // there is no such folder (a blank name stands for "Unknown").
    CRdoFoldersDriver FindChildFolder(const std::wstring& name, CRdoFoldersDriver& folders);
    // Creates the named folder with the class in the list and lets go of the list; the new folder
    // becomes the target folder. Its sub-folder list, or empty with the failure's text.
    CRdoFoldersDriver AddChildFolder(const std::wstring& name, CRdoFoldersDriver& folders,
                                     const std::wstring& containerClass, std::wstring& errorText);
    // A non-empty driver becomes the target folder; an empty one releases it.
    void SetTargetFolder(CRdoFolderDriver& folder);
    // Only while no import and no walk runs.
    CRdoFolderDriver& TargetFolder() { return m_targetFolder; }

    // The major version of the mail objects (the number before the first "."; 0 without one).
    int GetOutlookMajorVersion(std::wstring& versionText);
    // The class of a folder made for items of the class.
    static std::wstring GetContainerClass(const std::wstring& itemClass);

    // The text of a failed creation of an object.
    static std::wstring GetCreateDispatchError(const std::wstring& creationError);
    static std::wstring FormatDispatchException(const platform::DispatchException& error);
    static void ReleaseDriver(platform::DispatchDriver& driver);
    static void DeleteTempFile(const std::wstring& path);
    static std::wstring NewGuidText();
    static int CountOccurrences(const std::wstring& text, const std::wstring& part);

    // Folder names are looked up trimmed at both ends and without regard to case.
    static std::wstring NormalizeFolderName(const std::wstring& name);

    // Why the last path walk did not reach every level; empty after one that did.
    const std::wstring& FolderError() const { return m_texts[0]; }

private:
    // The target folder as it is now (a new reference), taken under the lock.
    CRdoFolderDriver CopyTargetFolder();
    bool ImportAsPostInto(CRdoFolderDriver& folder, CRdoMailDriver& message, std::wstring& errorText);
    bool ImportFromFileInto(CRdoFolderDriver& folder, CRdoMailDriver& message, std::wstring& errorText);
    // One level of a walk: the folder list below the named folder, found or created; empty with
    // the reason in m_texts[0] when the level can't be reached. The caller holds the lock.
    CRdoFoldersDriver EnterLevel(const std::wstring& name, const std::wstring& itemClass,
                                 CRdoFoldersDriver& current);
    CRdoFoldersDriver FindChildFolderLocked(const std::wstring& name, CRdoFoldersDriver& folders);
    CRdoFoldersDriver AddChildFolderLocked(const std::wstring& name, CRdoFoldersDriver& folders,
                                           const std::wstring& containerClass, std::wstring& errorText);

    std::mutex m_lock;                    // guards the target folder and the folder error
    std::array<std::wstring, 6> m_texts;  // the first: why the last path walk failed
    CRdoFolderDriver m_targetFolder;
    int m_outlookMajorVersion = 0;
    bool m_createMissingFolders = true;
    std::wstring m_versionText;
};

// Runs one operation of the mail objects in its own guard: a failed operation's text goes to the
// error text when there is one (else it is dropped); any other exception is swallowed. True when
// the operation went through.
template <typename Step>
bool Guard(std::wstring* errorText, Step&& step) {
    try {
        step();
        return true;
    } catch (const platform::DispatchException& error) {
        if (errorText != nullptr) *errorText = CRdoStoreHelper::FormatDispatchException(error);
    } catch (...) {
    }
    return false;
}

template <typename Step>
bool Guard(std::wstring& errorText, Step&& step) {
    return Guard(&errorText, std::forward<Step>(step));
}
