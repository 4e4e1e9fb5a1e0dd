/*
 * Runs a log-on on a worker thread under a modal window and watches it with a timer. Until the
 * worker sets m_done, each tick asks for the prompt text and, when it is new and well formed,
 * shows its code, address and lifetime. Cancelling only asks the log-on to stop; the tick that
 * finds m_done set closes the window. Run then joins the worker and hands out the result and the
 * error text. The flags are not reset, so one window serves one Run.
 */
#include "app/browse/live/DlgCloudSignIn.h"

#include <wx/clipbrd.h>
#include <wx/sizer.h>

#include <sstream>

namespace {

constexpr int kPollMs = 200;
// In device-independent pixels, which FromDIP scales to the screen. The layout adds 28 for the two
// side borders of 14.
constexpr int kTextWidth = 440;

}  // namespace

// Needs three lines, the first two not empty; whatever follows the third is ignored. A third line
// of "900" gives a lifetime of 900 seconds.
std::optional<CDlgCloudSignIn::Prompt> CDlgCloudSignIn::ReadPrompt(const std::wstring& text) {
    std::wistringstream lines(text);
    Prompt prompt;
    std::wstring seconds;
    if (!std::getline(lines, prompt.code) || !std::getline(lines, prompt.address) ||
        !std::getline(lines, seconds) || prompt.code.empty() || prompt.address.empty())
        return std::nullopt;
    // Nine digits are at most 999999999, which fits a 32-bit long, so std::stol can't throw. The
    // digit test also turns away signs and blanks.
    if (seconds.empty() || seconds.size() > 9 ||
        seconds.find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    prompt.lifetime = std::chrono::seconds(std::stol(seconds));
    return prompt;
}

CDlgCloudSignIn::CDlgCloudSignIn(wxWindow* parent, const std::wstring& userName, Steps steps)
    : wxDialog(parent, wxID_ANY, L"Office 365 Sign-in"),
      m_steps(std::move(steps)),
      m_userName(userName),
      m_timer(this) {
    auto* layout = new wxBoxSizer(wxVERTICAL);
    m_intro = new wxStaticText(this, wxID_ANY, L"Contacting the sign-in service for " + userName + L"...");
    m_intro->Wrap(FromDIP(kTextWidth));
    layout->Add(m_intro, wxSizerFlags().Border(wxALL, FromDIP(14)));

    m_code = new wxStaticText(this, wxID_ANY, wxString());
    wxFont codeFont = m_code->GetFont();
    codeFont.SetPointSize(codeFont.GetPointSize() * 2);
    codeFont.MakeBold();
    m_code->SetFont(codeFont);
    layout->Add(m_code, wxSizerFlags().CenterHorizontal().Border(wxLEFT | wxRIGHT, FromDIP(14)));
    // The control wants a label or a URL that is not empty, hence the blank.
    m_address = new wxHyperlinkCtrl(this, wxID_ANY, L" ", wxString());
    layout->Add(m_address, wxSizerFlags().CenterHorizontal().Border(wxALL, FromDIP(8)));

    m_status = new wxStaticText(this, wxID_ANY, wxString());
    layout->Add(m_status, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(14)));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_copy = new wxButton(this, wxID_ANY, L"Copy code");
    m_cancel = new wxButton(this, wxID_CANCEL, L"Cancel");
    buttons->Add(m_copy, wxSizerFlags().Border(wxRIGHT, FromDIP(8)));
    buttons->Add(m_cancel);
    layout->Add(buttons, wxSizerFlags().Right().Border(wxALL, FromDIP(14)));
    m_code->Hide();
    m_address->Hide();
    m_copy->Hide();
    SetSizer(layout);
    layout->SetMinSize(FromDIP(wxSize(kTextWidth + 28, -1)));
    Fit();
    CentreOnParent();

    m_copy->Bind(wxEVT_BUTTON, &CDlgCloudSignIn::OnCopy, this);
    // Cancel (the button, Escape) never ends the window itself: it stops the sign-in.
    Bind(wxEVT_BUTTON, &CDlgCloudSignIn::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CDlgCloudSignIn::OnClose, this);
    Bind(wxEVT_TIMER, &CDlgCloudSignIn::OnTimer, this);
}

CDlgCloudSignIn::~CDlgCloudSignIn() {
    m_timer.Stop();
    // Run joins the worker itself, so this is for a Run that was left early. Destroying a joinable
    // std::thread would end the program.
    if (m_worker.joinable()) {
        if (!m_done) m_steps.cancel();
        m_worker.join();
    }
}

bool CDlgCloudSignIn::Run(std::wstring& errorText) {
    m_worker = std::thread([this] {
        std::wstring text;
        const bool result = m_steps.logon(text);
        m_result = result;
        m_errorText = std::move(text);
        // Set last: whoever sees m_done set can also read the result and the text written before
        // it.
        m_done = true;
    });
    // Started before ShowModal, which returns only when the window ends. A log-on that is already
    // over is found at the first tick.
    m_timer.Start(kPollMs);
    ShowModal();
    m_timer.Stop();
    // Ended from outside before the log-on did: the sign-in is stopped before it is waited for.
    if (!m_done) m_steps.cancel();
    m_worker.join();
    errorText = m_errorText;
    return m_result;
}

void CDlgCloudSignIn::OnTimer(wxTimerEvent&) {
    if (m_done) {
        m_timer.Stop();
        if (IsModal()) EndModal(m_result ? wxID_OK : wxID_CANCEL);
        return;
    }
    // After a cancel no new prompt is shown, as ShowPrompt would overwrite the cancelling status.
    if (m_cancelled) return;
    const std::wstring text = m_steps.prompt();
    // Showing the same prompt again at each tick would also wipe out "The code was copied."
    if (text == m_shownPrompt) return;
    m_shownPrompt = text;
    if (const auto prompt = ReadPrompt(text)) ShowPrompt(*prompt);
}

void CDlgCloudSignIn::ShowPrompt(const Prompt& prompt) {
    // Rounds up to whole minutes: 61 seconds give 120 / 60 = 2, and 0 seconds are raised to 1.
    const auto minutes = std::max<long long>(1, (prompt.lifetime.count() + 59) / 60);
    m_intro->SetLabel(L"To let this program reach the mailbox of " + m_userName +
                      L", open the address below in a web browser on any device, enter this code "
                      L"and sign in. The code can be used for " +
                      std::to_wstring(minutes) + (minutes == 1 ? L" minute." : L" minutes."));
    // Wrap works by putting line breaks into the label, so each new label has to be wrapped again.
    m_intro->Wrap(FromDIP(kTextWidth));
    m_code->SetLabel(prompt.code);
    // Only a secure address is offered as a link to open; another is shown as text.
    m_address->SetLabel(prompt.address);
    m_address->SetURL(prompt.address.starts_with(L"https://") ? wxString(prompt.address) : wxString());
    m_status->SetLabel(L"Waiting for the sign-in...");
    m_code->Show();
    m_address->Show();
    m_copy->Show();
    Layout();
    Fit();
}

void CDlgCloudSignIn::OnCopy(wxCommandEvent&) {
    // Another program may hold the clipboard; the status then stays as it was.
    if (!wxTheClipboard->Open()) return;
    // The clipboard takes over the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(m_code->GetLabel()));
    wxTheClipboard->Close();
    m_status->SetLabel(L"The code was copied.");
}

void CDlgCloudSignIn::Cancel() {
    // A second click, or closing the window after "Cancel", does not call the cancel step again.
    if (m_cancelled || m_done) return;
    m_cancelled = true;
    m_steps.cancel();
    m_cancel->Disable();
    m_copy->Disable();
    m_status->SetLabel(L"Cancelling the sign-in...");
    Layout();
}

void CDlgCloudSignIn::OnCancel(wxCommandEvent&) { Cancel(); }

void CDlgCloudSignIn::OnClose(wxCloseEvent& event) {
    // The window stays until the log-on has ended; closing it cancels the sign-in.
    if (event.CanVeto() && !m_done) {
        event.Veto();
        Cancel();
        return;
    }
    event.Skip();
}
