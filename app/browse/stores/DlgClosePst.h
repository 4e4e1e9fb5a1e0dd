// The "Close PST" dialog for two or more open stores: a check grid of the offered store paths;
// OK asks once more and gives the checked paths in grid order.
#pragma once

#include <wx/dialog.h>
#include <wx/grid.h>

#include <string>
#include <vector>

class CDlgClosePst : public wxDialog {
public:
    // The offered paths; empty ones get no row.
    CDlgClosePst(wxWindow* parent, const std::vector<std::wstring>& offeredPaths);

    // The paths checked at the OK that closed the dialog.
    std::vector<std::wstring> m_chosenPaths;

    wxGrid* Grid() const { return m_grid; }
    void SetChecked(int row, bool checked);
    void OnOk(wxCommandEvent& event);

private:
    void OnCellClick(wxGridEvent& event);
    void OnKey(wxKeyEvent& event);
    void Toggle(int row);

    wxGrid* m_grid;
};
