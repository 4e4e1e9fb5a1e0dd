/*
 * Paints one fixed picture on a white panel: the constructor binds the paint event to OnPaint,
 * which redraws everything from constant coordinates and keeps no state between calls.
 */
#include "app/browse/preview/DlgDefultPriview.h"

#include <wx/dcbuffer.h>

CDlgDefultPriview::CDlgDefultPriview(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    // The wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &CDlgDefultPriview::OnPaint, this);
}

// The picture: a pale open envelope with a page rising from it.
void CDlgDefultPriview::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxColour line(190, 200, 215);
    dc.SetPen(wxPen(line, 2));
    dc.SetBrush(wxBrush(wxColour(246, 248, 252)));
    dc.DrawRectangle(34, 14, 52, 44);  // the page
    dc.SetPen(wxPen(wxColour(215, 222, 232), 2));
    for (int y = 24; y <= 44; y += 7) dc.DrawLine(42, y, 78, y);
    dc.SetPen(wxPen(line, 2));
    dc.SetBrush(wxBrush(wxColour(232, 237, 245)));
    // Drawn after the page, so that the filled envelope covers the page's lower corners.
    const wxPoint body[] = {{20, 40}, {60, 68}, {100, 40}, {100, 92}, {20, 92}};
    dc.DrawPolygon(5, body);
    dc.DrawLine(20, 92, 52, 64);
    dc.DrawLine(100, 92, 68, 64);
}
