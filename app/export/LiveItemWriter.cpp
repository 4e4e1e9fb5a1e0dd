// The writer of one item of a live export: the import into the slot's target folder, then the
// count and the report of the outcome under the run's lock.
#include "app/export/LiveItemWriter.h"

#include "app/export/RdoStoreHelper.h"

namespace {

const wchar_t kNotRecreatedText[] = L"The message could not be re-created.";

// Holds the run's lock for one scope, so that a sink that throws still frees it.
class CountersLock {
public:
    explicit CountersLock(CSingleEventWait& lock) : m_lock(lock) { m_lock.Wait(); }
    ~CountersLock() { m_lock.Release(); }
    CountersLock(const CountersLock&) = delete;
    CountersLock& operator=(const CountersLock&) = delete;

private:
    CSingleEventWait& m_lock;
};

// Imports the slot's message; false with a text in the slot when there is nothing to import or
// the import failed. The creation's text, if any, stays ahead of the import's.
bool ImportSlotItem(CWorkerSlot& slot) {
    if (slot.targetHelper == nullptr || slot.message.IsEmpty()) {
        if (slot.errorText.empty()) slot.errorText = kNotRecreatedText;
        return false;
    }
    try {
        return slot.targetHelper->ImportItem(slot.message, slot.errorText, 0);
    } catch (...) {
        // The helper turns failed operations into texts; anything else (no memory, say) fails
        // the item rather than the writer.
        return false;
    }
}

}  // namespace

void ExportLiveItemThreadProc(CWorkerSlot& slot, LiveRunCounters& counters, const LiveWriteSink& sink) {
    LiveItemOutcome outcome = LiveItemOutcome::Filtered;
    if (!slot.skip) {
        slot.imported = ImportSlotItem(slot);
        outcome = slot.imported ? LiveItemOutcome::Imported : LiveItemOutcome::Failed;
    }
    CountersLock lock(counters.lock);
    ++counters.itemTotal;
    ++counters.processed;
    if (sink) {
        static const std::wstring kNoText;
        sink(outcome, slot.reportRow, counters.processed, counters.itemTotal,
             outcome == LiveItemOutcome::Failed ? slot.errorText : kNoText);
    }
}
