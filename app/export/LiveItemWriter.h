// The writer of one item of a live export, on its slot's thread: it imports the slot's message
// into the slot's target folder (unless the item was filtered out), then counts the item under the
// run's shared lock and reports the outcome. Writers touch no window: the sink hands the outcome
// to the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "app/export/WorkerSlotPool.h"

enum class LiveItemOutcome { Filtered, Imported, Failed };

// The counters the writers of a run share, and their lock.
struct LiveRunCounters {
    CSingleEventWait lock;
    int itemTotal = 0;
    int processed = 0;
};

// Called under the run's lock, once per item: the outcome, the slot's report row, the counters
// after the item and the slot's failure text (empty unless Failed). It must not block on the GUI
// thread (post, don't send).
using LiveWriteSink = std::function<void(LiveItemOutcome outcome, int reportRow, int processed, int itemTotal,
                                         const std::wstring& errorText)>;

// The writer's body; the pool marks the slot Done when it returns.
void ExportLiveItemThreadProc(CWorkerSlot& slot, LiveRunCounters& counters, const LiveWriteSink& sink);
