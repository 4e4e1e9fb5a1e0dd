// The save-attachments wizard's pages and title.
#include "app/browse/SaveAttachSheet.h"

#include "app/browse/SaveAttachStatusPage.h"
#include "app/browse/SaveAttachTargetPage.h"
#include "app/browse/SourceFilterPage.h"
#include "app/browse/SourceFolderPage.h"

CSaveAttachSheet::CSaveAttachSheet(const wxString& caption, wxWindow* parent, int firstPage)
    : CRunWizardSheet(parent, caption, firstPage),
      m_sourcePage(new CSourceFolderPage()),
      m_filterPage(new CSourceFilterPage(0)),
      m_targetPage(new CSaveAttachTargetPage()),
      m_statusPage(new CSaveAttachStatusPage()) {
    AddPage(m_sourcePage);
    AddPage(m_filterPage);
    AddPage(m_targetPage);
    AddPage(m_statusPage);
}

void CSaveAttachSheet::OnInitDialog() { SetTitle(L"Save Attachment in Disk"); }
