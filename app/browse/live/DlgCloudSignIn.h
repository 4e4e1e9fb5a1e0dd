// The Office 365 sign-in window. The log-on runs on a worker thread while the window shows what
// the sign-in service asks of the user: open its address on any device, enter the code, sign in.
// The code can be copied and the address opened from here. Cancel stops the sign-in; the window
// closes once the log-on has ended, whichever way.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class CDlgCloudSignIn : public wxDialog {
public:
    struct Steps {
        // The log-on, on the worker: true when it went through, else false with the text.
        std::function<bool(std::wstring& errorText)> logon;
        // "code\naddress\nseconds" while the sign-in waits for the user, else empty; asked on the
        // window's thread while the log-on runs.
        std::function<std::wstring()> prompt;
        // Stops the sign-in that waits.
        std::function<void()> cancel;
    };

    struct Prompt {
        std::wstring code;
        std::wstring address;
        std::chrono::seconds lifetime{0};
    };
    // The prompt of "code\naddress\nseconds"; none for an empty or broken text.
    static std::optional<Prompt> ReadPrompt(const std::wstring& text);

    CDlgCloudSignIn(wxWindow* parent, const std::wstring& userName, Steps steps);
    ~CDlgCloudSignIn() override;

    // Shows the window until the log-on has ended; its result, with the text of a failure.
    bool Run(std::wstring& errorText);

    wxStaticText* IntroText() const { return m_intro; }
    wxStaticText* CodeText() const { return m_code; }
    wxHyperlinkCtrl* AddressLink() const { return m_address; }
    wxButton* CopyButton() const { return m_copy; }
    wxButton* CancelButton() const { return m_cancel; }
    wxStaticText* StatusText() const { return m_status; }

private:
    void OnTimer(wxTimerEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Cancel();
    void ShowPrompt(const Prompt& prompt);

    Steps m_steps;
    std::wstring m_userName;
    wxStaticText* m_intro = nullptr;
    wxStaticText* m_code = nullptr;
    wxHyperlinkCtrl* m_address = nullptr;
    wxButton* m_copy = nullptr;
    wxButton* m_cancel = nullptr;
    wxStaticText* m_status = nullptr;
    wxTimer m_timer;
    std::wstring m_shownPrompt;
    std::thread m_worker;
    std::atomic<bool> m_done{false};
    bool m_result = false;     // written by the worker before m_done
    std::wstring m_errorText;  // likewise
    bool m_cancelled = false;
};
