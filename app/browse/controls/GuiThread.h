// The GUI thread as a message thread of the window registry: windows bound to it run their
// procedures there. Work from other threads goes into the thread's own queue, and one wake-up
// event on the toolkit's event loop (any loop that runs, a modal dialog's too) runs what is
// queued, in the order it came. A send from a worker waits for its answer; a post only queues.
// After Close nothing more is queued, and requests still queued are dropped, so a waiting sender
// is answered 0 rather than left waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Window.h"

class GuiMessageThread : public platform::MessageThread {
public:
    // The thread that calls this is the GUI thread.
    GuiMessageThread();
    ~GuiMessageThread() override;
    bool IsCurrent() const override;
    bool Post(platform::WindowTask task) override;
    // Drops the queued requests and takes no more; on the GUI thread, while the toolkit is up.
    void Close();

private:
    class ResumeTimer;
    using Clock = std::chrono::steady_clock;

    // What one wake-up does, on the GUI thread: runs the queued requests, and those that follow
    // closely (a worker's next send), for a short while before the event loop gets its turn.
    void RunQueued();
    void Resume();
    // Takes the next request, waiting a moment for one when the queue is empty; false when none
    // came, the turn's time is over, other events wait (after the first request of a wake-up) or
    // the thread is closed.
    bool TakeNext(platform::WindowTask& task, bool first);
    void WaitForWork(Clock::time_point deadline);
    // Queues a wake-up event unless one is queued already (these two with the lock held).
    void WakeLocked();
    void ResumeLaterLocked();

    std::thread::id m_owner;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<platform::WindowTask> m_tasks;
    std::atomic<std::size_t> m_queued{0};  // m_tasks.size(), watched without the lock
    // A wake-up is between two requests and takes the next: set without the lock, as it only
    // spares a wake-up event, and cleared with it held.
    std::atomic<bool> m_taking{false};
    // The processor of the thread that queued the last request, watched for when the queue is empty.
    std::atomic<int> m_senderProcessor{-1};
    bool m_wakeQueued = false;     // a wake-up event is queued and has not started
    bool m_resumeWaiting = false;  // the rest waits for the resume timer
    bool m_closed = false;
    // When the running turn ends; wake-ups chained without the loop's turn in between share it.
    Clock::time_point m_turnEnd;
    std::unique_ptr<ResumeTimer> m_resume;  // made and used on the GUI thread
};

// The program's one GUI thread; made on first use, which must be on the GUI thread.
std::shared_ptr<GuiMessageThread> GuiThread();

// A window handle bound to a procedure that runs on the GUI thread; the handle dies with it.
class GuiWindowHandle {
public:
    GuiWindowHandle() = default;
    explicit GuiWindowHandle(platform::WindowProcedure procedure);
    ~GuiWindowHandle();
    GuiWindowHandle(const GuiWindowHandle&) = delete;
    GuiWindowHandle& operator=(const GuiWindowHandle&) = delete;

    void Bind(platform::WindowProcedure procedure);
    void Destroy();
    platform::WindowHandle Handle() const { return m_handle; }

private:
    platform::WindowHandle m_handle = platform::WindowHandle::Null;
};
