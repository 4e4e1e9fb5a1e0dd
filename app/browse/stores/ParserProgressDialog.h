// What the two progress dialogs share: a small modal dialog that starts one parser-library call
// on a worker thread, serves the library's messages through its window handle while the call
// runs, and closes when the worker has ended and been joined. Cancel (or Escape) pauses the run
// and asks whether to stop; the dialog can't be closed while the worker runs.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/browse/controls/ControlWindows.h"
#include "app/browse/controls/GuiThread.h"
#include "app/model/ProgressRun.h"

class CParserLibrary;

class CParserProgressDialog : public wxDialog {
public:
    // The worker starts with the modal run and the call returns when it has ended.
    int ShowModal() override;
    // Stores the value and hands it to the library.
    void SetStopFlag(int value);
    int StopFlag() const { return m_run.Value(); }
    platform::WindowHandle Handle() const { return m_window.Handle(); }
    wxButton* CancelButton() const { return m_cancel; }
    wxGauge* ProgressBar() const { return m_gauge; }
    // True once the worker has ended.
    bool WorkerEnded() const { return m_run.HasEnded(); }

protected:
    CParserProgressDialog(wxWindow* parent, CParserLibrary* parser);
    ~CParserProgressDialog() override;

    // The library call, on the worker thread.
    virtual void Work() = 0;
    // A UM_PARSER_PROGRESS code, on the GUI thread.
    virtual void OnParserProgress(platform::WParam code, platform::LParam value) = 0;
    // The worker has ended: what the dialog showed in paced steps is brought up to date.
    virtual void OnRunEnded() {}
    // Asks the stop question and answers it; the folder dialog disables its button on Yes.
    virtual void OnCancel();
    // Builds the dialog's controls around the ones below the caption text (added by the
    // subclass in `body`), then the Cancel button.
    void Finish(wxSizer* body);

    CParserLibrary* m_parser;
    wxGauge* m_gauge = nullptr;
    wxButton* m_cancel = nullptr;
    ProgressRun m_run;
    bool m_asking = false;

private:
    void OnWorkerDone();
    void OnCancelButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    bool AskQuestionFor(const std::wstring& question);

    GuiWindowHandle m_window;
    std::thread m_worker;
    bool m_closePending = false;
};
