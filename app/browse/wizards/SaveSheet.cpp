// The save-items wizard's pages and title.
#include "app/browse/wizards/SaveSheet.h"

#include "app/browse/wizards/SaveStatusPage.h"
#include "app/browse/wizards/SaveTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"

// Assembles the save wizard from four pages; here mailStore is handed only to the status page,
// which runs the work.
CSaveSheet::CSaveSheet(const wxString& caption, wxWindow* parent, CMailStoreLibrary* mailStore, int firstPage)
    : CRunWizardSheet(parent, caption, firstPage),
      m_sourcePage(new CSourceFolderPage()),
      m_filterPage(new CSourceFilterPage(0)),
      m_targetPage(new CSaveTargetPage()),
      m_statusPage(new CSaveStatusPage(mailStore)) {
    // Keep this order: TakeRunSource expects the source page at 0 and the filter page at 1, and
    // ConfirmStop needs the status page last.
    AddPage(m_sourcePage);
    AddPage(m_filterPage);
    AddPage(m_targetPage);
    AddPage(m_statusPage);
}

void CSaveSheet::OnInitDialog() { SetTitle(L"Save Items in MSG/EML etc. Format"); }
