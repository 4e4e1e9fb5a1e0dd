// The live export wizard's last page: the worker walks the ticked folders and, before each one,
// waits until every writer of the folder before has ended and makes the folder's path under the
// target root the target folder (network calls stay off the GUI thread). For each listed item
// the GUI thread applies the filter, re-creates the message and hands it to a writer thread of
// its own (at most 30 at once), which imports it and reports the outcome. Writers touch no
// window: each outcome is queued and posted to this page, whose GUI handler counts it in the
// row the item came from and in the status text.
//
// A folder whose path can't be made keeps "Failed: <text>" as its status, and its items count as
// failed without a writer. A row becomes "Completed" only once all its writers have ended, and
// the run ends only after the last outcome was counted.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/browse/controls/GuiThread.h"
#include "app/browse/wizards/RunStatusPage.h"
#include "app/export/LiveItemWriter.h"
#include "app/export/WorkerSlotPool.h"

class CExchangeTarget;
class CMailStoreLibrary;

class CExportInLiveExchangeStatusPage : public CRunStatusPage {
public:
    // The writers one run has at most.
    static constexpr int kWriterSlots = 30;

    explicit CExportInLiveExchangeStatusPage(CMailStoreLibrary* mailStore);
    // Ends a run that still goes on and waits for its writers.
    ~CExportInLiveExchangeStatusPage() override;

    bool OnInitDialog() override;
    // Stops a run that still goes on and waits until the worker and every writer have ended
    // (the sheet's destructor calls it while the target page, whose target they use, is there).
    void EndRunAndWriters();

    // Items counted as failed in the whole run.
    int FailedCount() const { return m_failedItems; }
    // The first failure text of the row added at the position; empty when it had none.
    std::wstring FirstFailureText(int rowOrigin) const;

protected:
    void TakeTargetSettings() override;
    bool PrepareRun(std::wstring& errorText) override;
    bool BeforeFolder(const SourceFolderStep& step) override;
    std::vector<wxString> StartFolder(const SourceFolderStep& step) override;
    void HandleItem(const ListedItem& item) override;
    void FinishRun(std::wstring& errorText) override;
    wxString FinishedRowStatus() const override;
    std::wstring EndMessage(bool stopped) const override;

private:
    struct Outcome {
        LiveItemOutcome outcome;
        int rowOrigin;
        std::wstring errorText;
    };
    struct FailedFolder {
        std::wstring path;
        std::wstring text;
    };

    platform::LResult Procedure(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam);
    // GUI thread: a free slot, serving the GUI's events between 200 ms waits; null after a
    // confirmed stop.
    CWorkerSlot* WaitForFreeSlot();
    // Worker: returns once no writer runs.
    void WaitAllSlots();
    // Writer thread, under the run's lock: queues the outcome and posts it to the page.
    void QueueOutcome(LiveItemOutcome outcome, int rowOrigin, const std::wstring& errorText);
    // GUI thread: counts the queued outcomes.
    void CountQueuedOutcomes();
    void CountOutcome(const Outcome& outcome);

    CMailStoreLibrary* m_mailStore;
    CExchangeTarget* m_target = nullptr;  // the target page's; not owned
    LiveRunCounters m_counters;
    LiveWriteSink m_sink;
    std::unique_ptr<CWorkerSlotPool> m_pool;
    std::mutex m_outcomesLock;
    std::deque<Outcome> m_outcomes;  // posted by the writers, not counted yet
    GuiWindowHandle m_liveWindow;    // where the writers' and the worker's messages go
    platform::WindowHandle m_handle = platform::WindowHandle::Null;
    // The folder path's result, from the worker's open to the GUI thread's row.
    bool m_pendingOpened = true;
    std::wstring m_pendingError;
    // The current folder's (GUI thread).
    bool m_folderFailed = false;
    std::wstring m_folderError;
    int m_failedItems = 0;
    std::vector<FailedFolder> m_failedFolders;
    std::map<int, std::wstring> m_firstFailures;  // by row of origin
    std::vector<std::wstring> m_rowPaths;         // by row of origin
};
