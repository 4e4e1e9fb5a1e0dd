// The progress bar and the status text that the parser library drives, reached only through
// their window handles: the library's messages arrive on the GUI thread, which alone touches the
// controls. Each binding lives as long as the dialog that owns the control.
#pragma once

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/browse/controls/GuiThread.h"

// Answers the set-position and get-position messages with the gauge (0 to 100).
class ProgressBarWindow {
public:
    explicit ProgressBarWindow(wxGauge* gauge);
    platform::WindowHandle Handle() const { return m_window.Handle(); }
    void Unbind() { m_window.Destroy(); }

private:
    wxGauge* m_gauge;
    GuiWindowHandle m_window;
};

// Answers the set-text message with the static text's label.
class StatusTextWindow {
public:
    explicit StatusTextWindow(wxStaticText* text);
    platform::WindowHandle Handle() const { return m_window.Handle(); }
    void Unbind() { m_window.Destroy(); }

private:
    wxStaticText* m_text;
    GuiWindowHandle m_window;
};
