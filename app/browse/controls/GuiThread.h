// The GUI thread as a message thread of the window registry: windows bound to it run their
// procedures there. A send from a worker is queued to the toolkit's event loop (any loop that
// runs, a modal dialog's too) and the worker waits for the answer; a post only queues. After
// Close nothing more is queued, and requests still queued are dropped, so a waiting sender is
// answered 0 rather than left waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Window.h"

class GuiMessageThread : public platform::MessageThread {
public:
    // The thread that calls this is the GUI thread.
    GuiMessageThread();
    bool IsCurrent() const override;
    bool Post(std::function<void()> task) override;
    void Close();

private:
    std::thread::id m_owner;
    std::atomic<bool> m_closed{false};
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
