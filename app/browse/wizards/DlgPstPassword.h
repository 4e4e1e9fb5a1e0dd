// The "PST Password" dialog: asks for the password of an existing PST file that an export is to
// add to, for the mail library, which sends the question to the export run's window while it
// logs on to the file. It names the file and takes the password in a hidden text box.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/Window.h"

struct PstPasswordRequest;

class CDlgPstPassword : public wxDialog {
public:
    CDlgPstPassword(wxWindow* parent, const std::wstring& pstPath);

    wxTextCtrl* PasswordEdit() const { return m_passwordEdit; }
    // Writes the typed password into the request, zero-ended (cut to its room), and wipes the
    // box and the copies taken of it.
    void TakePassword(PstPasswordRequest& request);

private:
    wxTextCtrl* m_passwordEdit;
};

// Answers the mail library's password question with the dialog, owned by the parent: 1 with the
// password in the request after OK, 0 after Cancel.
platform::LResult AskPstPassword(wxWindow* parent, PstPasswordRequest& request);
