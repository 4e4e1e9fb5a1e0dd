// The save-items wizard: the ticked source folders, the filter, the target folder and format,
// and the run.
#pragma once

#include "app/browse/wizards/RunWizardSheet.h"

class CMailStoreLibrary;
class CSaveStatusPage;
class CSaveTargetPage;
class CSourceFilterPage;
class CSourceFolderPage;

class CSaveSheet : public CRunWizardSheet {
public:
    CSaveSheet(const wxString& caption, wxWindow* parent, CMailStoreLibrary* mailStore, int firstPage = 0);

    CSourceFolderPage* SourcePage() const { return m_sourcePage; }
    CSourceFilterPage* FilterPage() const { return m_filterPage; }
    CSaveTargetPage* TargetPage() const { return m_targetPage; }
    CSaveStatusPage* StatusPage() const { return m_statusPage; }

protected:
    void OnInitDialog() override;

private:
    CSourceFolderPage* m_sourcePage;
    CSourceFilterPage* m_filterPage;
    CSaveTargetPage* m_targetPage;
    CSaveStatusPage* m_statusPage;
};
