// Selection operations that the program's report grids share (the item list, the preview's
// attachment list and the search results): all of them select whole rows. Rows are counted by
// their position in the grid as shown.
#pragma once

#include <vector>

class wxGrid;

// The position of the first selected row; -1 when no row is selected.
int GetFirstSelectedRow(const wxGrid& grid);
// The selected rows in ascending order (the selection may be made of overlapping blocks).
std::vector<int> SelectedRowsOf(const wxGrid& grid);
// The number of rows; selected becomes the number of selected rows.
int CountSelectedRows(const wxGrid& grid, int& selected);
// Selects every row and redraws the grid.
void SelectAllRows(wxGrid& grid);
// Keeps the selected rows readable while the grid does not have the focus: the window kit then
// draws them on a light grey, where the selection's own text colour (white on most desktops)
// can't be read, so they take the window's text colour until the grid has the focus again.
void KeepSelectedRowsReadable(wxGrid& grid);
