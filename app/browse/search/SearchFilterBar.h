// The filter bar above the search dialog's result list: one box above each text column of the
// list ("<all>" while empty), kept in line with its column as columns are resized, moved or
// scrolled. Typing narrows the list to the hits whose column texts contain the boxes' texts.
#pragma once

#include <wx/panel.h>

#include <vector>

class CSCSearchItemList;
class wxTextCtrl;

class CSearchFilterBar : public wxPanel {
public:
    // The list (not owned) is a sibling below the bar in the same sizer.
    CSearchFilterBar(wxWindow* parent, CSCSearchItemList* list);

    // The box of the column; null when the column has none.
    wxTextCtrl* Box(int column) const;
    // Empties every box, which shows every hit again.
    void ClearBoxes();
    // Puts the boxes over their columns.
    void PlaceBoxes();

private:
    struct ColumnBox {
        int column;
        wxTextCtrl* box;
    };

    CSCSearchItemList* m_list;
    std::vector<ColumnBox> m_boxes;
};
