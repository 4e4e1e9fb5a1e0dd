// What the window tests share: a window system brought up once for the test program, pumping
// its events until a condition holds, scripted answers to the program's message boxes (each box
// recorded), and actions run on a dialog once it is shown modally.
#pragma once

#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/browse/controls/MessageBoxes.h"

namespace guitest {

// Runs the window system's events until the condition holds or the time is over; the result is
// the condition's last value.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
void PumpFor(std::chrono::milliseconds time);

// The folder that screenshots go to (QUINTARO_SCREENSHOT_DIR); empty when none are wanted.
std::string ScreenshotFolder();
// Lets the windows paint (for the given time), then saves the screen as <name>.png in the
// screenshot folder.
void Capture(const std::string& name, std::chrono::milliseconds paint = std::chrono::milliseconds(400));

// A box the program showed.
struct ShownBox {
    std::wstring text;
    BoxKind kind;
    std::wstring caption;
};

// Answers the program's boxes while it lives: questions from the queue of answers (No when it is
// empty), others with OK; an optional hook runs first with the box.
class BoxAnswers {
public:
    BoxAnswers();
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;
    void QueueAnswers(std::initializer_list<bool> yes);
    // Forgets the boxes shown so far.
    void Clear() { m_shown.clear(); }
    void SetHook(std::function<void(const ShownBox&)> hook) { m_hook = std::move(hook); }
    const std::vector<ShownBox>& Shown() const { return m_shown; }
    std::vector<std::wstring> Texts() const;

private:
    std::deque<bool> m_answers;
    std::vector<ShownBox> m_shown;
    std::function<void(const ShownBox&)> m_hook;
};

// Runs each step on the next dialog of its type that is shown (steps of one type in order): the
// step runs from the event loop (the dialog's own modal loop) right after the dialog was shown.
class DialogScript : public wxEventFilter {
public:
    DialogScript();
    ~DialogScript() override;
    template <typename Dialog>
    void When(std::function<void(Dialog&)> action) {
        m_steps.push_back({[](wxDialog* dialog) { return dynamic_cast<Dialog*>(dialog) != nullptr; },
                           [action](wxDialog* dialog) { action(*dynamic_cast<Dialog*>(dialog)); }});
    }
    // Steps not run yet.
    std::size_t Pending() const { return m_steps.size(); }
    int FilterEvent(wxEvent& event) override;

private:
    struct Step {
        std::function<bool(wxDialog*)> matches;
        std::function<void(wxDialog*)> action;
    };
    std::deque<Step> m_steps;
};

// Presses a dialog's button as a click would.
void ClickButton(wxWindow* dialog, int id);

// A top-level window of the display as the window manager keeps it.
struct ManagedWindow {
    std::string id;  // the X window, as "0x..."
    std::string title;
    std::string transientFor;  // the X window it is transient for; empty when none
};
// The windows the window manager manages, from the bottom of its stack to the top
// (_NET_CLIENT_LIST_STACKING); empty when no window manager runs.
std::vector<ManagedWindow> ManagedWindowStack();
// Whether a window manager owns the display (the window tests run under one, as people do).
bool WindowManagerRuns();

}  // namespace guitest
