/*
 * Turns the active event loop by hand so that a test can wait for the program, plays the user at
 * its message boxes and dialogs, and asks the display about its windows through xprop and import.
 * The waits here rest on PumpUntil, which dispatches window events just when an event loop is
 * active. BoxAnswers and DialogScript hook themselves in when constructed and withdraw when
 * destroyed, so they must live across the code whose boxes and dialogs they handle.
 */
#include "tests/app/browse/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace guitest {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        // Another thread may have met the condition since the loop's test, so it is asked once
        // more before giving up.
        if (std::chrono::steady_clock::now() > deadline) return done();
        bool worked = false;
        if (loop != nullptr) {
            while (loop->Pending()) {
                loop->Dispatch();
                worked = true;
            }
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        // Sleeps only when no event was dispatched: a busy queue is served without delay, and an
        // idle wait does not spin.
        if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The extra second keeps the limit behind the condition: for 400 ms the condition holds at 400
    // and the limit would strike at 1400.
    PumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

BoxAnswers::BoxAnswers() {
    SetMessageBoxAnswerer([this](const std::wstring& text, BoxKind kind, const std::wstring& caption) {
        m_shown.push_back({text, kind, caption});
        // The hook runs before an answer is taken, so it can still queue the answer to the very
        // question it is given.
        if (m_hook) m_hook(m_shown.back());
        if (kind != BoxKind::YesNo) return BoxAnswer::Ok;
        bool yes = false;
        if (!m_answers.empty()) {
            yes = m_answers.front();
            m_answers.pop_front();
        }
        return yes ? BoxAnswer::Yes : BoxAnswer::No;
    });
}

// The installed answerer holds this object's address, so it is replaced before the object goes.
BoxAnswers::~BoxAnswers() { SetMessageBoxAnswerer({}); }

void BoxAnswers::QueueAnswers(std::initializer_list<bool> yes) {
    for (const bool answer : yes) m_answers.push_back(answer);
}

std::vector<std::wstring> BoxAnswers::Texts() const {
    std::vector<std::wstring> texts;
    for (const ShownBox& box : m_shown) texts.push_back(box.text);
    return texts;
}

DialogScript::DialogScript() { wxEvtHandler::AddFilter(this); }

DialogScript::~DialogScript() { wxEvtHandler::RemoveFilter(this); }

int DialogScript::FilterEvent(wxEvent& event) {
    if (event.GetEventType() != wxEVT_SHOW || m_steps.empty()) return Event_Skip;
    // Hiding a dialog sends the same event type, and must not use up a step.
    if (!static_cast<wxShowEvent&>(event).IsShown()) return Event_Skip;
    auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
    if (dialog == nullptr) return Event_Skip;
    auto found = m_steps.begin();
    while (found != m_steps.end() && !found->matches(dialog)) ++found;
    if (found == m_steps.end()) return Event_Skip;
    Step step = std::move(*found);
    // Removed before it runs, so a step runs once, and a dialog opened by its action meets the
    // remaining steps.
    m_steps.erase(found);
    wxWeakRef<wxDialog> shown(dialog);
    // The show event comes before the modal loop runs, so the action is deferred into that loop;
    // the weak reference skips it if the dialog is destroyed first.
    wxTheApp->CallAfter([shown, step] {
        if (shown) step.action(shown.get());
    });
    return Event_Skip;
}

void ClickButton(wxWindow* dialog, int id) {
    wxWindow* button = dialog->FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    // An id without a window still sends the event, with the dialog as its source.
    click.SetEventObject(button != nullptr ? button : dialog);
    dialog->GetEventHandler()->ProcessEvent(click);
}

namespace {

// The standard output of the command.
std::string OutputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The window ids after "# " in a line of xprop: "NAME(WINDOW): window id # 0x1, 0x2".
std::vector<std::string> WindowIdsIn(const std::string& line) {
    std::vector<std::string> ids;
    const std::size_t mark = line.find("# ");
    if (mark == std::string::npos) return ids;
    // For "# 0x1, 0x2" the pieces are "0x1" and " 0x2"; each id is cut from its "0x" to the next
    // space or line end.
    std::istringstream list(line.substr(mark + 2));
    std::string id;
    while (std::getline(list, id, ',')) {
        const std::size_t start = id.find("0x");
        if (start != std::string::npos)
            ids.push_back(id.substr(start, id.find_first_of(" \n", start) - start));
    }
    return ids;
}

// The text between the first and the last double quote of the line.
std::string QuotedIn(const std::string& line) {
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    // A lone quote makes both positions equal and gives an empty string; quotes inside the title
    // are kept.
    return first != std::string::npos && last > first ? line.substr(first + 1, last - first - 1)
                                                      : std::string();
}

}  // namespace

std::vector<ManagedWindow> ManagedWindowStack() {
    std::vector<ManagedWindow> windows;
    for (const std::string& id : WindowIdsIn(OutputOf("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null"))) {
        ManagedWindow window{id, {}, {}};
        // Each window is asked separately, so one that closes in between stays listed with an
        // empty title and owner.
        std::istringstream lines(OutputOf("xprop -id " + id + " _NET_WM_NAME WM_TRANSIENT_FOR 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("_NET_WM_NAME", 0) == 0) window.title = QuotedIn(line);
            const std::vector<std::string> owner = WindowIdsIn(line);
            if (line.rfind("WM_TRANSIENT_FOR", 0) == 0 && !owner.empty()) window.transientFor = owner.front();
        }
        windows.push_back(window);
    }
    return windows;
}

bool WindowManagerRuns() {
    return OutputOf("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
           std::string::npos;
}

std::string ScreenshotFolder() {
    const char* folder = std::getenv("QUINTARO_SCREENSHOT_DIR");
    return folder != nullptr ? folder : "";
}

void Capture(const std::string& name, std::chrono::milliseconds paint) {
    // Callers check first that ScreenshotFolder() is not empty; otherwise the path would start at
    // the root.
    PumpFor(paint);
    const std::string command = "import -window root '" + ScreenshotFolder() + "/" + name + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace guitest
