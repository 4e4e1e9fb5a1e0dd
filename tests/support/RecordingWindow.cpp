#include "tests/support/RecordingWindow.h"

namespace testsupport {

RecordingWindow::RecordingWindow(Handler handler)
    : m_thread(std::make_shared<platform::WorkerMessageThread>()), m_handler(std::move(handler)) {
    m_handle = platform::CreateWindowHandle(
        m_thread, [this](platform::MessageId m, platform::WParam w, platform::LParam l) -> platform::LResult {
            const RecordedMessage record{m, w, l};
            {
                std::lock_guard guard(m_lock);
                m_messages.push_back(record);
            }
            return m_handler ? m_handler(record) : 0;
        });
}

RecordingWindow::~RecordingWindow() {
    platform::DestroyWindowHandle(m_handle);
    m_thread.reset();  // joins the thread before the recorded state goes
}

std::vector<RecordedMessage> RecordingWindow::Messages() const {
    std::lock_guard guard(m_lock);
    return m_messages;
}

}  // namespace testsupport
