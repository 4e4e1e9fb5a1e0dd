// The binder of the mail-store library: loads it by file name from the program's folder and
// calls its five exports by name, each looked up at its call. A library or export that is
// missing gives a fixed answer; a failed load is reported once through the load-failure
// reporter (the main window shows it in a message box) and its text answers later calls.
#pragma once

#include <string>

#include "app/model/LibraryModule.h"
#include "platform/Dispatch.h"

class CMessageInfo;

class CMailStoreLibrary {
public:
    // Loads the library from the program's folder (the folder given, for tests).
    CMailStoreLibrary();
    explicit CMailStoreLibrary(std::wstring folder);
    ~CMailStoreLibrary();
    CMailStoreLibrary(const CMailStoreLibrary&) = delete;
    CMailStoreLibrary& operator=(const CMailStoreLibrary&) = delete;

    void LoadModule();
    bool IsLoaded() const { return m_module != nullptr; }
    // Opens the session on the temporary store (the temporary folder's "Harrowmere.Pst").
    bool OpenPSTSession(std::wstring* errorText);
    std::wstring GetPSTError();
    bool CreateMailInPST(platform::DispatchDriver* driver, CMessageInfo* record, std::wstring* errorText,
                         int unused);
    bool SaveRDOMailInMHTFormate(platform::DispatchDriver* driver, const std::wstring& path);
    void ClosePSTSession();

    // The load-failure text for the library file name: the system's text, or the fixed text.
    static std::wstring LoadFailureText(const std::wstring& systemText);

private:
    void* Export(const char* name) const;

    void* m_module = nullptr;  // the loaded library; null while not loaded
    std::wstring m_errorText;  // the load-failure text after a failed load
    std::wstring m_folder;
};
