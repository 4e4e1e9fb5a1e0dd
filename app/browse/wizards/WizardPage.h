// One page of a wizard sheet (CWizardSheet). The sheet makes the page's window when the page is
// added and shows one page at a time; a page builds its controls in OnInitDialog, which the sheet
// calls once, just before the page is first shown. The navigation hooks answer as a wizard page
// does: OnWizardNext and OnWizardBack give 0 to move on, -1 to stay.
#pragma once

#include <wx/panel.h>

class CWizardSheet;

class CWizardPage : public wxPanel {
public:
    CWizardPage() = default;

    // The sheet the page was added to; null before that.
    CWizardSheet* Sheet() const { return m_sheet; }
    bool IsInitialised() const { return m_initialised; }

    // Builds the page's controls; true.
    virtual bool OnInitDialog() { return true; }
    // The page becomes the shown one; true.
    virtual bool OnSetActive() { return true; }
    // Next was pressed on this page: 0 goes to the following page, -1 stays.
    virtual int OnWizardNext() { return 0; }
    // Back was pressed on this page: 0 goes to the page before, -1 stays.
    virtual int OnWizardBack() { return 0; }
    // Finish was pressed on this page: true ends the wizard.
    virtual bool OnWizardFinish() { return true; }

private:
    friend class CWizardSheet;
    CWizardSheet* m_sheet = nullptr;
    bool m_initialised = false;
};
