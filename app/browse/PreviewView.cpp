#include "app/browse/PreviewView.h"

CSCPreviewView::CSCPreviewView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundColour(*wxWHITE);
}

void CSCPreviewView::ShowDefaultView() { Refresh(); }

void CSCPreviewView::ShowItem(CMessageInfo* record) {
    if (record == nullptr) ShowDefaultView();
}
