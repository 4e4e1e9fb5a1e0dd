// The open-file question: the system's dialog, or the answerer that tests put in its place.
#include "app/browse/controls/OpenFileChooser.h"

#include <wx/filedlg.h>

namespace {

OpenFileAnswerer& Answerer() {
    static OpenFileAnswerer answerer;
    return answerer;
}

}  // namespace

std::wstring AskOpenFilePath(wxWindow* parent, const std::wstring& filter) {
    if (Answerer()) return Answerer()(filter);
    wxFileDialog chooser(parent, wxFileSelectorPromptStr, wxString(), wxString(), filter,
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) return std::wstring();
    return chooser.GetPath().ToStdWstring();
}

void SetOpenFileAnswerer(OpenFileAnswerer answerer) { Answerer() = std::move(answerer); }
