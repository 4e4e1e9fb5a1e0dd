// A wizard whose last page runs the work (the save and export wizards): while the run goes on,
// Cancel reads "Stop" and, like the close box, asks whether to stop; the answer pauses the run
// while the question is open, and a confirmed stop only ends the run, never the wizard, which is
// left with Finish once the worker has ended.
#pragma once

#include "app/browse/wizards/WizardSheet.h"

class CRunStatusPage;

class CRunWizardSheet : public CWizardSheet {
public:
    using CWizardSheet::CWizardSheet;

    // True when closing may go on: the status page is not shown, or its run has ended. Otherwise
    // the question is asked and the answer applied; false.
    bool ConfirmStop();

protected:
    void OnCancelCommand() override;
    void OnCloseBox() override;
    // The status page: the sheet's last page.
    CRunStatusPage* StatusPage() const;
};
