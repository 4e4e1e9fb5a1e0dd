/*
 * Runs a subclass's work on a thread of its own while a modal dialog stays responsive. The
 * thread's last act is to post a message, and that message, handled on the GUI thread, marks the
 * run as ended, joins the thread and closes the dialog. Cancelling asks a question while messages
 * still arrive, so the end of the run can come in the middle of it; two flags then put off the
 * closing.
 */
#include "app/browse/stores/ParserProgressDialog.h"

#include <wx/stattext.h>

#include "app/browse/controls/MessageBoxes.h"
#include "app/model/ParserLibrary.h"
#include "shared/ParserProtocol.h"

CParserProgressDialog::CParserProgressDialog(wxWindow* parent, CParserLibrary* parser)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
      m_parser(parser),
      m_run([parser](int value) {
          if (parser != nullptr) parser->SetPSTStopProcessFlag(value);
      }) {
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        if (message == UM_PARSER_PROGRESS) OnParserProgress(wparam, lparam);
        if (message == UM_WORKER_DONE) OnWorkerDone();
        return platform::LResult{0};
    });
    Bind(wxEVT_BUTTON, &CParserProgressDialog::OnCancelButton, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CParserProgressDialog::OnCloseWindow, this);
    SetEscapeId(wxID_CANCEL);
}

CParserProgressDialog::~CParserProgressDialog() {
    // First of all, since a message handled now would call OnParserProgress after the subclass
    // part is gone. The join is needed because destroying a joinable std::thread ends the program.
    m_window.Destroy();
    if (m_worker.joinable()) m_worker.join();
}

void CParserProgressDialog::Finish(wxSizer* body) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, L"Please Wait While Process Finish"), 0, wxALL, 10);
    m_gauge = new wxGauge(this, 1045, 100, wxDefaultPosition, wxSize(360, -1));
    column->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    column->Add(body, 0, wxALL | wxEXPAND, 10);
    m_cancel = new wxButton(this, wxID_CANCEL, L"Cancel");
    column->Add(m_cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(column);
    CentreOnParent();
}

int CParserProgressDialog::ShowModal() {
    m_run.Start();
    try {
        m_worker = std::thread([this] {
            Work();
            platform::PostWindowMessage(m_window.Handle(), UM_WORKER_DONE, 0, 0);
        });
    } catch (const std::system_error& error) {
        ShowMessageBox(L"The work could not be started: " + wxString(error.what()).ToStdWstring(),
                       BoxKind::Error, {}, this);
        // No thread exists to post UM_WORKER_DONE, so the run is marked as ended by hand and the
        // modal loop is not entered.
        m_run.WorkerEnded();
        return wxID_CANCEL;
    }
    return wxDialog::ShowModal();
}

void CParserProgressDialog::SetStopFlag(int value) {
    // Any value other than stop and pause counts as the answer No.
    if (value == STOP_FLAG_STOP) {
        m_run.Answer(true);
    } else if (value == STOP_FLAG_PAUSE) {
        m_run.AskToStop();
    } else {
        m_run.Answer(false);
    }
}

bool CParserProgressDialog::AskQuestionFor(const std::wstring& question) {
    // Set before the question opens, so that OnWorkerDone does not end the dialog beneath it.
    m_asking = true;
    m_run.AskToStop();
    const bool yes = AskYesNo(question, this);
    m_run.Answer(yes);
    m_asking = false;
    return yes;
}

void CParserProgressDialog::OnCancel() { AskQuestionFor(StopQuestion(m_cancel->GetLabel().ToStdWstring())); }

void CParserProgressDialog::OnWorkerDone() {
    m_run.WorkerEnded();
    if (m_worker.joinable()) m_worker.join();
    OnRunEnded();
    // With the question still open, the dialog closes once it is answered.
    if (m_asking) {
        m_closePending = true;
        return;
    }
    if (IsModal()) EndModal(wxID_OK);
}

void CParserProgressDialog::OnCancelButton(wxCommandEvent&) {
    if (m_run.HasEnded() || m_asking) return;
    OnCancel();
    // Makes up for the EndModal that OnWorkerDone left out while the question was open.
    if (m_closePending && IsModal()) EndModal(wxID_OK);
}

void CParserProgressDialog::OnCloseWindow(wxCloseEvent& event) {
    // Closed only by the worker's end; a close request while it runs is the Cancel button.
    if (event.CanVeto()) {
        event.Veto();
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        OnCancelButton(cancel);
        return;
    }
    event.Skip();
}
