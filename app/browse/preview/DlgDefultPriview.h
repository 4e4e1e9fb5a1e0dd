// What the preview pane shows while no message is previewed: a white page with the program's
// preview picture in its top-left corner.
#pragma once

#include <wx/panel.h>

class CDlgDefultPriview : public wxPanel {
public:
    explicit CDlgDefultPriview(wxWindow* parent);

private:
    void OnPaint(wxPaintEvent& event);
};
