// The About dialog: the product's name, version and a line of information, links to the web
// page and to the support and sales addresses, and two lines drawn across it.
#pragma once

#include <wx/dialog.h>

class CDlgAbout : public wxDialog {
public:
    explicit CDlgAbout(wxWindow* parent);

private:
    void OnPaint(wxPaintEvent& event);
};
