// The search dialog's run: the worker's walk over the snapshot of ticked folders, the listing of
// each folder by the parser library, the test of every listed message on the GUI thread (the
// library's send of the row waits meanwhile), the hits added to the result list in paced steps,
// the counts and the run's end.
#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/stattext.h>

#include <chrono>
#include <system_error>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/search/DlgSearch.h"
#include "app/browse/search/SearchItemList.h"
#include "app/browse/wizards/SourceFolderTree.h"
#include "app/model/ItemFilter.h"
#include "app/model/ItemRow.h"
#include "app/model/ParserLibrary.h"
#include "app/model/SearchItemTest.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"

namespace {

// Posted by the worker: a ticked folder starts (lparam: its step, alive for the run). Posts and
// the library's sends reach the GUI thread in order, so the folder is current for its items.
constexpr platform::MessageId UM_SEARCH_FOLDER = platform::kFirstUserMessage + 20;

}  // namespace

platform::LResult CDlgSearch::Procedure(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam) {
    if (message == UM_PST_ITEM) {
        OnPstItem(wparam, lparam);
    } else if (message == UM_SEARCH_FOLDER) {
        StartFolder(*reinterpret_cast<const SourceFolderStep*>(lparam));
    } else if (message == UM_WORKER_DONE) {
        // An open stop question gets its answer first; the end follows it.
        if (m_asking)
            m_endWaiting = true;
        else
            OnWorkerDone();
    }
    return 0;
}

bool CDlgSearch::StartRun() {
    m_steps.clear();
    if (m_tree->GetRootItem().IsOk()) CollectSteps(*m_tree, m_tree->GetRootItem(), m_steps);
    m_test = std::make_unique<CSearchItemTest>(*m_criteria, m_binder);
    m_totalCount = 0;
    m_foundCount = 0;
    m_currentFolderPath.clear();
    m_currentTreeFolder = platform::TreeItemHandle::Null;
    m_folderLabel->SetLabel(wxString());
    m_countLabel->SetLabel(FormatFoundText(0));
    m_animation->Show();
    m_animation->Start();
    Layout();
    SetStopValue(STOP_FLAG_RUN);
    UpdateRunControls();
    m_workerEnded.store(false);
    try {
        m_worker = std::thread([this] { RunSearch(); });
    } catch (const std::system_error&) {
        OnWorkerDone();
        return false;
    }
    return true;
}

void CDlgSearch::RunSearch() {
    for (const SourceFolderStep& step : m_steps) {
        if (m_stop.WaitWhilePaused() == STOP_FLAG_STOP) break;
        if (step.ticked) SearchFolder(step);
    }
    m_workerEnded.store(true);
    platform::PostWindowMessage(Handle(), UM_WORKER_DONE, 0, 0);
}

void CDlgSearch::SearchFolder(const SourceFolderStep& step) {
    // The copy of the store's top node (the root) and the store nodes below it are never listed.
    if (!step.isFolder || step.depth < 2) return;
    platform::PostWindowMessage(Handle(), UM_SEARCH_FOLDER, 0, reinterpret_cast<platform::LParam>(&step));
    if (m_binder == nullptr) return;
    {
        // The library's flag gets the run's value before each listing; a confirmed stop is never
        // undone here, and the listing is not started after it.
        std::lock_guard<std::mutex> hold(m_stopLock);
        if (m_stop.StopFlag() == STOP_FLAG_STOP) return;
        m_stop.SetStopFlag(m_stop.StopFlag());
    }
    m_binder->SetPSTParentGUI(Handle(), Handle());
    m_binder->GetAllPSTItemFromFolder(step.linked);
}

void CDlgSearch::StartFolder(const SourceFolderStep& step) {
    m_currentFolderPath = step.folderPath;
    m_currentTreeFolder = step.linked;
    m_folderLabel->SetLabel(step.DisplayPath());
}

void CDlgSearch::OnPstItem(platform::WParam wparam, platform::LParam lparam) {
    if (wparam == PST_ITEM_NOTICE_A || wparam == PST_ITEM_NOTICE_B || wparam == PST_ITEM_KEEP_ALIVE ||
        lparam == 0 || !m_test)
        return;
    const auto& row = *reinterpret_cast<const CSCPropertySet*>(lparam);
    ++m_totalCount;
    if (TestItem(row)) {
        ++m_foundCount;
        m_list->AddHit(MakeItemRow(row), m_currentFolderPath, m_currentTreeFolder);
    }
    // The hits and the counts are shown in paced steps; the run's end shows the last of them.
    if (m_pacer.Due()) {
        m_list->ShowPendingRows();
        m_countLabel->SetLabel(FormatFoundText(ShownHits()));
    }
    // The worker waits inside the library's send: a hit selected meanwhile is read now.
    m_list->ServePendingPreview();
}

bool CDlgSearch::TestItem(const CSCPropertySet& row) {
    // While the stop question is open the library's flag says pause, and its reads would wait for
    // the answer on this very thread: the test's reads run with the flag at run, and the pause is
    // handed back after them. The worker is waiting for this handler meanwhile.
    const bool paused = GetStopValue() == STOP_FLAG_PAUSE;
    if (paused && m_binder != nullptr) m_binder->SetPSTStopProcessFlag(STOP_FLAG_RUN);
    const bool hit = m_test->Matches(row);
    if (paused && m_binder != nullptr) SetStopValue(GetStopValue());
    return hit;
}

void CDlgSearch::OnWorkerDone() {
    if (m_worker.joinable()) m_worker.join();
    m_list->ShowPendingRows();
    m_list->Refresh();
    m_list->ServePendingPreview();
    m_folderLabel->SetLabel(wxString());
    m_animation->Stop();
    m_animation->Hide();
    m_countLabel->SetLabel(FormatResultText());
    Layout();
    m_totalCount = 0;
    m_foundCount = 0;
    const std::wstring message = GetStopValue() == STOP_FLAG_STOP ? L"Search process stop by user"
                                                                  : L"Search process completed successfully";
    SetStopValue(STOP_FLAG_STOP);
    EnableCloseButton(true);
    UpdateRunControls();
    ShowMessageBox(message, BoxKind::Information, {}, this);
}

void CDlgSearch::WaitForWorker() {
    if (!m_worker.joinable()) return;
    // The dialog does not close while a search runs; should it go anyway, the run is stopped and
    // the library's sends to it are served until the worker has ended.
    SetStopValue(STOP_FLAG_STOP);
    m_asking = true;  // no end message any more
    while (wxTheApp != nullptr && !m_workerEnded.load()) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_worker.join();
}
