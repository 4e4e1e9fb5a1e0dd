// Handing a file to the desktop as the shell's "open" does: files of an executable kind only
// after the user agreed, the default program of the file's type, the "Open With" choice when no
// program is associated with it, and the error text in a box when it can't be opened. The
// launcher is the seam that the window tests replace.
#pragma once

#include <string>

#include "platform/DesktopOpen.h"

class wxWindow;

class CDesktopLauncher {  // the real one uses platform/DesktopOpen.h and DlgOpenWith
public:
    virtual ~CDesktopLauncher() = default;
    virtual platform::OpenOutcome Open(const std::wstring& path);
    // The Open With choice for a file no program is associated with; false when it can't be offered.
    virtual bool OfferOpenWith(const std::wstring& path, wxWindow* parent, std::wstring& errorText);
};

CDesktopLauncher& DesktopLauncher();
void SetDesktopLauncher(CDesktopLauncher* launcher);  // tests; null brings the real one back

// Opens the file as the shell's "open" does: when it is of an executable kind the user is asked
// first (AskYesNo; No opens nothing); then Open; NoAssociation → OfferOpenWith (when that can't
// be offered, the error text in a box); Failed → the error text in a box (ShowMessageBox, Error).
void ShellOpenFile(const std::wstring& path, wxWindow* parent);
