// The ribbon's button images: the desktop theme's icons where it has them, else a plain drawn
// square, so that every button has an image of the asked size.
#pragma once

#include <wx/artprov.h>
#include <wx/bitmap.h>

// The image for the art id at the size (16 small, 32 large).
wxBitmap RibbonImage(const wxArtID& art, int size);
