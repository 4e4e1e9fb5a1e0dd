/*
 * Draws the small pictures for the folder tree's kinds of item and gathers them into one image
 * list. An image's index is its meaning: DrawImageList calls DrawImage once per index, and the
 * switch there picks the picture, so renumbering a case changes which picture an index shows. Most
 * pictures are a yellow folder with a mark painted over it, which is why the folder is drawn
 * first.
 */
#include "app/res/FolderImages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "app/res/DrawnImages.h"

namespace {

constexpr int kSize = 16;
const wxColour kOutline(90, 70, 20);
const wxColour kFolderYellow(240, 200, 90);

// The body starts one row below the tab and is painted over it, so of the tab only the top row, y
// = 3, stays visible.
void DrawFolder(wxDC& dc, const wxColour& fill) {
    dc.SetPen(wxPen(kOutline));
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(1, 3, 6, 3);    // the tab
    dc.DrawRectangle(1, 4, 14, 10);  // the body
}

// The coloured band goes over the top four rows of the white page, so it must be drawn second.
void DrawPage(wxDC& dc, const wxColour& header) {
    dc.SetPen(wxPen(wxColour(80, 80, 80)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(2, 1, 12, 14);
    dc.SetBrush(wxBrush(header));
    dc.DrawRectangle(2, 1, 12, 4);
}

// Both directions share the stem from y = 6 to 12; only the head differs, with its tip at y = 13
// for down and y = 5 for up.
void DrawArrow(wxDC& dc, bool down, const wxColour& colour) {
    dc.SetPen(wxPen(colour, 2));
    dc.DrawLine(10, 6, 10, 12);
    dc.SetPen(wxPen(colour));
    dc.SetBrush(wxBrush(colour));
    const wxPoint downHead[] = {{7, 10}, {13, 10}, {10, 13}};
    const wxPoint upHead[] = {{7, 8}, {13, 8}, {10, 5}};
    dc.DrawPolygon(3, down ? downHead : upHead);
}

// Sits in the lower right so that the folder behind it still shows; the two slanted lines meet at
// (10, 11) and form the flap.
void DrawEnvelope(wxDC& dc) {
    dc.SetPen(wxPen(wxColour(60, 60, 120)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(6, 7, 9, 7);
    dc.DrawLine(6, 7, 10, 11);
    dc.DrawLine(14, 7, 10, 11);
}

void DrawImage(wxDC& dc, int index) {
    switch (index) {
        case 0:  // a store: a drive
            dc.SetPen(wxPen(wxColour(70, 70, 70)));
            dc.SetBrush(wxBrush(wxColour(200, 200, 210)));
            dc.DrawRoundedRectangle(1, 4, 14, 9, 2);
            dc.SetBrush(wxBrush(wxColour(60, 170, 60)));
            dc.DrawRectangle(11, 9, 2, 2);
            break;
        case 1:  // calendar
            DrawPage(dc, wxColour(200, 50, 50));
            dc.SetPen(wxPen(wxColour(150, 150, 150)));
            // Gives three lines, at y = 7, 10 and 13, all below the page's coloured band.
            for (int y = 7; y <= 13; y += 3) dc.DrawLine(4, y, 12, y);
            break;
        case 2:  // drafts: a folder with a pencil
            DrawFolder(dc, kFolderYellow);
            dc.SetPen(wxPen(wxColour(40, 40, 160), 2));
            dc.DrawLine(6, 12, 12, 6);
            break;
        case 3:  // inbox
            DrawFolder(dc, kFolderYellow);
            DrawArrow(dc, true, wxColour(30, 90, 200));
            break;
        case 4:  // journal: a book
            drawn::Book(dc);
            break;
        case 5:  // notes: a sticky note
            drawn::StickyNote(dc);
            break;
        case 6:  // outbox
            DrawFolder(dc, kFolderYellow);
            DrawArrow(dc, false, wxColour(30, 140, 60));
            break;
        case 7:  // sent items
            DrawFolder(dc, kFolderYellow);
            DrawEnvelope(dc);
            break;
        case 8:  // tasks: a ticked box
            drawn::TickedBox(dc);
            break;
        case 9:  // deleted items: a bin
            dc.SetPen(wxPen(wxColour(60, 60, 60)));
            dc.SetBrush(wxBrush(wxColour(170, 170, 180)));
            dc.DrawRectangle(4, 4, 8, 11);
            dc.DrawRectangle(2, 2, 12, 2);
            dc.DrawLine(6, 6, 6, 13);
            dc.DrawLine(9, 6, 9, 13);
            break;
        case 11:  // contacts: a card with a person
            drawn::ContactCard(dc);
            break;
        case 12:  // the store's personal folders
            DrawFolder(dc, wxColour(120, 160, 230));
            break;
        case 13:  // the group of other folders: two folders
            dc.SetPen(wxPen(kOutline));
            dc.SetBrush(wxBrush(wxColour(220, 180, 80)));
            // The rear folder is painted first and reaches up to y = 1, so its upper part shows
            // above the front one.
            dc.DrawRectangle(4, 1, 11, 8);
            DrawFolder(dc, kFolderYellow);
            break;
        // Index 10 has no case of its own and gets this plain folder too.
        default:  // any other folder
            DrawFolder(dc, kFolderYellow);
            break;
    }
}

}  // namespace

// The new list belongs to the caller, as with DrawImageList.
wxImageList* CreateFolderImages() { return DrawImageList(kSize, kFolderImageCount, DrawImage); }
