#include "app/browse/controls/GuiThread.h"

#include <wx/app.h>
#include <wx/timer.h>

#include "platform/BriefWait.h"

namespace {

// How long one wake-up may run queued work before the event loop gets its turn (painting, input,
// timers, the toolkit's idle work).
constexpr std::chrono::milliseconds kRunTime(10);
// When a wake-up has used up its time, the work left goes on this much later, after the loop's
// turn.
constexpr int kResumeAfterMs = 1;
// With the queue empty, how long a wake-up watches for the next request (a worker's next send
// follows its answer closely, or a while later when the worker was taken off its processor on a
// busy machine), and then how long it waits for one asleep.
constexpr std::chrono::microseconds kWatchTime(500);
constexpr std::chrono::microseconds kLingerTime(1000);

}  // namespace

// Goes on with the queued work once the event loop has had its turn. A wake-up event can't do
// that: the toolkit runs the events queued while it runs its queued events, so the loop would
// get no turn while a worker keeps sending.
class GuiMessageThread::ResumeTimer : public wxTimer {
public:
    explicit ResumeTimer(GuiMessageThread& thread) : m_thread(thread) {}
    void Notify() override { m_thread.Resume(); }

private:
    GuiMessageThread& m_thread;
};

GuiMessageThread::GuiMessageThread() : m_owner(std::this_thread::get_id()) {}

GuiMessageThread::~GuiMessageThread() = default;

bool GuiMessageThread::IsCurrent() const { return std::this_thread::get_id() == m_owner; }

bool GuiMessageThread::Post(platform::WindowTask task) {
    {
        std::lock_guard guard(m_lock);
        if (m_closed || wxTheApp == nullptr) return false;
        m_senderProcessor.store(platform::CurrentProcessor(), std::memory_order_relaxed);
        m_tasks.push_back(std::move(task));
        m_queued.store(m_tasks.size());
        // A wake-up that is taking requests runs this one too.
        if (!m_taking) WakeLocked();
    }
    m_arrived.notify_one();
    return true;
}

void GuiMessageThread::WakeLocked() {
    if (m_wakeQueued) return;
    m_wakeQueued = true;
    wxTheApp->CallAfter([this] { RunQueued(); });
}

void GuiMessageThread::Close() {
    std::deque<platform::WindowTask> dropped;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        dropped.swap(m_tasks);
        m_queued.store(0);
    }
    m_arrived.notify_all();
    m_resume.reset();
    // Destroying the dropped requests, outside the lock, answers their senders.
}

void GuiMessageThread::RunQueued() {
    {
        std::lock_guard guard(m_lock);
        m_wakeQueued = false;
        // After a turn that used up its time the resume timer goes on, once the loop had its turn.
        if (m_resumeWaiting || m_closed) return;
        if (m_tasks.empty()) {
            m_turnEnd = Clock::time_point();
            return;
        }
        if (m_turnEnd == Clock::time_point()) m_turnEnd = Clock::now() + kRunTime;
    }
    platform::WindowTask task;
    for (bool first = true; TakeNext(task, first); first = false) {
        task();
        task.Reset();
    }
}

void GuiMessageThread::Resume() {
    {
        std::lock_guard guard(m_lock);
        m_resumeWaiting = false;
        m_turnEnd = Clock::time_point();
    }
    RunQueued();
}

bool GuiMessageThread::TakeNext(platform::WindowTask& task, bool first) {
    // A request that comes from now on is seen below, so its sender queues no wake-up: on a busy
    // machine this thread may lose its processor between two requests, and a wake-up queued
    // meanwhile would send the next request round the event loop.
    m_taking.store(true);
    // Events waiting in the toolkit's queue (a click, a step queued by other code) go before the
    // requests after the first; the rest runs from a wake-up queued behind them.
    const bool othersWaiting = !first && wxTheApp->HasPendingEvents();
    if (!othersWaiting && m_queued.load() == 0) WaitForWork(m_turnEnd);
    std::lock_guard guard(m_lock);
    m_taking = false;
    if (m_closed) return false;
    if (m_tasks.empty()) {
        // The loop gets its turn now: the next wake-up has time of its own.
        if (!m_wakeQueued) m_turnEnd = Clock::time_point();
        return false;
    }
    if (Clock::now() >= m_turnEnd) {
        ResumeLaterLocked();
        return false;
    }
    if (othersWaiting) {
        WakeLocked();
        return false;
    }
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_queued.store(m_tasks.size());
    // The request may open a dialog, whose own event loop must run the ones after it.
    if (!m_tasks.empty()) WakeLocked();
    return true;
}

void GuiMessageThread::WaitForWork(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    const bool shared = platform::IsCurrentProcessor(m_senderProcessor.load(std::memory_order_relaxed));
    if (platform::WaitBriefly([this] { return m_queued.load() > 0; }, std::min(kWatchTime, left), shared))
        return;
    std::unique_lock guard(m_lock);
    m_arrived.wait_for(guard, std::min(kLingerTime, left), [this] { return !m_tasks.empty() || m_closed; });
}

void GuiMessageThread::ResumeLaterLocked() {
    if (m_resumeWaiting) return;
    m_resumeWaiting = true;
    if (!m_resume) m_resume = std::make_unique<ResumeTimer>(*this);
    m_resume->StartOnce(kResumeAfterMs);
}

std::shared_ptr<GuiMessageThread> GuiThread() {
    static const auto thread = std::make_shared<GuiMessageThread>();
    return thread;
}

GuiWindowHandle::GuiWindowHandle(platform::WindowProcedure procedure) { Bind(std::move(procedure)); }

GuiWindowHandle::~GuiWindowHandle() { Destroy(); }

void GuiWindowHandle::Bind(platform::WindowProcedure procedure) {
    Destroy();
    m_handle = platform::CreateWindowHandle(GuiThread(), std::move(procedure));
}

void GuiWindowHandle::Destroy() {
    if (m_handle == platform::WindowHandle::Null) return;
    platform::DestroyWindowHandle(m_handle);
    m_handle = platform::WindowHandle::Null;
}
