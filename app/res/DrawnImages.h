// What the program's drawn image lists share: the list made by drawing each image on a
// magenta background (the transparent colour), and the pictures that appear in more than one
// list (16 x 16).
#pragma once

#include <wx/dc.h>
#include <wx/imaglist.h>

#include <functional>

// A new image list (the caller owns it) of count square images of the size, each drawn by draw.
wxImageList* DrawImageList(int size, int count, const std::function<void(wxDC&, int)>& draw);

namespace drawn {
void Book(wxDC& dc);         // journal
void StickyNote(wxDC& dc);   // notes
void TickedBox(wxDC& dc);    // tasks
void ContactCard(wxDC& dc);  // contacts
}  // namespace drawn
