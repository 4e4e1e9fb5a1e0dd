/*
 * Asks for the password of one PST file and hands it over in a fixed-size buffer supplied by the
 * caller. The typed text is copied there after OK, then the local copy is overwritten and the edit
 * control is emptied.
 */
#include "app/browse/wizards/DlgPstPassword.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/SecretMemory.h"
#include "shared/PstPasswordRequest.h"

namespace {

constexpr int kTextWidth = 420;

}  // namespace

CDlgPstPassword::CDlgPstPassword(wxWindow* parent, const std::wstring& pstPath)
    : wxDialog(parent, wxID_ANY, L"PST Password") {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* intro = new wxStaticText(this, wxID_ANY,
                                   L"The PST file \"" + pstPath +
                                       L"\" is protected by a password. "
                                       L"Please enter its password.");
    intro->Wrap(FromDIP(kTextWidth));
    column->Add(intro, 0, wxALL, 12);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, L"Password:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_passwordEdit =
        new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    // One place is kept for the terminating null: a capacity of 8 would allow 7 characters.
    m_passwordEdit->SetMaxLength(PstPasswordRequest::kCapacity - 1);
    row->Add(m_passwordEdit, 1, wxEXPAND);
    column->Add(row, 0, wxLEFT | wxRIGHT | wxEXPAND, 12);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 12);
    SetSizerAndFit(column);
    CentreOnParent();
    m_passwordEdit->SetFocus();
}

void CDlgPstPassword::TakePassword(PstPasswordRequest& request) {
    wxString typed = m_passwordEdit->GetValue();
    const wchar_t* chars = typed.wc_str();
    const std::size_t length = std::min<std::size_t>(typed.length(), PstPasswordRequest::kCapacity - 1);
    std::copy(chars, chars + length, request.password);
    request.password[length] = L'\0';
    // Must follow the copy, because chars points into typed's own buffer.
    platform::WipeMemory(const_cast<wchar_t*>(chars), typed.length() * sizeof(wchar_t));
    m_passwordEdit->Clear();
}

// Returns 1 after OK, even with an empty password, and 0 otherwise, with the request left
// untouched. A null path is shown as an empty name.
platform::LResult AskPstPassword(wxWindow* parent, PstPasswordRequest& request) {
    CDlgPstPassword dialog(parent, request.path != nullptr ? request.path : L"");
    if (dialog.ShowModal() != wxID_OK) return 0;
    dialog.TakePassword(request);
    return 1;
}
