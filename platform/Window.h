// Window handles with sent and posted messages. A window is a procedure that receives
// (message, wparam, lparam) and returns a result, bound to the message thread that owns it.
// Sending runs the procedure on the window's own thread and waits for its result (a direct call
// when the sender is already on that thread); posting queues it. A null or destroyed handle is
// a silent no-op that returns 0, as callers of the library hand in windows that may be gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WindowTask.h"

namespace platform {

using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// First message number free for private use, as WM_USER.
inline constexpr MessageId kFirstUserMessage = 0x0400;

enum class WindowHandle : std::uint64_t { Null = 0 };

// A thread that owns windows and runs the work sent or posted to them.
class MessageThread {
public:
    virtual ~MessageThread() = default;
    // True when called on the owning thread.
    virtual bool IsCurrent() const = 0;
    // Queues a task for the owning thread; false when the thread no longer takes work.
    virtual bool Post(WindowTask task) = 0;
};

// A queue owned by the thread that constructed it, which pumps it itself.
class MessageQueue : public MessageThread {
public:
    MessageQueue();
    ~MessageQueue() override;
    bool IsCurrent() const override;
    bool Post(WindowTask task) override;

    // Runs one queued task, waiting up to the given time for one; false when none came.
    bool PumpOne(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Runs tasks until the predicate is true (checked after each task and at each wake-up).
    void PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(10));
    // Stops taking work; queued tasks are dropped.
    void Close();

private:
    std::thread::id m_owner;
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<WindowTask> m_tasks;
    bool m_closed = false;
};

// A thread of its own that runs its queue until the object is destroyed.
class WorkerMessageThread : public MessageThread {
public:
    WorkerMessageThread();
    ~WorkerMessageThread() override;
    bool IsCurrent() const override;
    bool Post(WindowTask task) override;

private:
    void Run();
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<WindowTask> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

using WindowProcedure = std::function<LResult(MessageId, WParam, LParam)>;

// Registers a window bound to the given thread. The thread must outlive the window's use.
WindowHandle CreateWindowHandle(std::shared_ptr<MessageThread> thread, WindowProcedure procedure);
// After this the handle is dead: sends and posts to it do nothing and return 0.
void DestroyWindowHandle(WindowHandle window);
bool IsWindowHandle(WindowHandle window);

LResult SendWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);
bool PostWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

}  // namespace platform
