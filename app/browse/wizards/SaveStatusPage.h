// The save-items wizard's last page: every listed message of the ticked folders that passes the
// filter is re-created and saved as a file of the chosen format, below a sub-folder per source
// folder and per message date when asked. Messages that can't be saved are counted and named in
// the end message.
#pragma once

#include <string>

#include "app/browse/wizards/RunStatusPage.h"

class CMailStoreLibrary;

class CSaveStatusPage : public CRunStatusPage {
public:
    explicit CSaveStatusPage(CMailStoreLibrary* mailStore);

    int FailedCount() const { return m_failed; }
    const std::wstring& LastFilePath() const { return m_lastFilePath; }

protected:
    void TakeTargetSettings() override;
    bool PrepareRun(std::wstring& errorText) override;
    std::vector<wxString> StartFolder(const SourceFolderStep& step) override;
    void HandleItem(const ListedItem& item) override;
    void HandlePageProgress(platform::WParam code) override;
    std::wstring EndMessage(bool stopped) const override;

private:
    bool SaveItem(const ListedItem& item);

    CMailStoreLibrary* m_mailStore;
    std::wstring m_lastFilePath;
    int m_saveAsType = 0;
    std::wstring m_currentTargetFolder;  // empty while the folder's target could not be made
    std::wstring m_extension;
    std::wstring m_rootTargetFolder;
    int m_saveFormat = 0;
    int m_byMessageDate = 0;
    std::wstring m_dateFormat;
    int m_byFolderName = 0;
    int m_failed = 0;
};

// The end message of a save run that counted failures: the common text when nothing failed, else
// the run's end with the number of items that could not be saved.
std::wstring SaveRunEndMessage(bool stopped, int failed, const wchar_t* what);
