// The export-to-PST wizard's pages and title.
#include "app/browse/wizards/ExportSheet.h"

#include "app/browse/wizards/ExportStatusPage.h"
#include "app/browse/wizards/ExportTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"

// Builds the wizard from its four pages. Pages find one another by position: the run looks up the
// source at 0, the filter at 1 and the target at 2, so the AddPage order is a rule, whatever the
// order of the members.
CExportSheet::CExportSheet(const wxString& caption, wxWindow* parent, CMailStoreLibrary* mailStore,
                           int firstPage)
    : CRunWizardSheet(parent, caption, firstPage),
      m_sourcePage(new CSourceFolderPage()),
      m_targetPage(new CExportTargetPage()),
      m_filterPage(new CSourceFilterPage(1)),
      m_statusPage(new CExportStatusPage(mailStore)) {
    AddPage(m_sourcePage);
    AddPage(m_filterPage);
    AddPage(m_targetPage);
    AddPage(m_statusPage);
}

void CExportSheet::OnInitDialog() { SetTitle(L"Export Item in PST"); }
