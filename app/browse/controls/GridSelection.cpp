/*
 * Answers questions about a grid's selected rows from one list of merged row ranges, so a row
 * covered by two blocks counts once and rows come out in ascending order. The list is built from
 * the grid again on each call. Apart from that, KeepSelectedRowsReadable hooks the focus events to
 * switch the colour of the selected text.
 */
#include "app/browse/controls/GridSelection.h"

#include <wx/grid.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

namespace {

// The selected row ranges, merged and in ascending order (a selection made of several blocks
// may overlap).
std::vector<std::pair<int, int>> SelectedRanges(const wxGrid& grid) {
    std::vector<std::pair<int, int>> ranges;
    for (const wxGridBlockCoords& block : grid.GetSelectedRowBlocks())
        ranges.emplace_back(block.GetTopRow(), block.GetBottomRow());
    // Ordered by top row, each range need only be compared with the last merged one.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : ranges) {
        // The + 1 also joins blocks that merely touch: 2-4 and 5-7 become 2-7. The maximum keeps
        // the outer end when one block lies inside another, as 3-5 in 2-9.
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

}  // namespace

int GetFirstSelectedRow(const wxGrid& grid) {
    const auto ranges = SelectedRanges(grid);
    return ranges.empty() ? -1 : ranges.front().first;
}

int CountSelectedRows(const wxGrid& grid, int& selected) {
    selected = 0;
    // Both ends belong to the range: 2-7 is six rows.
    for (const auto& [top, bottom] : SelectedRanges(grid)) selected += bottom - top + 1;
    return grid.GetNumberRows();
}

void SelectAllRows(wxGrid& grid) {
    if (grid.GetNumberRows() == 0) return;
    grid.SelectAll();
    grid.ForceRefresh();
}

void KeepSelectedRowsReadable(wxGrid& grid) {
    wxGrid* const owner = &grid;
    const auto follow = [owner](bool focused) {
        owner->SetSelectionForeground(
            wxSystemSettings::GetColour(focused ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
        owner->GetGridWindow()->Refresh();
    };
    follow(grid.HasFocus());
    grid.GetGridWindow()->Bind(wxEVT_SET_FOCUS, [follow](wxFocusEvent& event) {
        // Skip lets the grid's own focus handling run too.
        event.Skip();
        follow(true);
    });
    grid.GetGridWindow()->Bind(wxEVT_KILL_FOCUS, [follow](wxFocusEvent& event) {
        event.Skip();
        follow(false);
    });
}

std::vector<int> SelectedRowsOf(const wxGrid& grid) {
    std::vector<int> rows;
    for (const auto& [top, bottom] : SelectedRanges(grid))
        for (int row = top; row <= bottom; ++row) rows.push_back(row);
    return rows;
}
