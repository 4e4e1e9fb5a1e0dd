// The live export wizard's pages and its title by export mode.
#include "app/browse/live/LiveExportSheet.h"

#include "app/browse/live/LiveStatusPage.h"
#include "app/browse/live/LiveTargetPage.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/export/ExchangeTarget.h"

// Builds the live export wizard as four pages in a fixed order and gives it a title that fits the
// export mode. The mode starts as the live mailbox and may be replaced before the dialog is
// initialised, when the title is looked up. On destruction the run is ended before the pages can
// go.
wxString LiveExportTitle(int mode) {
    switch (mode) {
        case EXPORT_LIVE_MAILBOX:
            return L"Export Item in Live Exchange Mailbox";
        case EXPORT_LIVE_PUBLIC_FOLDER:
            return L"Export Item in Live Exchange Public Folder";
        case EXPORT_LIVE_ARCHIVE:
            return L"Export Item in Live Exchange Archive Mailbox";
        case EXPORT_O365_MAILBOX:
            return L"Export Item in Office365 Mailbox";
        case EXPORT_O365_PUBLIC_FOLDER:
            return L"Export Item in Office365 Public Folder";
        case EXPORT_O365_ARCHIVE:
            return L"Export Item in Office365 Archive Mailbox";
        default:
            return wxString();
    }
}

CExportInLiveExchangeSheet::CExportInLiveExchangeSheet(const wxString& caption, wxWindow* parent,
                                                       CMailStoreLibrary* mailStore, int firstPage)
    : CRunWizardSheet(parent, caption, firstPage),
      m_sourcePage(new CSourceFolderPage()),
      m_targetPage(new CExportInLiveExchangeTargetPage()),
      m_filterPage(new CSourceFilterPage(1)),
      m_statusPage(new CExportInLiveExchangeStatusPage(mailStore)),
      m_exportMode(EXPORT_LIVE_MAILBOX) {
    // Shown in this order whatever the members' order.
    AddPage(m_sourcePage);
    AddPage(m_filterPage);
    // This must stay at position 2, counted from zero: the status page fetches its target through
    // GetPage(2), and another page there would leave it without one.
    AddPage(m_targetPage);
    AddPage(m_statusPage);
}

CExportInLiveExchangeSheet::~CExportInLiveExchangeSheet() { m_statusPage->EndRunAndWriters(); }

// The mode is read once here, so a later SetExportMode changes the field but not the title.
void CExportInLiveExchangeSheet::OnInitDialog() {
    const wxString title = LiveExportTitle(m_exportMode);
    if (!title.empty()) SetTitle(title);
}
