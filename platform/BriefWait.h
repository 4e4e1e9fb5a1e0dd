// Waiting a few microseconds for another thread without going to sleep. Handing work between
// two threads through a sleep and a wake-up costs tens of microseconds each way; when the answer
// is expected soon (a window's thread answering a sent message, a worker's next send), watching
// for it a while first costs less, and on a busy machine a sleeping thread waits long for its
// turn again. The caller goes on to a real wait when this gives up.
#pragma once

#include <sched.h>

#include <chrono>

namespace platform {

// Tells the processor that this is a busy wait, so that it spends less power and leaves more of
// the core to a sibling thread.
inline void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// After this long a watch also lets other ready threads run now and then: on a busy machine
// the thread being waited for may be waiting for this very processor.
inline constexpr std::chrono::microseconds kWatchAloneTime(20);

// The processor this thread runs on (-1 when unknown). Where the thread waited for last ran is a
// guess at where it runs now: a wrong one only makes a watch yield sooner or later.
inline int CurrentProcessor() { return sched_getcpu(); }
inline bool IsCurrentProcessor(int processor) { return processor >= 0 && processor == CurrentProcessor(); }

// Checks the condition until it holds (true) or the time is over (false). When the thread waited
// for shares this processor (as the scheduler often places two threads that hand work to each
// other on a busy machine), it runs only when this thread lets it, so the watch yields at once.
template <typename Condition>
bool WaitBriefly(Condition condition, std::chrono::microseconds time, bool sharedProcessor = false) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + time;
    for (unsigned round = 1;; ++round) {
        if (condition()) return true;
        if (sharedProcessor) sched_yield();
        // The clock is read now and then only: reading it costs more than a check.
        if (round % 64 == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return condition();
            if (now - start >= kWatchAloneTime) sched_yield();
        }
        PauseBriefly();
    }
}

}  // namespace platform
