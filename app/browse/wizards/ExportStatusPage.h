// The export-to-PST wizard's last page: the worker opens (or creates) the PST, each ticked
// folder's path is made in it, and every listed message that passes the filter is re-created and
// imported into that folder. With a size limit, a file that reaches it is followed by a new one
// (name1.pst, name2.pst, ... beside the first) and the folder being listed goes on there.
#pragma once

#include <cstdint>
#include <string>

#include "app/browse/wizards/RunStatusPage.h"
#include "app/export/PstTarget.h"

class CMailStoreLibrary;

class CExportStatusPage : public CRunStatusPage {
public:
    explicit CExportStatusPage(CMailStoreLibrary* mailStore);

    // After an item: with the split on and the file at or past the limit, the export goes on in
    // the next file; false when that file can't be opened (the run then ends with the error).
    bool SplitIfFull();
    const std::wstring& CurrentPstPath() const { return m_currentPstPath; }
    int FailedCount() const { return m_failed; }
    CPstTarget& Target() { return m_target; }
    // Tests: a size limit that replaces the page's own when the split is on (0: none), so that a
    // split can be seen with a small store.
    static void SetSplitLimitForTests(std::int64_t bytes);

protected:
    void TakeTargetSettings() override;
    bool PrepareRun(std::wstring& errorText) override;
    std::vector<wxString> StartFolder(const SourceFolderStep& step) override;
    void HandleItem(const ListedItem& item) override;
    void HandlePageProgress(platform::WParam code) override;
    void FinishRun(std::wstring& errorText) override;
    wxString FinishedRowStatus() const override;
    std::wstring EndMessage(bool stopped) const override;

private:
    bool ExportItem(const ListedItem& item);

    CMailStoreLibrary* m_mailStore;
    bool m_unicode = true;
    std::wstring m_currentPstPath;
    CPstTarget m_target;
    bool m_skip = false;  // the current folder was left after a failed split
    int m_split = 0;
    std::int64_t m_sizeLimit = 0;
    std::wstring m_password;
    std::wstring m_pstFolder;
    std::wstring m_pstFileName;
    std::wstring m_storeName;
    std::int64_t m_lastSize = 0;
    int m_failed = 0;  // items that could not be exported, in the whole run
};

// The first free name of the files that follow a full PST: the file name's stem with 1, 2, ...
// and ".pst", in the PST's folder; the full path.
std::wstring NextSplitFilePath(const std::wstring& folder, const std::wstring& fileName);
