/*
 * Builds image lists by painting each picture on a magenta bitmap and masking that colour out, and
 * holds the pictures shared between lists. The pictures use fixed coordinates for a 16 x 16 image
 * and don't scale.
 */
#include "app/res/DrawnImages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace {

// Pixels of exactly this colour vanish from the finished image, so no picture may paint with it.
const wxColour kTransparent(255, 0, 255);

}  // namespace

wxImageList* DrawImageList(int size, int count, const std::function<void(wxDC&, int)>& draw) {
    auto* images = new wxImageList(size, size, true, count);
    for (int index = 0; index < count; ++index) {
        wxBitmap bitmap(size, size, 24);
        {
            // The inner block ends the device context before Add, because a bitmap should not
            // still be selected into one when it is used elsewhere.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(kTransparent));
            dc.Clear();
            draw(dc, index);
        }
        images->Add(bitmap, kTransparent);
    }
    return images;
}

namespace drawn {

void Book(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(30, 80, 30)));
    dc.SetBrush(wxBrush(wxColour(70, 150, 70)));
    dc.DrawRectangle(3, 1, 10, 14);
    dc.SetPen(wxPen(*wxWHITE));
    dc.DrawLine(5, 4, 11, 4);
    dc.DrawLine(5, 6, 11, 6);
}

void StickyNote(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(150, 130, 40)));
    dc.SetBrush(wxBrush(wxColour(250, 235, 120)));
    dc.DrawRectangle(2, 2, 12, 12);
    dc.DrawLine(4, 6, 12, 6);
    dc.DrawLine(4, 9, 12, 9);
}

void TickedBox(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(60, 60, 60)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(2, 2, 12, 12);
    // The tick is two strokes meeting at (7, 11), in a wider pen.
    dc.SetPen(wxPen(wxColour(30, 140, 60), 2));
    dc.DrawLine(4, 8, 7, 11);
    dc.DrawLine(7, 11, 12, 4);
}

void ContactCard(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(60, 60, 60)));
    dc.SetBrush(wxBrush(wxColour(235, 235, 250)));
    dc.DrawRectangle(1, 3, 14, 10);
    dc.SetBrush(wxBrush(wxColour(70, 110, 190)));
    dc.DrawCircle(5, 7, 2);
    dc.DrawRectangle(3, 9, 5, 3);
    dc.DrawLine(9, 6, 13, 6);
    dc.DrawLine(9, 9, 13, 9);
}

}  // namespace drawn
