// The main window opens the wizards and the search over the selected node's store: the folder
// tree's commands come here, so that the tree does not need to know those windows.
#include "app/browse/frame/MainFrame.h"
#include "app/browse/live/LiveExportSheet.h"
#include "app/browse/search/DlgSearch.h"
#include "app/browse/wizards/ExportSheet.h"
#include "app/browse/wizards/SaveAttachSheet.h"
#include "app/browse/wizards/SaveSheet.h"
#include "app/browse/wizards/SaveTargetPage.h"
#include "app/model/CommandTable.h"

void CMainFrame::RunSaveItemsWizard(int id) {
    CSaveSheet sheet(L"Export PST Files", this, MailStore());
    sheet.TargetPage()->m_initialSaveFormat = command::FolderSaveFormat(id);
    sheet.ShowModal();
}

void CMainFrame::RunSaveAttachmentsWizard() {
    CSaveAttachSheet sheet(L"Export PST Files", this);
    sheet.ShowModal();
}

void CMainFrame::RunExportToPstWizard() {
    CExportSheet sheet(L"Export PST Files", this, MailStore());
    sheet.ShowModal();
}

void CMainFrame::RunLiveExportWizard(const wxString& caption, int mode) {
    CExportInLiveExchangeSheet sheet(caption, this, MailStore());
    sheet.SetExportMode(mode);
    sheet.ShowModal();
}

void CMainFrame::RunSearch() {
    CDlgSearch dialog(this, this);
    dialog.ShowModal();
}
