// A wizard: a modal dialog that shows its pages one at a time with the buttons "< Back",
// "Next >", "Finish" and "Cancel". Pages choose which buttons are on (SetWizardButtons, applied
// after the current event, as a posted request would be). Cancel and the close box go through
// overridable hooks, so that a sheet whose last page runs work can ask before it stops, relabel
// Cancel, and refuse to close while that work goes on.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/simplebook.h>

#include <vector>

class CWizardPage;

// Wizard button flags (SetWizardButtons).
inline constexpr int PSWIZB_BACK = 1;
inline constexpr int PSWIZB_NEXT = 2;
inline constexpr int PSWIZB_FINISH = 4;
inline constexpr int PSWIZB_DISABLEDFINISH = 8;

class CWizardSheet : public wxDialog {
public:
    CWizardSheet(wxWindow* parent, const wxString& caption, int firstPage = 0);

    // Takes the page (its window is made here, in the sheet's page area) and appends it.
    void AddPage(CWizardPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CWizardPage* GetPage(int index) const;
    CWizardPage* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }

    // Which of Back, Next and Finish are on (PSWIZB_* flags). Finish, or a disabled Finish, takes
    // the place of Next. Applied after the current event has been handled.
    void SetWizardButtons(int flags);
    // The Cancel button (id wxID_CANCEL), for its text and its enabled state.
    wxButton* CancelButton() const { return m_cancel; }
    // Whether the close box may close the sheet; while off, closing is refused.
    void EnableCloseBox(bool enable) { m_closeBoxEnabled = enable; }
    bool IsCloseBoxEnabled() const { return m_closeBoxEnabled; }

    // Shows the first page and runs the sheet; wxID_OK after Finish, wxID_CANCEL otherwise.
    int ShowModal() override;

protected:
    // Called once before the sheet is shown (after every page was added).
    virtual void OnInitDialog() {}
    // Cancel was pressed; the default ends the sheet with wxID_CANCEL.
    virtual void OnCancelCommand();
    // The close box was used while it is enabled; the default ends the sheet with wxID_CANCEL.
    virtual void OnCloseBox();

private:
    void OnBack(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnFinish(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Activate(int index);
    void ApplyButtons(int flags);

    wxSimplebook* m_book;
    wxButton* m_back;
    wxButton* m_next;
    wxButton* m_finish;
    wxButton* m_cancel;
    std::vector<CWizardPage*> m_pages;  // child windows of the book; it destroys them
    int m_firstPage;
    int m_active = -1;
    bool m_closeBoxEnabled = true;
};
