// The stop question of the save and export wizards.
#include "app/browse/wizards/RunWizardSheet.h"

#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/wizards/RunStatusPage.h"

CRunStatusPage* CRunWizardSheet::StatusPage() const {
    return dynamic_cast<CRunStatusPage*>(GetPage(GetPageCount() - 1));
}

bool CRunWizardSheet::ConfirmStop() {
    CRunStatusPage* page = StatusPage();
    if (!page || GetActivePage() != page || page->IsDone()) return true;
    page->SetStopFlag(STOP_FLAG_PAUSE);
    const BoxAnswer answer =
        ShowMessageBox(L"Do you want to stop process?", BoxKind::YesNo, L"Confirmation", this);
    // The run may have ended while the question was open: its end already set the flag.
    if (page->IsDone()) return false;
    if (answer == BoxAnswer::Yes)
        page->StopByUser();
    else
        page->SetStopFlag(STOP_FLAG_RUN);
    return false;
}

void CRunWizardSheet::OnCancelCommand() {
    if (ConfirmStop()) CWizardSheet::OnCancelCommand();
}

void CRunWizardSheet::OnCloseBox() {
    if (ConfirmStop()) CWizardSheet::OnCloseBox();
}
