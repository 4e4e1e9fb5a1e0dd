// What the "List Item Save" and "List Attachment Save" dialogs share: the target folder with its
// folder browser, the folder hierarchy choices, the rows selected in the source list (the item
// list, or the search results in search mode) collected when the dialog opens, and one run at a
// time on a worker thread of the dialog, with its progress, the stop question and the end.
//
// The worker gets copies of everything it needs, taken on the GUI thread when "Start" is
// pressed (the rows' ids, subjects and folder paths, the folders and choices), and reaches the
// dialog only by posting to it; every counter and text changes on the GUI thread. The dialog
// does not end while its worker runs: Cancel then asks whether to stop, and once a stop is
// confirmed Cancel is ignored until the worker has ended.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/browse/controls/RowPacer.h"
#include "app/model/ItemRowIds.h"
#include "app/model/RunOutputBudget.h"
#include "app/model/StopControl.h"
#include "platform/DateTime.h"

class CBrowseHost;
class CParserLibrary;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxGrid;
class wxSizer;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

// One selected row of the source list as read when a run starts.
struct ListSaveRow {
    bool present = false;     // the row was still in the list
    ItemRowIds ids;           // hidden columns 6 to 9
    std::wstring subject;     // column 4
    std::wstring folderPath;  // column 11 (search results) as sub-folder levels (FolderSubPath)
};

class CListSaveDialog : public wxDialog {
public:
    // The source list's columns read for a row.
    static constexpr int kSubjectColumn = 4, kNodeIdColumn = 6, kDataBlockIdColumn = 7,
                         kSubnodeBlockIdColumn = 8, kRecoveredColumn = 9, kFolderPathColumn = 11;
    ~CListSaveDialog() override;

    // Takes the binder and the selected rows, then shows the dialog modally.
    int ShowModal() override;
    // Written by the opener of the search results before ShowModal: the rows come from that list.
    void SetSearchSource(wxGrid* searchList);

    // STOP_FLAG_STOP while no run goes on, STOP_FLAG_RUN while one does, STOP_FLAG_PAUSE while
    // the stop question is open.
    int StopFlag() const { return m_stop.StopFlag(); }
    bool IsRunning() const { return m_worker.joinable(); }
    const std::vector<int>& SelectedRows() const { return m_selectedRows; }

    wxTextCtrl* TargetEdit() const { return m_targetEdit; }
    wxCheckBox* ByFolderName() const { return m_byFolderName; }
    wxCheckBox* ByMessageDate() const { return m_byMessageDate; }
    wxChoice* DateFormats() const { return m_dateFormats; }
    wxTextCtrl* DateSample() const { return m_dateSample; }
    wxGauge* ProgressBar() const { return m_progress; }
    wxStaticText* StatusText() const { return m_status; }

    // How worker threads are started; tests put in one that throws std::system_error to stand
    // for a thread the system refuses. An empty function brings std::thread back.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    static void SetThreadStarter(ThreadStarter starter);

protected:
    // The frame (not owned) gives the binder, the item list and the selected folder path.
    CListSaveDialog(CBrowseHost* frame, const wxString& title);

    // ---- Layout pieces for the dialogs' constructors, then FinishLayout.
    wxSizer* MakeTargetGroup();
    // "Create Folder Hierarchy": "By Folder Name", "By Message Date", the formats and the sample.
    wxStaticBoxSizer* MakeHierarchyGroup();
    // The progress bar and the status text.
    void AddProgressArea(wxBoxSizer* column);
    // "Start" and "Cancel"; lays the dialog out.
    void FinishLayout(wxBoxSizer* column);

    // ---- The dialogs' own parts.
    // At the dialog's start, after the shared controls were filled.
    virtual void InitOwnControls() {}
    // On the GUI thread when "Start" is pressed, the target folder set: takes the dialog's own
    // choices and may refuse the run (having said why); the texts of a new run are set.
    virtual bool PrepareRun() = 0;
    // On the worker: saves one row below the folder (the working folder with the row's folder
    // path in search mode, already made) and gives the number of failures.
    virtual int SaveRow(const ListSaveRow& row, const std::wstring& folder) = 0;
    // The end's text for failures, e.g. "3 items could not be saved." (at least one).
    virtual std::wstring FailureText(int failed) const = 0;
    virtual void EnableOwnControls(bool on) = 0;
    // On the GUI thread when the worker has ended: what was shown in paced steps is brought up
    // to date.
    virtual void OnRunEnded() {}

    // On the worker: has the function run on the GUI thread.
    void PostToDialog(std::function<void()> task) { CallAfter(std::move(task)); }
    // On the worker: the run's allowance of what it may read from the store
    // (app/model/RunOutputBudget.h), made when the run starts.
    CRunOutputBudget* Budget() { return m_budget ? &*m_budget : nullptr; }
    // On the worker: keeps why a row or an attachment failed; the end names the first reason.
    void NoteFailure(const std::wstring& text);

    CBrowseHost* m_frame;
    bool m_searchMode = false;
    wxGrid* m_sourceList = nullptr;
    CParserLibrary* m_binder = nullptr;
    platform::DateTime m_openingTime;
    // Taken when a run starts, read by the worker.
    bool m_folderByName = true;
    bool m_folderByDate = false;
    std::wstring m_dateFormat;

private:
    void OnInitDialog();
    void OnStart(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnByMessageDate(wxCommandEvent& event);
    void OnDateFormatChange(wxCommandEvent& event);
    void OnProgressStep(int handled, int failed);
    void ShowProgress();
    void OnWorkerDone();
    void EnableControls(bool on);
    void TakeFields();
    void ShowFields();
    std::wstring MakeWorkingFolder();
    std::vector<ListSaveRow> ReadRows() const;
    bool StartWorker();
    // The worker: each row in order until a stop, then the end.
    void SaveRows();
    // The row's folder: the working folder, below it the row's own folder path in search mode;
    // empty when a level can't be made.
    std::wstring RowFolder(const ListSaveRow& row) const;

    CStopControl m_stop{STOP_FLAG_STOP};
    std::vector<int> m_selectedRows;  // row indexes of the source list, ascending
    std::vector<ListSaveRow> m_rows;  // the selected rows as the run started
    int m_rowTotal = 0;
    int m_handled = 0;
    CRowPacer m_pacer;
    int m_failed = 0;
    std::wstring m_targetFolder;
    std::wstring m_workingFolder;  // empty when it could not be made
    std::optional<CRunOutputBudget> m_budget;
    std::wstring m_firstFailure;  // why the first failed row or attachment failed (GUI thread)
    std::thread m_worker;

    wxTextCtrl* m_targetEdit = nullptr;
    wxButton* m_browse = nullptr;
    wxCheckBox* m_byFolderName = nullptr;
    wxCheckBox* m_byMessageDate = nullptr;
    wxChoice* m_dateFormats = nullptr;
    wxTextCtrl* m_dateSample = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_status = nullptr;
    wxButton* m_start = nullptr;
};
