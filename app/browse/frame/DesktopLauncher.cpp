#include "app/browse/frame/DesktopLauncher.h"

#include <wx/filename.h>

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/frame/DlgOpenWith.h"

namespace {

CDesktopLauncher*& ReplacedLauncher() {
    static CDesktopLauncher* launcher = nullptr;
    return launcher;
}

// The question asked before a file of an executable kind is opened.
std::wstring OpenProgramQuestion(const std::wstring& path) {
    return L"\"" + wxFileName(path).GetFullName().ToStdWstring() +
           L"\" is a program or script. Opening it may run it on this computer.\n\nDo you want to open it "
           L"anyway?";
}

// The Open With choice, or why it can't be offered: the Open outcome's text unless the launcher
// gave one.
void OfferOpenWithOrShow(CDesktopLauncher& launcher, const std::wstring& path, wxWindow* parent,
                         const std::wstring& outcomeText) {
    std::wstring errorText;
    if (launcher.OfferOpenWith(path, parent, errorText)) return;
    ShowMessageBox(errorText.empty() ? outcomeText : errorText, BoxKind::Error, {}, parent);
}

}  // namespace

platform::OpenOutcome CDesktopLauncher::Open(const std::wstring& path) {
    return platform::OpenWithDefaultProgram(path);
}

bool CDesktopLauncher::OfferOpenWith(const std::wstring& path, wxWindow* parent, std::wstring&) {
    std::vector<platform::ProgramChoice> programs = platform::ProgramsForFile(path);
    if (programs.empty()) return false;
    CDlgOpenWith dialog(parent, path, std::move(programs));
    dialog.ShowModal();
    return true;
}

CDesktopLauncher& DesktopLauncher() {
    static CDesktopLauncher real;
    return ReplacedLauncher() != nullptr ? *ReplacedLauncher() : real;
}

void SetDesktopLauncher(CDesktopLauncher* launcher) { ReplacedLauncher() = launcher; }

void ShellOpenFile(const std::wstring& path, wxWindow* parent) {
    if (path.empty()) return;
    // A saved attachment may be a program: it is never run by a double click alone.
    if (platform::IsExecutableKind(path) && !AskYesNo(OpenProgramQuestion(path), parent)) return;
    CDesktopLauncher& launcher = DesktopLauncher();
    const platform::OpenOutcome outcome = launcher.Open(path);
    switch (outcome.result) {
        case platform::OpenOutcome::Result::Opened:
            return;
        case platform::OpenOutcome::Result::NoAssociation:
            OfferOpenWithOrShow(launcher, path, parent, outcome.errorText);
            return;
        case platform::OpenOutcome::Result::Failed:
            ShowMessageBox(outcome.errorText, BoxKind::Error, {}, parent);
            return;
    }
}
