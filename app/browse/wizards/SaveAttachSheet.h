// The save-attachments wizard: the ticked source folders, the filter, the target folder and its
// sub-folder choices, and the run.
#pragma once

#include "app/browse/wizards/RunWizardSheet.h"

class CSaveAttachStatusPage;
class CSaveAttachTargetPage;
class CSourceFilterPage;
class CSourceFolderPage;

class CSaveAttachSheet : public CRunWizardSheet {
public:
    CSaveAttachSheet(const wxString& caption, wxWindow* parent, int firstPage = 0);

    CSourceFolderPage* SourcePage() const { return m_sourcePage; }
    CSourceFilterPage* FilterPage() const { return m_filterPage; }
    CSaveAttachTargetPage* TargetPage() const { return m_targetPage; }
    CSaveAttachStatusPage* StatusPage() const { return m_statusPage; }

protected:
    void OnInitDialog() override;

private:
    CSourceFolderPage* m_sourcePage;
    CSourceFilterPage* m_filterPage;
    CSaveAttachTargetPage* m_targetPage;
    CSaveAttachStatusPage* m_statusPage;
};
