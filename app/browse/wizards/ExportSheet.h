// The export-to-PST wizard: the ticked source folders, the filter, the target PST and the run.
#pragma once

#include "app/browse/wizards/RunWizardSheet.h"

// Keeps a typed pointer to each of the wizard's four pages, so that callers reach a page without a
// cast. The pages themselves don't use these getters: when the status page becomes active, it
// fetches its settings from the others through the sheet, by position.
class CExportStatusPage;
class CExportTargetPage;
class CMailStoreLibrary;
class CSourceFilterPage;
class CSourceFolderPage;

class CExportSheet : public CRunWizardSheet {
public:
    CExportSheet(const wxString& caption, wxWindow* parent, CMailStoreLibrary* mailStore, int firstPage = 0);

    CSourceFolderPage* SourcePage() const { return m_sourcePage; }
    CSourceFilterPage* FilterPage() const { return m_filterPage; }
    CExportTargetPage* TargetPage() const { return m_targetPage; }
    CExportStatusPage* StatusPage() const { return m_statusPage; }

protected:
    void OnInitDialog() override;

private:
    CSourceFolderPage* m_sourcePage;
    CExportTargetPage* m_targetPage;
    CSourceFilterPage* m_filterPage;
    CExportStatusPage* m_statusPage;
};
