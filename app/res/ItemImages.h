// The item list's images, drawn at start-up: the row images (16 x 16; the numbers of
// app/model/ItemRow.h: envelopes closed and open, importance high and low, the paper clip,
// appointment, journal activity, sticky note, task, contact and distribution list; the numbers
// between are empty) and the header images (12 x 12: 0 the message icon, 1 importance,
// 2 attachment).
#pragma once

#include <wx/imaglist.h>

// New image lists the caller owns.
wxImageList* CreateItemRowImages();
wxImageList* CreateItemHeaderImages();
