// The save-attachments wizard's pages and title.
#include "app/browse/wizards/SaveAttachSheet.h"

#include "app/browse/wizards/SaveAttachStatusPage.h"
#include "app/browse/wizards/SaveAttachTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"

// Creates the four pages and adds them to the sheet; the last one later runs the work from the
// choices made on the others.
CSaveAttachSheet::CSaveAttachSheet(const wxString& caption, wxWindow* parent, int firstPage)
    : CRunWizardSheet(parent, caption, firstPage),
      m_sourcePage(new CSourceFolderPage()),
      m_filterPage(new CSourceFilterPage(0)),
      m_targetPage(new CSaveAttachTargetPage()),
      m_statusPage(new CSaveAttachStatusPage()) {
    // The order matters: the status page fetches its target settings from GetPage(2), and
    // ConfirmStop looks for the run on the last page.
    AddPage(m_sourcePage);
    AddPage(m_filterPage);
    AddPage(m_targetPage);
    AddPage(m_statusPage);
}

void CSaveAttachSheet::OnInitDialog() { SetTitle(L"Save Attachment in Disk"); }
