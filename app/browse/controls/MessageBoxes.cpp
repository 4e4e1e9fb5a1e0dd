/*
 * Shows the program's message boxes, or passes the question to an installed answerer and opens no
 * window. AskYesNo goes through ShowMessageBox, so an answerer serves it as well.
 */
#include "app/browse/controls/MessageBoxes.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/browse/controls/ProductNames.h"

namespace {

// Built on first use and returned by reference, so the setter replaces the very object that
// ShowMessageBox tests.
MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

long StyleOf(BoxKind kind) {
    switch (kind) {
        case BoxKind::YesNo:
            return wxYES_NO | wxICON_QUESTION;
        case BoxKind::Error:
            return wxOK | wxICON_ERROR;
        case BoxKind::Information:
            break;
    }
    return wxOK | wxICON_INFORMATION;
}

}  // namespace

BoxAnswer ShowMessageBox(const std::wstring& text, BoxKind kind, const std::wstring& caption,
                         wxWindow* parent) {
    const std::wstring shownCaption = caption.empty() ? std::wstring(kApplicationName) : caption;
    if (Answerer()) return Answerer()(text, kind, shownCaption);
    if (parent == nullptr && wxTheApp != nullptr) parent = wxTheApp->GetTopWindow();
    wxMessageDialog box(parent, text, shownCaption, StyleOf(kind));
    const int answer = box.ShowModal();
    // A box with a single button gives Ok however it was closed.
    if (kind != BoxKind::YesNo) return BoxAnswer::Ok;
    // For a question, any result other than Yes counts as No.
    return answer == wxID_YES ? BoxAnswer::Yes : BoxAnswer::No;
}

bool AskYesNo(const std::wstring& text, wxWindow* parent) {
    return ShowMessageBox(text, BoxKind::YesNo, kConfirmationCaption, parent) == BoxAnswer::Yes;
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }
