// The wizard frame: a page area above a row of buttons, navigation through the pages' hooks, and
// the Cancel and close-box hooks that sheets with a running last page override.
#include "app/browse/wizards/WizardSheet.h"

#include <wx/sizer.h>
#include <wx/statline.h>

#include "app/browse/wizards/WizardPage.h"

// Runs a modal dialog over a list of pages, of which m_active is the index of the shown one. The
// button handlers check that their button is on, ask the active page's hook and, if it agrees,
// pass the neighbouring index to Activate. Activate leaves the buttons as they are, so a page that
// needs others asks for them through SetWizardButtons. Pages must be added before ShowModal, which
// picks the first one.
CWizardSheet::CWizardSheet(wxWindow* parent, const wxString& caption, int firstPage)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_firstPage(firstPage) {
    m_book = new wxSimplebook(this, wxID_ANY);
    m_back = new wxButton(this, wxID_BACKWARD, L"< Back");
    m_next = new wxButton(this, wxID_FORWARD, L"Next >");
    m_finish = new wxButton(this, wxID_APPLY, L"Finish");
    m_cancel = new wxButton(this, wxID_CANCEL, L"Cancel");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(m_back, 0, wxRIGHT, 2);
    buttons->Add(m_next, 0, wxRIGHT, 2);
    buttons->Add(m_finish, 0, wxRIGHT, 10);
    buttons->Add(m_cancel, 0);
    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(m_book, 1, wxEXPAND | wxALL, 10);
    layout->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    layout->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizer(layout);
    SetMinClientSize(FromDIP(wxSize(900, 500)));

    // Bound on the sheet, ahead of the dialog's own handling of these ids.
    Bind(wxEVT_BUTTON, &CWizardSheet::OnBack, this, wxID_BACKWARD);
    Bind(wxEVT_BUTTON, &CWizardSheet::OnNext, this, wxID_FORWARD);
    Bind(wxEVT_BUTTON, &CWizardSheet::OnFinish, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &CWizardSheet::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CWizardSheet::OnClose, this);
    // Escape would end the dialog past the Cancel hook.
    SetEscapeId(wxID_NONE);
    // Applied at once, not posted: Next alone is on until a page asks for something else.
    ApplyButtons(PSWIZB_NEXT);
}

// The page must not have a window yet, since Create makes it here as a child of the book. Book and
// m_pages grow together, so one index serves both.
void CWizardSheet::AddPage(CWizardPage* page) {
    page->Create(m_book, wxID_ANY);
    page->m_sheet = this;
    m_book->AddPage(page, wxString());
    m_pages.push_back(page);
}

// Null for an index out of range, which includes the -1 that m_active holds before the first page
// is shown.
CWizardPage* CWizardSheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return m_pages[static_cast<std::size_t>(index)];
}

CWizardPage* CWizardSheet::GetActivePage() const { return GetPage(m_active); }

void CWizardSheet::SetWizardButtons(int flags) {
    // As a posted request: the page that asks is usually still inside its own handler.
    CallAfter([this, flags] { ApplyButtons(flags); });
}

// With PSWIZB_BACK | PSWIZB_FINISH (5), Back is on, Next is hidden and Finish is shown and
// enabled; with PSWIZB_DISABLEDFINISH (8), Finish takes Next's place but is greyed.
void CWizardSheet::ApplyButtons(int flags) {
    const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    m_back->Enable((flags & PSWIZB_BACK) != 0);
    m_next->Show(!finish);
    m_next->Enable((flags & PSWIZB_NEXT) != 0);
    m_finish->Show(finish);
    m_finish->Enable((flags & PSWIZB_FINISH) != 0);
    if (m_finish->IsShown() && m_finish->IsEnabled())
        m_finish->SetDefault();
    else if (m_next->IsShown() && m_next->IsEnabled())
        m_next->SetDefault();
    Layout();
}

int CWizardSheet::ShowModal() {
    OnInitDialog();
    // A first page past the end falls back to page 0. The page is built before Fit, so that its
    // controls count towards the size.
    Activate(m_firstPage < GetPageCount() ? m_firstPage : 0);
    Fit();
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CWizardSheet::Activate(int index) {
    CWizardPage* page = GetPage(index);
    if (!page) return;
    // Set before the page's hooks run, so that GetActivePage already gives the new page inside
    // them.
    m_active = index;
    m_book->ChangeSelection(static_cast<std::size_t>(index));
    if (!page->m_initialised) {
        // Set ahead of the call, so that a nested activation can't build the controls twice.
        page->m_initialised = true;
        page->OnInitDialog();
        page->Layout();
    }
    page->OnSetActive();
}

void CWizardSheet::OnBack(wxCommandEvent&) {
    if (!m_back->IsEnabled()) return;
    CWizardPage* page = GetActivePage();
    // The hook is asked last, only when there is a page to go back to.
    if (!page || m_active == 0 || page->OnWizardBack() != 0) return;
    Activate(m_active - 1);
}

void CWizardSheet::OnNext(wxCommandEvent&) {
    if (!m_next->IsShown() || !m_next->IsEnabled()) return;
    CWizardPage* page = GetActivePage();
    if (!page || m_active + 1 >= GetPageCount() || page->OnWizardNext() != 0) return;
    Activate(m_active + 1);
}

void CWizardSheet::OnFinish(wxCommandEvent&) {
    if (!m_finish->IsShown() || !m_finish->IsEnabled()) return;
    CWizardPage* page = GetActivePage();
    if (page && !page->OnWizardFinish()) return;
    EndModal(wxID_OK);
}

void CWizardSheet::OnCancel(wxCommandEvent&) {
    if (m_cancel->IsEnabled()) OnCancelCommand();
}

void CWizardSheet::OnCancelCommand() { EndModal(wxID_CANCEL); }

void CWizardSheet::OnCloseBox() { EndModal(wxID_CANCEL); }

void CWizardSheet::OnClose(wxCloseEvent& event) {
    // Outside the modal loop EndModal doesn't apply, so the event goes on to the default handling.
    if (!IsModal()) {
        event.Skip();
        return;
    }
    if (m_closeBoxEnabled)
        OnCloseBox();
    else if (event.CanVeto())
        event.Veto();
}
