#include "platform/Window.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <unordered_map>

#include "platform/BriefWait.h"

namespace platform {

MessageQueue::MessageQueue() : m_owner(std::this_thread::get_id()) {}

MessageQueue::~MessageQueue() { Close(); }

bool MessageQueue::IsCurrent() const { return std::this_thread::get_id() == m_owner; }

bool MessageQueue::Post(WindowTask task) {
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return false;
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_all();
    return true;
}

bool MessageQueue::PumpOne(std::chrono::milliseconds wait) {
    WindowTask task;
    {
        std::unique_lock guard(m_lock);
        const auto ready = [this] { return !m_tasks.empty() || m_closed; };
        // With no time to wait the queue is only looked at: a wait of zero still sleeps in the
        // kernel for the timer's slack.
        if (wait.count() <= 0 ? !ready() : !m_ready.wait_for(guard, wait, ready)) return false;
        if (m_tasks.empty()) return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
    return true;
}

void MessageQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    while (!done()) PumpOne(poll);
}

void MessageQueue::Close() {
    std::deque<WindowTask> dropped;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    m_ready.notify_all();
}

WorkerMessageThread::WorkerMessageThread() : m_thread([this] { Run(); }) {}

WorkerMessageThread::~WorkerMessageThread() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool WorkerMessageThread::IsCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

bool WorkerMessageThread::Post(WindowTask task) {
    {
        std::lock_guard guard(m_lock);
        if (m_stopping) return false;
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_all();
    return true;
}

void WorkerMessageThread::Run() {
    for (;;) {
        WindowTask task;
        {
            std::unique_lock guard(m_lock);
            m_ready.wait(guard, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

namespace {

struct WindowRecord {
    std::shared_ptr<MessageThread> thread;
    // What the window's thread reads for a sent message, on a cache line of its own: the line
    // with the record's use count goes back and forth with every send.
    alignas(64) WindowProcedure procedure;
    // Cleared, with the registry's lock held, when the handle is destroyed: a record a sender
    // still holds then belongs to no window.
    std::atomic<bool> alive{true};
};

struct WindowRegistry {
    std::mutex lock;
    std::unordered_map<std::uint64_t, std::shared_ptr<WindowRecord>> windows;
    std::uint64_t nextId = 1;
};

}  // namespace

// The process-wide window registry. A program that loads the parser library by name exports this
// symbol, so that the library's copy of this code finds the program's windows (the library keeps
// its own copy of the symbol private).
extern "C" __attribute__((visibility("default"))) void* QuintaroWindowRegistry() {
    static WindowRegistry registry;
    return &registry;
}

namespace {

WindowRegistry& Registry() {
    static WindowRegistry* const registry = [] {
        using Anchor = void* (*)();
        const auto exported = reinterpret_cast<Anchor>(::dlsym(RTLD_DEFAULT, "QuintaroWindowRegistry"));
        return static_cast<WindowRegistry*>(exported != nullptr ? exported() : QuintaroWindowRegistry());
    }();
    return *registry;
}

std::shared_ptr<WindowRecord> Find(WindowHandle window) {
    if (window == WindowHandle::Null) return nullptr;
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    const auto it = registry.windows.find(static_cast<std::uint64_t>(window));
    return it == registry.windows.end() ? nullptr : it->second;
}

#if defined(QUINTARO_TEST_HOOKS)
// Test builds only: QUINTARO_TEST_DELAY_AFTER_ANSWER_MS holds a window's thread for that long
// after it answered a sent message, while it is still returning through the sender's code, so
// that tests can show a host unloading that code too early.
void DelayAfterAnswerForTests() {
    static const long delay = [] {
        const char* text = std::getenv("QUINTARO_TEST_DELAY_AFTER_ANSWER_MS");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}
#else
void DelayAfterAnswerForTests() {}
#endif

// Runs the procedure when the window still exists at the moment of delivery.
LResult Deliver(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
    const auto record = Find(window);
    if (!record) return 0;
    return record->procedure(message, wparam, lparam);
}

// The processor of the thread that last answered a sent message: a sender on the same one yields
// to it at once rather than watch for the answer first.
std::atomic<int> g_answeringProcessor{-1};

// The same for a sent message, whose sender holds the record until it is answered.
LResult DeliverSent(WindowRecord& record, MessageId message, WParam wparam, LParam lparam) {
    if (!record.alive.load(std::memory_order_acquire)) return 0;
    return record.procedure(message, wparam, lparam);
}

// The answer to a sent message, shared by the waiting sender and its queued request: when the
// request goes unanswered, the send answers 0. The sender watches for the answer a moment before
// it sleeps, as a window's thread that is ready answers within microseconds.
class SentReply {
public:
    // How long the sender watches: a window's thread that is taken off its processor on a busy
    // machine answers a while later, and the sender that slept meanwhile waits longer still for
    // its own turn.
    static constexpr std::chrono::microseconds kWatchTime{500};

    void Answer(LResult value) {
        m_value = value;
        Settle(kAnswered);
    }
    // The request goes unanswered (dropped, or its procedure failed): the send answers 0. After an
    // answer this does nothing.
    void Drop() { Settle(kDropped); }
    LResult Wait() {
        const auto settled = [this] { return m_state.load(std::memory_order_acquire) != kWaiting; };
        const bool shared = IsCurrentProcessor(g_answeringProcessor.load(std::memory_order_relaxed));
        if (!WaitBriefly(settled, kWatchTime, shared)) m_state.wait(kWaiting, std::memory_order_acquire);
        return m_state.load(std::memory_order_acquire) == kAnswered ? m_value : 0;
    }

private:
    static constexpr int kWaiting = 0, kAnswered = 1, kDropped = 2;
    void Settle(int state) {
        int waiting = kWaiting;
        if (m_state.compare_exchange_strong(waiting, state, std::memory_order_release)) m_state.notify_one();
    }
    LResult m_value = 0;
    std::atomic<int> m_state{kWaiting};
};

// The queued request of a sent message, which refers to the window's record the sender holds
// until it is answered. It is moved, never copied, so that it fits in a queued task without an
// allocation of its own; destroyed unanswered (dropped with its queue), it answers 0.
class SentRequest {
public:
    SentRequest(std::shared_ptr<SentReply> reply, WindowRecord& target, MessageId message, WParam wparam,
                LParam lparam)
        : m_reply(std::move(reply)),
          m_target(&target),
          m_message(message),
          m_wparam(wparam),
          m_lparam(lparam) {}
    // The moved-from request holds no answer.
    SentRequest(SentRequest&& other) noexcept = default;
    SentRequest(const SentRequest&) = delete;
    SentRequest& operator=(const SentRequest&) = delete;
    SentRequest& operator=(SentRequest&&) = delete;
    ~SentRequest() {
        if (m_reply) m_reply->Drop();
    }

    void operator()() {
        g_answeringProcessor.store(CurrentProcessor(), std::memory_order_relaxed);
        try {
            m_reply->Answer(DeliverSent(*m_target, m_message, m_wparam, m_lparam));
        } catch (...) {
            // The procedure failed: the send answers 0.
            m_reply->Drop();
        }
        // The sender may go on now, but this thread still runs the sender's code until the task
        // returns: a host must join it before it unloads the code that sent the message.
        DelayAfterAnswerForTests();
    }

private:
    std::shared_ptr<SentReply> m_reply;
    WindowRecord* m_target;
    MessageId m_message;
    WParam m_wparam;
    LParam m_lparam;
};
static_assert(sizeof(SentRequest) <= WindowTask::kInsideSize,
              "a sent message is queued without an allocation");

}  // namespace

WindowHandle CreateWindowHandle(std::shared_ptr<MessageThread> thread, WindowProcedure procedure) {
    if (!thread || !procedure) return WindowHandle::Null;
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    const std::uint64_t id = registry.nextId++;
    auto record = std::make_shared<WindowRecord>();
    record->thread = std::move(thread);
    record->procedure = std::move(procedure);
    registry.windows.emplace(id, std::move(record));
    return static_cast<WindowHandle>(id);
}

void DestroyWindowHandle(WindowHandle window) {
    auto& registry = Registry();
    std::shared_ptr<WindowRecord> dropped;
    std::lock_guard guard(registry.lock);
    const auto it = registry.windows.find(static_cast<std::uint64_t>(window));
    if (it != registry.windows.end()) {
        it->second->alive.store(false, std::memory_order_release);
        dropped = std::move(it->second);
        registry.windows.erase(it);
    }
}

bool IsWindowHandle(WindowHandle window) { return Find(window) != nullptr; }

LResult SendWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
    const auto record = Find(window);
    if (!record) return 0;
    if (record->thread->IsCurrent()) return record->procedure(message, wparam, lparam);
    // Only the queued request holds the pending send, so a thread that drops the request answers
    // the sender, and the wait below ends.
    auto reply = std::make_shared<SentReply>();
    const bool queued = record->thread->Post(SentRequest(reply, *record, message, wparam, lparam));
    if (!queued) return 0;
    return reply->Wait();
}

bool PostWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
    const auto record = Find(window);
    if (!record) return false;
    return record->thread->Post(
        [window, message, wparam, lparam] { Deliver(window, message, wparam, lparam); });
}

}  // namespace platform
