// The last page of the save and export wizards, as far as all of them share it: a worker thread
// walks the ticked folders of the source page in tree order and has the parser library list each
// one; the library sends one UM_PST_ITEM per message to this page, whose handler (on the GUI
// thread, while the worker waits inside the library) does the page's own work for the item. Each
// folder gets a row in the report with its counters; the status text counts items; the run ends
// with a message, and the sheet then offers Finish.
//
// The worker touches no window: what it needs of the source tree is taken on the GUI thread when
// the page is shown, and every change to the report goes through the page's window handle, sent
// to the GUI thread. The mail library, logging on to a target PST file that has a password, sends
// its question for the password to this window too (shared/PstPasswordRequest.h).
#pragma once

#include <wx/button.h>
#include <wx/stattext.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "app/browse/controls/ReportGrid.h"
#include "app/browse/wizards/SourceFolderSteps.h"
#include "app/browse/wizards/WizardPage.h"
#include "app/model/RunOutputBudget.h"
#include "app/model/StopControl.h"
#include "platform/DateTime.h"
#include "platform/TreeControl.h"

class CFilterSettings;
class CParserLibrary;
class CSCPropertySet;

// What the run takes from the wizard's first two pages.
struct RunSource {
    CParserLibrary* parser = nullptr;
    CFilterSettings* filter = nullptr;
    std::vector<SourceFolderStep> steps;
};

// What the handler reads from a listed row before the page's own work.
struct ListedItem {
    const CSCPropertySet* row = nullptr;  // valid during the handler only
    std::wstring messageClass;
    std::wstring subject;
    std::wstring senderName;
    std::wstring senderAddress;
    std::wstring from;        // name <address>, as the filter sees it
    platform::DateTime date;  // invalid when the row has none
};

class CRunStatusPage : public CWizardPage {
public:
    // The report's columns; the last is "Status". doneColumn names the column counted by
    // PROGRESS_DONE.
    CRunStatusPage(std::vector<CReportGrid::Column> columns, wxString doneColumn);
    ~CRunStatusPage() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;

    // Stores the value and hands it to the library's stop flag.
    void SetStopFlag(int value);
    int StopFlag() const { return m_stop.StopFlag(); }
    // The user confirmed a stop: the value becomes STOP_FLAG_STOP and the stop is marked, as one
    // step that the worker's hand-over before a listing can't come between.
    void StopByUser();
    // A confirmed stop: Cancel reads "Cancel" and is off, the close box refuses, and the walk
    // ends after the folder being listed.
    void MarkStopped();
    bool IsStopMarked() const { return m_stopMarker.load(); }
    bool IsDone() const { return m_done == 1; }

    CReportGrid* Report() const { return m_report; }
    wxStaticText* StatusText() const { return m_statusText; }
    int ItemTotal() const { return m_itemTotal; }
    int ProcessedCount() const { return m_processed; }
    platform::WindowHandle Handle() const { return m_window.Handle(); }

protected:
    // ---- What each page adds (GUI thread unless said otherwise).
    // Reads the target page's settings, when the run starts.
    virtual void TakeTargetSettings() {}
    // On the worker before the walk: false ends the run at once with the error text as its end
    // message.
    virtual bool PrepareRun(std::wstring& /*errorText*/) { return true; }
    // On the worker, first for every ticked node (store roots included), before StartFolder: the
    // page's slow target work that must not hold up the GUI thread. False skips the node (no row,
    // no listing); the page has ended the run or counted why.
    virtual bool BeforeFolder(const SourceFolderStep& /*step*/) { return true; }
    // A ticked folder starts: the page's target work, then the texts of the new row's source and
    // target cells (the counters are filled here, and "Status" reads "Running" unless the page
    // gave its text too). An empty result makes no row and skips the folder (the page has
    // reported why through FailFolder or its counters).
    virtual std::vector<wxString> StartFolder(const SourceFolderStep& step) = 0;
    // One listed message of the current folder.
    virtual void HandleItem(const ListedItem& item) = 0;
    // Progress codes of the page's own.
    virtual void HandlePageProgress(platform::WParam /*code*/) {}
    // On the worker after the walk, before the end is posted; an error text set here ends the run
    // as failed (unless it failed before).
    virtual void FinishRun(std::wstring& /*errorText*/) {}
    // The "Status" text of a folder row when the next folder starts or the run ends.
    virtual wxString FinishedRowStatus() const { return L"Completed"; }
    // The message shown at the end; by default "Process completed successfully" or, after a
    // confirmed stop, "Process stop by user".
    virtual std::wstring EndMessage(bool stopped) const;

    // ---- For the pages.
    CParserLibrary* Parser() const { return m_source.parser; }
    CFilterSettings* Filter() const { return m_source.filter; }
    const SourceFolderStep* CurrentStep() const { return m_currentStep; }
    // The filter's question for the item: true when it is to be left out.
    bool IsExcluded(const ListedItem& item) const;
    // The counters' step (what UM_PROGRESS_STEP does).
    void ProgressStep(platform::WParam code);
    // The current row's cell in the named column + 1 (nothing without a current row).
    void AddToCell(const wxString& column);
    // The cell in the named column of the row added at that position + 1 (nothing for -1).
    void AddToCellOfRow(int rowOrigin, const wxString& column);
    // The current row's position of origin; -1 without one.
    int CurrentRow() const { return m_currentRow; }
    // The counters of the status text, which is shown again.
    void SetCounts(int processed, int total);
    // The run's allowance of what it may read from the store (app/model/RunOutputBudget.h), made
    // when the run starts.
    CRunOutputBudget* Budget() { return m_budget ? &*m_budget : nullptr; }
    // Keeps why an item or an attachment failed; the end message names the first such reason.
    void NoteFailure(const std::wstring& text);
    // For the destructors of pages whose members the worker uses: stops a run that still goes on
    // and waits, serving the worker's sends, until the worker has ended.
    void EndRunNow();
    void SetCurrentStatus(const wxString& text);
    // Ends the run with an error (GUI thread): the listing stops, the walk ends after it, and the
    // text is the end message.
    void FailRun(const std::wstring& text);
    // Ends the current row and starts a new one for the same folder (GUI thread).
    void StartFolderAgain();

private:
    platform::LResult Procedure(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam);
    void Run();
    void ProcessFolder(const SourceFolderStep& step);
    void StartFolderOnGui(const SourceFolderStep& step);
    void OnPstItem(platform::WParam wparam, platform::LParam lparam);
    void OnWorkerDone();
    void EndRun(const std::wstring& message);
    void ShowStatus();
    int ColumnOf(const wxString& title) const;

    std::vector<CReportGrid::Column> m_columns;
    wxString m_doneColumn;
    std::atomic<bool> m_stopMarker{false};
    std::atomic<bool> m_workerEnded{false};
    std::mutex m_stopLock;  // orders the GUI thread's changes and the worker's hand-over
    CStopControl m_stop{STOP_FLAG_RUN};
    int m_done = 0;
    RunSource m_source;
    int m_currentRow = -1;  // the current row's position of origin in the report
    const SourceFolderStep* m_currentStep = nullptr;
    int m_itemTotal = 0;
    int m_processed = 0;
    wxStaticText* m_statusText = nullptr;
    CReportGrid* m_report = nullptr;
    wxButton* m_skipButton = nullptr;  // never shown
    std::wstring m_runFailure;
    std::optional<CRunOutputBudget> m_budget;
    std::wstring m_firstFailure;  // why the first failed item or attachment failed
    GuiWindowHandle m_window;
    std::thread m_worker;
};

// What the run takes from the sheet's source folder page (page 0) and filter page (page 1), on
// the GUI thread.
RunSource TakeRunSource(class CWizardSheet& sheet);
