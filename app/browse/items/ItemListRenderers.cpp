/*
 * Draws the images of the three narrow columns, centred and clipped, both in the cells and in the
 * column headers. The cell renderer asks the table for an image index at paint time and keeps no
 * state, while each header renderer holds its image list and index, set once by the attribute
 * provider. Neither owns its images, so the lists must live as long as painting goes on.
 */
#include "app/browse/items/ItemListRenderers.h"

#include <wx/dc.h>

#include "app/browse/items/ItemListTable.h"

namespace {

// Column 0 shows header image 1 (importance), column 1 image 0 (the message), column 2 image 2.
constexpr int kHeaderImageOfColumn[3] = {1, 0, 2};

}  // namespace

void CItemImageRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
                              int column, bool isSelected) {
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, column, isSelected);  // the background
    const auto* table = dynamic_cast<const CItemListTable*>(grid.GetTable());
    // A grid with a different table type, or a table without images yet, shows just the
    // background.
    if (table == nullptr || table->RowImages() == nullptr) return;
    const int image = table->ImageOf(row, column);
    // ImageOf gives -1 for a missing row or another column, and the upper bound catches indexes
    // beyond the list.
    if (image < 0 || image >= table->RowImages()->GetImageCount()) return;
    const wxSize size = table->RowImages()->GetSize();
    // Half the spare width goes to the left: a 16 pixel image in a 20 pixel cell starts 2 pixels
    // in. A larger image gives a negative offset, which is why drawing is clipped to the cell.
    const int x = rect.x + (rect.width - size.x) / 2;
    const int y = rect.y + (rect.height - size.y) / 2;
    wxDCClipper clip(dc, rect);
    // The cast is needed because wxImageList::Draw is not a const method; the list is otherwise
    // treated as read-only.
    const_cast<wxImageList*>(table->RowImages())->Draw(image, dc, x, y, wxIMAGELIST_DRAW_TRANSPARENT);
}

void CItemHeaderImageRenderer::DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value,
                                         const wxRect& rect, int horizAlign, int vertAlign,
                                         int textOrientation) const {
    // A renderer that was never given an image has index -1 and falls back to the text title.
    if (m_images == nullptr || m_index < 0 || m_index >= m_images->GetImageCount()) {
        wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, rect, horizAlign, vertAlign,
                                                     textOrientation);
        return;
    }
    const wxSize size = m_images->GetSize();
    wxDCClipper clip(dc, rect);
    const_cast<wxImageList*>(m_images)->Draw(m_index, dc, rect.x + (rect.width - size.x) / 2,
                                             rect.y + (rect.height - size.y) / 2,
                                             wxIMAGELIST_DRAW_TRANSPARENT);
}

CItemListAttrProvider::CItemListAttrProvider(const wxImageList* headerImages) {
    for (int column = 0; column < 3; ++column)
        m_headers[static_cast<std::size_t>(column)].SetImage(headerImages, kHeaderImageOfColumn[column]);
}

const wxGridColumnHeaderRenderer& CItemListAttrProvider::GetColumnHeaderRenderer(int column) {
    // Returns a reference to a member, so it stays valid as long as the provider does. Other
    // columns, including negative numbers, get the default renderer.
    if (column >= 0 && column < 3) return m_headers[static_cast<std::size_t>(column)];
    return wxGridCellAttrProvider::GetColumnHeaderRenderer(column);
}
