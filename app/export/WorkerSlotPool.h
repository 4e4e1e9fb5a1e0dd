// The writer slots of a live export: up to 30 writer threads run at once, each on a slot that the
// GUI thread takes, fills and starts. A slot is Free (clean), Taken (handed out, no writer yet),
// Busy (its writer runs) or Done (its writer ended; the fields still hold the last item until the
// slot is taken again). Only one thread at a time waits on the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/export/RdoDrivers.h"

class CRdoStoreHelper;

// One writer's hand-off record. The GUI thread fills it before the writer starts; the writer reads
// it afterwards (the thread start orders the two).
class CWorkerSlot {
public:
    enum class State { Free, Taken, Busy, Done };

    CWorkerSlot() = default;
    ~CWorkerSlot();
    CWorkerSlot(const CWorkerSlot&) = delete;
    CWorkerSlot& operator=(const CWorkerSlot&) = delete;

    CRdoMailDriver message;                   // the re-created message the writer imports
    CRdoStoreHelper* targetHelper = nullptr;  // receives the item; not owned
    std::wstring errorText;                   // the creation's and the import's failure texts
    bool imported = false;
    int reportRow = -1;  // the report row's position of origin; -1 without a row
    bool skip = false;   // filtered out: the writer only counts it

    State GetState() const;
    int Index() const { return m_index; }

private:
    friend class CWorkerSlotPool;
    // Joins an ended writer, then clears the flags and the row and lets go of the message of the
    // slot's previous use. The error text stays. Only for a slot that is not Busy.
    void Reset();

    int m_index = 0;
    // Changed only under the pool's lock; atomic so that GetState may be read from any thread.
    std::atomic<State> m_state = State::Free;
    std::thread m_writer;
};

// What a wait for all slots found: the waits can't fail, they only run out of time.
enum class WaitResult { AllFree, TimedOut };

class CWorkerSlotPool {
public:
    static constexpr int kMaxSlots = 30;

    // count 0 becomes 1, above 30 becomes 30; all 30 slots are made.
    explicit CWorkerSlotPool(int count);
    // Waits without limit until no writer runs, then joins and resets every slot.
    ~CWorkerSlotPool();
    CWorkerSlotPool(const CWorkerSlotPool&) = delete;
    CWorkerSlotPool& operator=(const CWorkerSlotPool&) = delete;

    // The lowest-numbered Free or Done slot of those in use, reset and marked Taken; null when none
    // became free within the time.
    CWorkerSlot* WaitAnyFree(int timeoutMs);
    // AllFree when no slot in use is Busy within the time (Done and Taken slots are then reset);
    // TimedOut otherwise. A Busy slot is never reset.
    WaitResult WaitAllFree(int timeoutMs);
    // Marks the Taken slot Busy and runs the writer on a thread of its own; the slot becomes Done
    // when the writer returns. False when the thread can't be started: the slot is Free again.
    bool StartWriter(CWorkerSlot* slot, std::function<void(CWorkerSlot&)> writer);

    int SlotCount() const { return m_count; }
    CWorkerSlot& Slot(int index) { return *m_slots[static_cast<std::size_t>(index)]; }

private:
    void MarkDone(CWorkerSlot& slot);

    int m_count;
    std::vector<std::unique_ptr<CWorkerSlot>> m_slots;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
};

// The one lock under which the writers count: Wait takes it (without a time limit), Release frees
// it.
class CSingleEventWait {
public:
    void Wait() { m_lock.lock(); }
    void Release() { m_lock.unlock(); }

private:
    std::mutex m_lock;
};
