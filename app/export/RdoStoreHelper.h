// The common writer over the mail objects: it holds the current target folder of an export,
// imports one re-created message into it (as a copy into a new post item, else through a
// temporary message file), walks or creates a folder path, knows the mail objects' major version
// and turns failed operations into texts.
#pragma once

#include <array>
#include <string>

#include "app/export/RdoDrivers.h"

class CRdoStoreHelper {
public:
    CRdoStoreHelper() = default;
    ~CRdoStoreHelper();
    CRdoStoreHelper(const CRdoStoreHelper&) = delete;
    CRdoStoreHelper& operator=(const CRdoStoreHelper&) = delete;

    // Imports the message into the target folder; false at once when either is empty.
    bool ImportItem(CRdoMailDriver& message, std::wstring& errorText, int unused);
    bool ImportItemAsPost(CRdoMailDriver& message, std::wstring& errorText);
    bool ImportItemFromFile(CRdoMailDriver& message, std::wstring& errorText);
    // Saves the message to a new temporary file: MSG Unicode, else MSG ANSI, else MIME; the path
    // and the save-as type that worked are handed back.
    bool SaveItemToTempFile(CRdoMailDriver& message, std::wstring& path, int& saveAsType);

    // Walks the folder path (names, each followed by the separator token) from the folder list,
    // creating missing levels with the class of the class path's entry for that level; the
    // target folder is the last folder reached, or empty.
    void OpenFolderPath(std::wstring folderPath, std::wstring classPath, const std::wstring& separator,
                        CRdoFoldersDriver& startFolders);
    bool FindChildFolderByIndex(const std::wstring& name, CRdoFoldersDriver& folders);
    CRdoFoldersDriver FindChildFolder(const std::wstring& name, CRdoFoldersDriver& folders);
    CRdoFoldersDriver AddChildFolder(const std::wstring& name, CRdoFoldersDriver& folders,
                                     const std::wstring& containerClass, std::wstring& errorText);
    // A non-empty driver becomes the target folder; an empty one releases it and the item list.
    void SetTargetFolder(CRdoFolderDriver& folder);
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

    // The text of the last failed folder creation of a path walk.
    const std::wstring& FolderError() const { return m_texts[0]; }

private:
    bool TakeItemList();

    std::array<std::wstring, 6> m_texts;  // the first: a failed folder creation's text
    CRdoFolderDriver m_targetFolder;
    CRdoItemsDriver m_items;
    int m_outlookMajorVersion = 0;
    bool m_createMissingFolders = true;
    std::wstring m_versionText;
};
