#include "app/browse/controls/GuiThread.h"

#include <wx/app.h>

GuiMessageThread::GuiMessageThread() : m_owner(std::this_thread::get_id()) {}

bool GuiMessageThread::IsCurrent() const { return std::this_thread::get_id() == m_owner; }

bool GuiMessageThread::Post(std::function<void()> task) {
    if (m_closed.load() || wxTheApp == nullptr) return false;
    // The queued event owns the task; an event deleted unrun (the loop is gone) destroys it, which
    // answers a waiting sender.
    wxTheApp->CallAfter([this, task = std::move(task)] {
        if (!m_closed.load()) task();
    });
    return true;
}

void GuiMessageThread::Close() { m_closed.store(true); }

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
