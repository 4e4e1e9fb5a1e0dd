// The binder of the store-parser library: the main program's only way into it. It loads the
// library by file name from the program's folder and looks every export up by name at each call;
// a missing library or export gives a fixed empty answer, so callers never check for either. A
// failed load is reported once through the load-failure reporter (MailStoreLibrary.h) and its
// text is what GetPSTErrorMessage answers afterwards.
//
// On top of the exports it sends keep-alive notices to the progress window while attachments are
// saved, and saves attachments that are embedded messages as message files through the
// mail-store binder, also as the fallback when the library writes nothing for an attachment.
//
// No lock: one caller at a time per run (the GUI thread or one worker), except that
// SetPSTStopProcessFlag may come from the GUI thread while a worker is inside a library call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/TreeControl.h"
#include "platform/Window.h"

class CMailStoreLibrary;
class CMessageInfo;
class CSCAttachment;

class CParserLibrary {
public:
    // Loads the library from the program's folder (the folder given, for tests).
    CParserLibrary();
    explicit CParserLibrary(std::wstring folder);
    // Closes every store, then unloads the library.
    ~CParserLibrary();
    CParserLibrary(const CParserLibrary&) = delete;
    CParserLibrary& operator=(const CParserLibrary&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // The folder the library is loaded from: the program's folder (the folder given, for tests).
    const std::wstring& Folder() const { return m_folder; }
    // The path of the store last opened or selected through this binder (empty before).
    const std::wstring& CurrentStorePath() const { return m_currentStorePath; }
    // The mail-store binder that embedded messages are written through; with none, no message
    // file is written (the path is still worked out and returned).
    void SetMailStoreLibrary(CMailStoreLibrary* mailStore) { m_mailStore = mailStore; }

    // The load-failure text for the library: the system's text, or the fixed text when it has
    // none, followed by the request to verify the installation.
    static std::wstring LoadFailureText(const std::wstring& systemText);

    // ---- The library's exports; each answers as noted when the library or export is missing.
    void CloseAllPSTFile();                            // nothing happens
    bool ClosePSTFile(const std::wstring& storePath);  // false
    // Also remembered as the current store's path, also when the library is missing.
    void SelectedPSTFile(const std::wstring& storePath);  // nothing happens
    bool OpenPSTFile(const std::wstring& storePath, const std::wstring& tempBaseFolder,
                     bool advancedMode);                   // false
    bool LoadPSTSnapIn(const std::wstring& snapshotPath);  // false
    void SavePSTSnapIn(const std::wstring& storePath, const std::wstring& snapshotPath);
    // Remembers the progress window for SendKeepAlive even when the library is missing.
    void SetPSTParentGUI(platform::WindowHandle itemWindow, platform::WindowHandle progressWindow);
    // STOP_FLAG_RUN, STOP_FLAG_STOP or STOP_FLAG_PAUSE (shared/ParserProtocol.h).
    void SetPSTStopProcessFlag(int value);
    void FillAllPstFolderInTree(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                platform::WindowHandle statusText, platform::WindowHandle progressBar);
    void GetAllPSTItemFromFolder(platform::TreeItemHandle folderItem);
    // Fills the record of a listed row; the record stays as it was when the export is missing.
    void GetPSTMessageInformation(std::uint64_t subnodeBlockId, std::uint64_t dataBlockId,
                                  std::uint32_t nodeId, CMessageInfo* record, int deepLookupFirst);
    void MapPSTNamedProperty(CMessageInfo* record);
    void RelesePSTData(CMessageInfo* record);
    // The save-as type of a save-format code, and its extension; -1 with the extension untouched.
    int GetPSTItemTypeFlag(int saveFormat, std::wstring* extension);
    std::wstring GetPSTTempFolderPath();  // empty text
    std::wstring GetPSTTempFolderName();  // empty text
    // The library's last error text; the load-failure text when the library is not loaded.
    std::wstring GetPSTErrorMessage();
    // Gives the saved file the attachment's times; a null attachment is not handed on.
    void SetPSTAttachmentDataTime(CSCAttachment* attachment);
    std::wstring SavePSTAttachmentForPriview(const std::wstring& folder, CSCAttachment* attachment);
    // Saves every attachment of the message into the folder (the store's work folder when
    // empty); embedded messages are saved as message files. The number of files written.
    int SaveAllPSTAttachments(CMessageInfo* record, const std::wstring& folder);
    // Saves one attachment and returns the written file's path (empty when none was written);
    // an embedded message is saved as a message file when the library writes nothing.
    std::wstring SavePSTAttachment(const std::wstring& folder, CSCAttachment* attachment);

    // ---- The binder's own operations.
    // Sends (synchronously) a keep-alive notice to the progress window, when one was given.
    void SendKeepAlive();
    // Most attached messages read below one attachment of a message, at every level together.
    static constexpr int kMaxEmbeddedPerAttachment = 1024;

    // Saves an embedded-message attachment as a message file and records its path in the
    // attachment (emptied when no file came of it). Attached messages inside it are saved first,
    // at most mail::kMaxEmbeddingDepth levels and kMaxEmbeddedPerAttachment messages deep below it.
    void SaveEmbeddedAttachment(const std::wstring& folder, CSCAttachment* attachment);
    // Writes the inner message as a message file named after the attachment under a unique name
    // in the folder (the store's work folder when empty), never over another file; returns the
    // path, whether or not a file was written (empty when others took every name tried).
    // Failures of the save are discarded.
    std::wstring SaveEmbeddedMessage(const std::wstring& folder, CMessageInfo* inner,
                                     CSCAttachment* attachment);

private:
    void LoadModule();
    void* Export(const char* name) const;
    template <typename Function>
    Function Bound(const char* name) const {
        return reinterpret_cast<Function>(Export(name));
    }

    void* m_module = nullptr;  // the loaded library; null after a failed load
    std::wstring m_errorText;  // the load-failure text after a failed load
    // The progress window last given to SetPSTParentGUI; kept when that window goes away.
    platform::WindowHandle m_progressWindow = platform::WindowHandle::Null;
    std::wstring m_folder;                     // the folder the library is loaded from
    CMailStoreLibrary* m_mailStore = nullptr;  // writes embedded messages; not owned
    std::wstring m_currentStorePath;           // the store last opened or selected
    int m_embeddingDepth = 0;                  // attached messages being saved, one inside the other
    int m_embeddedRead = 0;                    // attached messages read below the outermost one
};
