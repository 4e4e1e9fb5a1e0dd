// The main window's work on listed messages: the preview of the selected row and opening a
// message or one of its attachments in the desktop's programs.
#include "app/browse/MainFrame.h"

bool CMainFrame::GetSelectedItemRow(ItemRowIds&) const { return false; }

void CMainFrame::ShowPreview(const ItemRowIds*) {}

void CMainFrame::OpenItem(const ItemRowIds*) {}

void CMainFrame::OpenAttachment(const std::wstring&, int) {}
