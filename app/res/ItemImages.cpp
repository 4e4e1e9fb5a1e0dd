#include "app/res/ItemImages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <functional>

#include "app/model/ItemRow.h"
#include "app/res/DrawnImages.h"

namespace {

void DrawClosedEnvelope(wxDC& dc, int size) {
    const int right = size - 2;
    const int bottom = size * 3 / 4;
    dc.SetPen(wxPen(wxColour(120, 100, 40)));
    dc.SetBrush(wxBrush(wxColour(250, 225, 140)));
    dc.DrawRectangle(1, size / 4, right, bottom - size / 4 + 1);
    dc.DrawLine(1, size / 4, size / 2, size / 2 + 1);
    dc.DrawLine(right, size / 4, size / 2 - 1, size / 2 + 1);
}

void DrawOpenEnvelope(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(120, 120, 120)));
    dc.SetBrush(*wxWHITE_BRUSH);
    const wxPoint flap[] = {{1, 7}, {8, 2}, {14, 7}};
    dc.DrawPolygon(3, flap);
    dc.DrawRectangle(1, 7, 14, 7);
    dc.DrawLine(1, 7, 8, 11);
    dc.DrawLine(14, 7, 7, 11);
}

void DrawExclamation(wxDC& dc, int size) {
    dc.SetPen(wxPen(wxColour(210, 30, 30), 2));
    dc.DrawLine(size / 2, 1, size / 2, size - 5);
    dc.DrawLine(size / 2, size - 3, size / 2, size - 1);
}

void DrawDownArrow(wxDC& dc) {
    const wxColour blue(40, 80, 200);
    dc.SetPen(wxPen(blue, 2));
    dc.DrawLine(8, 2, 8, 10);
    dc.SetPen(wxPen(blue));
    dc.SetBrush(wxBrush(blue));
    const wxPoint head[] = {{4, 9}, {12, 9}, {8, 14}};
    dc.DrawPolygon(3, head);
}

void DrawPaperClip(wxDC& dc, int size) {
    dc.SetPen(wxPen(wxColour(80, 80, 90), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int width = size / 3 + 1;
    const int left = (size - width) / 2;
    dc.DrawRoundedRectangle(left, 1, width, size - 2, width / 2.0);
    dc.DrawLine(left + width / 2, 4, left + width / 2, size - 4);
}

void DrawCalendar(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(80, 80, 80)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(2, 2, 12, 12);
    dc.SetBrush(wxBrush(wxColour(200, 50, 50)));
    dc.DrawRectangle(2, 2, 12, 4);
    dc.SetPen(wxPen(wxColour(150, 150, 150)));
    for (int x = 5; x <= 11; x += 3) dc.DrawLine(x, 7, x, 13);
}

void DrawPerson(wxDC& dc, int x, const wxColour& colour) {
    dc.SetPen(wxPen(colour.ChangeLightness(60)));
    dc.SetBrush(wxBrush(colour));
    dc.DrawCircle(x + 3, 5, 3);
    dc.DrawRoundedRectangle(x, 9, 7, 6, 2);
}

void DrawRowImage(wxDC& dc, int index) {
    switch (index) {
        case itemimage::kUnreadNote:
            DrawClosedEnvelope(dc, 16);
            break;
        case itemimage::kReadNote:
            DrawOpenEnvelope(dc);
            break;
        case itemimage::kHighImportance:
            DrawExclamation(dc, 16);
            break;
        case itemimage::kLowImportance:
            DrawDownArrow(dc);
            break;
        case itemimage::kAttachment:
            DrawPaperClip(dc, 16);
            break;
        case itemimage::kAppointment:
            DrawCalendar(dc);
            break;
        case itemimage::kActivity:
            drawn::Book(dc);
            break;
        case itemimage::kStickyNote:
            drawn::StickyNote(dc);
            break;
        case itemimage::kTask:
            drawn::TickedBox(dc);
            break;
        case itemimage::kContact:
            drawn::ContactCard(dc);
            break;
        case itemimage::kDistributionList:
            DrawPerson(dc, 1, wxColour(120, 150, 210));
            DrawPerson(dc, 8, wxColour(90, 170, 110));
            break;
        default:
            break;
    }
}

void DrawHeaderImage(wxDC& dc, int index) {
    switch (index) {
        case 0:
            DrawClosedEnvelope(dc, 12);
            break;
        case 1:
            DrawExclamation(dc, 12);
            break;
        default:
            DrawPaperClip(dc, 12);
            break;
    }
}

}  // namespace

wxImageList* CreateItemRowImages() { return DrawImageList(16, itemimage::kCount, DrawRowImage); }

wxImageList* CreateItemHeaderImages() { return DrawImageList(12, 3, DrawHeaderImage); }
