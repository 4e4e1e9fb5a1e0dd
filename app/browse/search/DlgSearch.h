// The "Search" dialog: a check-box copy of the selected store's folders, the criteria on the
// "General" and "Advanced" tabs, Search/Stop/Clear, and the result list with its two save
// buttons. A search runs on a worker thread that walks a snapshot of the ticked folders (taken
// on the GUI thread) and has the parser library list each; every listed message is sent to the
// dialog's window handle and tested on the GUI thread, while the worker waits inside the
// library. The stop value is the dialog's run state:
//   STOP_FLAG_STOP  idle (and, after a confirmed stop, stopping until the worker has ended);
//   STOP_FLAG_RUN   a search runs;
//   STOP_FLAG_PAUSE the stop question is open.
// Only the GUI thread touches the dialog's windows; the worker waits while paused by sleeping.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "app/browse/controls/RowPacer.h"
#include "app/browse/wizards/SourceFolderSteps.h"
#include "app/model/StopControl.h"
#include "platform/TreeControl.h"

class CDlgSearchAddvanced;
class CDlgSearchGen;
class CBrowseHost;
class CParserLibrary;
class CSCPropertySet;
class CSCSearchItemList;
class CSearchFilterBar;
class CSearchCriteria;
class CSearchItemTest;
class CSearchTab;
class CSourceFolderTree;
class wxActivityIndicator;
class wxButton;
class wxCheckBox;
class wxStaticText;

class CDlgSearch : public wxDialog {
public:
    // Control ids.
    static constexpr int kSelectSubFoldersId = 1095, kTreeId = 1070, kSearchId = 233, kStopId = 235,
                         kClearId = 234, kAnimationId = 237, kFolderLabelId = 236, kCountLabelId = 1108,
                         kSaveItemId = 238, kSaveAttachmentId = 239;

    // The frame (not owned) gives the binder and previews hits; null for none.
    CDlgSearch(wxWindow* parent, CBrowseHost* frame);
    ~CDlgSearch() override;

    // ---- Commands (GUI thread).
    void OnSearch();
    void OnStop();
    void OnClear();
    // The " Save Item" entry chosen (32904-32911; any other saves as Msg Unicode).
    void OnSaveItems(int command);
    void OnSaveAttachments();
    void OnSelectSubFolders();
    // Enter: idle starts a search, running asks the stop question.
    void OnOK();
    // Escape and Close: idle ends the dialog, running asks the stop question.
    void OnCancel();

    // Stores the value and hands it to the library.
    void SetStopValue(int value);
    int GetStopValue() const { return m_stop.StopFlag(); }
    bool IsIdle() const { return GetStopValue() == STOP_FLAG_STOP && !m_worker.joinable(); }

    // "Found Items "<<S>>" of "<<T>>" Total Items" with the counts.
    std::wstring FormatFoundText(int found) const;

    CSourceFolderTree* Tree() const { return m_tree; }
    CSearchTab* Tabs() const { return m_tabs; }
    CDlgSearchGen* General() const;
    CDlgSearchAddvanced* Advanced() const;
    CSCSearchItemList* ResultList() const { return m_list; }
    CSearchFilterBar* FilterBar() const { return m_filterBar; }
    wxStaticText* FolderLabel() const { return m_folderLabel; }
    wxStaticText* CountLabel() const { return m_countLabel; }
    int TotalCount() const { return m_totalCount; }
    int FoundCount() const { return m_foundCount; }
    // Full records read by the current (or last) search's tests.
    int RecordsRead() const;
    platform::WindowHandle Handle() const { return m_window.Handle(); }

private:
    void BuildControls();
    void OnFillTree();
    void UpdateRunControls();
    void EnableResultActions(bool on);
    void DisableAllControls();
    void ShowSaveMenu();
    // The hits the result list shows: those the filter bar hides are not counted.
    int ShownHits() const;
    // "Search Result = "<<S>>"" with the hits shown, the count label's text after a search.
    std::wstring FormatResultText() const;

    // ---- The run (DlgSearchRun.cpp).
    platform::LResult Procedure(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam);
    bool StartRun();
    void RunSearch();                                 // worker
    void SearchFolder(const SourceFolderStep& step);  // worker
    void StartFolder(const SourceFolderStep& step);
    void OnPstItem(platform::WParam wparam, platform::LParam lparam);
    bool TestItem(const CSCPropertySet& row);
    void OnWorkerDone();
    void WaitForWorker();

    CBrowseHost* m_frame;
    platform::TreeItemHandle m_currentTreeFolder = platform::TreeItemHandle::Null;
    CRowPacer m_pacer;
    std::unique_ptr<CSearchCriteria> m_criteria;
    std::unique_ptr<CSearchItemTest> m_test;
    int m_totalCount = 0;
    int m_foundCount = 0;
    bool m_selectSubFolders = true;
    CStopControl m_stop{STOP_FLAG_STOP};
    std::mutex m_stopLock;      // orders the GUI thread's changes and the worker's hand-over
    bool m_asking = false;      // the stop question is open
    bool m_endWaiting = false;  // the worker ended while the question was open
    CParserLibrary* m_binder = nullptr;
    std::wstring m_currentFolderPath;
    std::vector<SourceFolderStep> m_steps;  // the run's snapshot of the tree
    std::atomic<bool> m_workerEnded{false};
    std::thread m_worker;
    GuiWindowHandle m_window;

    CSearchTab* m_tabs = nullptr;
    CSourceFolderTree* m_tree = nullptr;
    CSCSearchItemList* m_list = nullptr;
    CSearchFilterBar* m_filterBar = nullptr;
    wxCheckBox* m_selectSubFoldersBox = nullptr;
    wxStaticText* m_folderLabel = nullptr;
    wxStaticText* m_countLabel = nullptr;
    wxActivityIndicator* m_animation = nullptr;
    wxButton* m_searchButton = nullptr;
    wxButton* m_stopButton = nullptr;
    wxButton* m_clearButton = nullptr;
    wxButton* m_saveItemButton = nullptr;
    wxButton* m_saveAttachmentButton = nullptr;
};
