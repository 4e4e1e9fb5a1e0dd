/*
 * Turns window messages into calls on a wxGauge and a wxStaticText. Each procedure captures this
 * and uses a control it does not own, so the handle must be unbound before the control goes.
 */
#include "app/browse/controls/ControlWindows.h"

#include <algorithm>

#include "platform/Controls.h"

ProgressBarWindow::ProgressBarWindow(wxGauge* gauge) : m_gauge(gauge) {
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam) {
        if (message == platform::kProgressGetPosMessage)
            return static_cast<platform::LResult>(m_gauge->GetValue());
        if (message == platform::kProgressSetPosMessage) {
            const int range = m_gauge->GetRange();
            // With a range of 100, a position of 130 shows as 100.
            m_gauge->SetValue(std::clamp(static_cast<int>(wparam), 0, range));
        }
        return platform::LResult{0};
    });
}

StatusTextWindow::StatusTextWindow(wxStaticText* text) : m_text(text) {
    m_window.Bind([this](platform::MessageId message, platform::WParam, platform::LParam lparam) {
        if (message == platform::kSetTextMessage) {
            // The text travels as a pointer, so it must stay valid until this has run.
            const auto* label = reinterpret_cast<const wchar_t*>(lparam);
            m_text->SetLabel(label != nullptr ? wxString(label) : wxString());
        }
        return platform::LResult{0};
    });
}
