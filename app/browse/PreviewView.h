// The "Item Preview" pane. Without an item it shows its empty view: a plain white page.
#pragma once

#include <wx/panel.h>

class CMessageInfo;

class CSCPreviewView : public wxPanel {
public:
    explicit CSCPreviewView(wxWindow* parent);
    void ShowDefaultView();
    // With null: the empty view.
    void ShowItem(CMessageInfo* record);
};
