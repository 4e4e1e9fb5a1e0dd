// The writer slots of a live export: which slot is handed out next (the lowest-numbered one whose
// writer does not run), the waits for a free slot and for all of them, and the writer threads'
// start and end. A slot whose writer may still run is never reset, so its message stays alive
// while the writer uses it.
#include "app/export/WorkerSlotPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/export/RdoStoreHelper.h"

namespace {

std::chrono::milliseconds WaitTime(int timeoutMs) {
    return std::chrono::milliseconds(std::max(timeoutMs, 0));
}

}  // namespace

CWorkerSlot::~CWorkerSlot() {
    if (m_writer.joinable()) m_writer.join();
}

CWorkerSlot::State CWorkerSlot::GetState() const { return m_state.load(); }

void CWorkerSlot::Reset() {
    // The writer has returned (the slot is Done) or never started: the join only waits for the
    // thread's last steps.
    if (m_writer.joinable()) m_writer.join();
    imported = false;
    skip = false;
    reportRow = -1;
    CRdoStoreHelper::ReleaseDriver(message);
}

CWorkerSlotPool::CWorkerSlotPool(int count) : m_count(std::clamp(count, 1, kMaxSlots)) {
    m_slots.reserve(kMaxSlots);
    for (int index = 0; index < kMaxSlots; ++index) {
        m_slots.push_back(std::make_unique<CWorkerSlot>());
        m_slots.back()->m_index = index;
    }
}

CWorkerSlotPool::~CWorkerSlotPool() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] {
        return std::none_of(m_slots.begin(), m_slots.end(),
                            [](const auto& slot) { return slot->m_state == CWorkerSlot::State::Busy; });
    });
    for (auto& slot : m_slots) {
        slot->Reset();
        slot->m_state = CWorkerSlot::State::Free;
    }
}

CWorkerSlot* CWorkerSlotPool::WaitAnyFree(int timeoutMs) {
    std::unique_lock lock(m_lock);
    CWorkerSlot* found = nullptr;
    // A Taken slot that was never started counts as free: its taker gave it up.
    const auto firstNotBusy = [&] {
        for (int index = 0; index < m_count && found == nullptr; ++index) {
            if (m_slots[static_cast<std::size_t>(index)]->m_state != CWorkerSlot::State::Busy)
                found = m_slots[static_cast<std::size_t>(index)].get();
        }
        return found != nullptr;
    };
    if (!m_changed.wait_for(lock, WaitTime(timeoutMs), firstNotBusy)) return nullptr;
    found->Reset();
    found->m_state = CWorkerSlot::State::Taken;
    return found;
}

WaitResult CWorkerSlotPool::WaitAllFree(int timeoutMs) {
    std::unique_lock lock(m_lock);
    const auto inUse = m_slots.begin() + m_count;
    const bool noneBusy = m_changed.wait_for(lock, WaitTime(timeoutMs), [&] {
        return std::none_of(m_slots.begin(), inUse,
                            [](const auto& slot) { return slot->m_state == CWorkerSlot::State::Busy; });
    });
    if (!noneBusy) return WaitResult::TimedOut;
    for (auto slot = m_slots.begin(); slot != inUse; ++slot) {
        if ((*slot)->m_state == CWorkerSlot::State::Free) continue;
        (*slot)->Reset();
        (*slot)->m_state = CWorkerSlot::State::Free;
    }
    return WaitResult::AllFree;
}

bool CWorkerSlotPool::StartWriter(CWorkerSlot* slot, std::function<void(CWorkerSlot&)> writer) {
    if (slot == nullptr) return false;
    // The lock is held until the thread is stored in the slot, so the writer can't be marked Done
    // (and joined by a waiter) before then.
    std::lock_guard guard(m_lock);
    if (slot->m_state != CWorkerSlot::State::Taken) return false;
    slot->m_state = CWorkerSlot::State::Busy;
    try {
        slot->m_writer = std::thread([this, slot, writer = std::move(writer)] {
            try {
                if (writer) writer(*slot);
            } catch (...) {
                // An exception leaving a thread would end the program; the slot is freed all the
                // same.
            }
            MarkDone(*slot);
        });
    } catch (const std::system_error&) {
        slot->Reset();
        slot->m_state = CWorkerSlot::State::Free;
        m_changed.notify_all();
        return false;
    }
    return true;
}

void CWorkerSlotPool::MarkDone(CWorkerSlot& slot) {
    // Notified under the lock: once it is released, this thread touches nothing of the pool.
    std::lock_guard guard(m_lock);
    slot.m_state = CWorkerSlot::State::Done;
    m_changed.notify_all();
}
