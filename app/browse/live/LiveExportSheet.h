// The live export wizard: the ticked source folders, the filter, the live mailbox target (log-on
// route and what to export into) and the run with its parallel writers. The export mode (mailbox,
// public folders or archive, live or Office 365) is handed over before the sheet is shown and
// chooses the title and the target page's first choices.
#pragma once

#include "app/browse/wizards/RunWizardSheet.h"

class CExportInLiveExchangeStatusPage;
class CExportInLiveExchangeTargetPage;
class CMailStoreLibrary;
class CSourceFilterPage;
class CSourceFolderPage;

class CExportInLiveExchangeSheet : public CRunWizardSheet {
public:
    CExportInLiveExchangeSheet(const wxString& caption, wxWindow* parent, CMailStoreLibrary* mailStore,
                               int firstPage = 0);
    // A run still going on ends first: its writers use the target page's target.
    ~CExportInLiveExchangeSheet() override;

    void SetExportMode(int mode) { m_exportMode = mode; }
    int GetExportMode() const { return m_exportMode; }

    CSourceFolderPage* SourcePage() const { return m_sourcePage; }
    CExportInLiveExchangeTargetPage* TargetPage() const { return m_targetPage; }
    CSourceFilterPage* FilterPage() const { return m_filterPage; }
    CExportInLiveExchangeStatusPage* StatusPage() const { return m_statusPage; }

protected:
    // The title of the export mode; any other mode keeps the caption.
    void OnInitDialog() override;

private:
    CSourceFolderPage* m_sourcePage;
    CExportInLiveExchangeTargetPage* m_targetPage;
    CSourceFilterPage* m_filterPage;
    CExportInLiveExchangeStatusPage* m_statusPage;
    int m_exportMode;
};

// The title the sheet takes for the export mode; empty for a mode that has none.
wxString LiveExportTitle(int mode);
