// Waiting a few microseconds for another thread without going to sleep. Handing work between
// two threads through a sleep and a wake-up costs tens of microseconds each way; when the answer
// is expected within a few microseconds (a window's thread answering a sent message, a worker's
// next send), watching for it a short while first costs less. The caller goes on to a real wait
// when this gives up.
#pragma once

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

// Checks the condition until it holds (true) or the time is over (false).
template <typename Condition>
bool WaitBriefly(Condition condition, std::chrono::microseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (unsigned round = 1;; ++round) {
        if (condition()) return true;
        // The clock is read now and then only: reading it costs more than a check.
        if (round % 64 == 0 && std::chrono::steady_clock::now() >= end) return condition();
        PauseBriefly();
    }
}

}  // namespace platform
