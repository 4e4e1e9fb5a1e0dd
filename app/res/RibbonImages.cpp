#include "app/res/RibbonImages.h"

#include <wx/dcmemory.h>

wxBitmap RibbonImage(const wxArtID& art, int size) {
    wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(size, size));
    if (bitmap.IsOk()) {
        if (bitmap.GetWidth() != size || bitmap.GetHeight() != size) {
            wxImage image = bitmap.ConvertToImage();
            image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
            bitmap = wxBitmap(image);
        }
        return bitmap;
    }
    wxBitmap drawn(size, size, 24);
    wxMemoryDC dc(drawn);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(70, 90, 140)));
    dc.SetBrush(wxBrush(wxColour(150, 175, 220)));
    dc.DrawRoundedRectangle(1, 1, size - 2, size - 2, size / 8);
    dc.SelectObject(wxNullBitmap);
    return drawn;
}
