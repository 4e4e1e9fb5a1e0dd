#include "app/browse/search/SearchFilterBar.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "app/browse/items/ItemListTable.h"
#include "app/browse/search/SearchItemList.h"

namespace {

// The result list's text columns; the image columns are too narrow for a box.
constexpr int kFilteredColumns[] = {CItemListTable::kFrom, CItemListTable::kSubject, CItemListTable::kDate,
                                    CItemListTable::kFolderName};

// The column's left edge in the grid's unscrolled space, with the columns in their shown order.
int ColumnLeft(const wxGrid& grid, int column) {
    int left = 0;
    for (int position = 0; position < grid.GetNumberCols(); ++position) {
        const int at = grid.GetColAt(position);
        if (at == column) break;
        if (grid.IsColShown(at)) left += grid.GetColSize(at);
    }
    return left;
}

}  // namespace

CSearchFilterBar::CSearchFilterBar(wxWindow* parent, CSCSearchItemList* list)
    : wxPanel(parent, wxID_ANY), m_list(list) {
    int height = 0;
    for (int column : kFilteredColumns) {
        auto* box = new wxTextCtrl(this, wxID_ANY);
        box->SetHint(L"<all>");
        box->Bind(wxEVT_TEXT,
                  [this, column, box](wxCommandEvent&) { m_list->SetColumnFilter(column, box->GetValue()); });
        height = std::max(height, box->GetBestSize().y);
        m_boxes.push_back({column, box});
    }
    SetMinSize(wxSize(-1, height));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceBoxes();
    });
    // The header is drawn again whenever its columns are resized, moved or scrolled.
    m_list->GetGridColLabelWindow()->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        event.Skip();
        PlaceBoxes();
    });
}

wxTextCtrl* CSearchFilterBar::Box(int column) const {
    for (const ColumnBox& entry : m_boxes)
        if (entry.column == column) return entry.box;
    return nullptr;
}

void CSearchFilterBar::ClearBoxes() {
    for (const ColumnBox& entry : m_boxes) entry.box->Clear();
}

void CSearchFilterBar::PlaceBoxes() {
    // The header's left edge, from the bar's own: both are children of the same window, and
    // the list's border lies between its edge and its client area.
    const int border = m_list->GetWindowBorderSize().x / 2;
    const int origin =
        m_list->GetPosition().x + border + m_list->GetGridColLabelWindow()->GetPosition().x - GetPosition().x;
    int scrolled = 0;
    m_list->CalcScrolledPosition(0, 0, &scrolled, nullptr);
    const int height = GetClientSize().y;
    for (const ColumnBox& entry : m_boxes) {
        const bool shown = m_list->GetNumberCols() > entry.column && m_list->IsColShown(entry.column);
        const wxRect wanted(origin + scrolled + (shown ? ColumnLeft(*m_list, entry.column) : 0), 0,
                            shown ? m_list->GetColSize(entry.column) : 0, height);
        if (entry.box->IsShown() != shown) entry.box->Show(shown);
        if (shown && entry.box->GetRect() != wanted) entry.box->SetSize(wanted);
    }
}
