// How the item list draws its image columns: the row image of the importance, class and
// attachment columns in the cells, and the header image in place of the title of those three
// columns.
#pragma once

#include <wx/grid.h>
#include <wx/imaglist.h>

#include <array>

// Draws the row image that the item list's table gives for the cell.
class CItemImageRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int column,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) override { return {20, 18}; }
    wxGridCellRenderer* Clone() const override { return new CItemImageRenderer; }
};

// A column header that shows one header image and no title.
class CItemHeaderImageRenderer : public wxGridColumnHeaderRendererDefault {
public:
    CItemHeaderImageRenderer() = default;
    void SetImage(const wxImageList* images, int index) {
        m_images = images;
        m_index = index;
    }
    void DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value, const wxRect& rect, int horizAlign,
                   int vertAlign, int textOrientation) const override;

private:
    const wxImageList* m_images = nullptr;
    int m_index = -1;
};

// Gives the image columns (0 to 2) their header renderers.
class CItemListAttrProvider : public wxGridCellAttrProvider {
public:
    explicit CItemListAttrProvider(const wxImageList* headerImages);
    const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int column) override;

private:
    std::array<CItemHeaderImageRenderer, 3> m_headers;
};
