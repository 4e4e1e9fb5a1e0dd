// A small report grid for lists of a few hundred rows at most: text rows under titled columns,
// with an optional picture in the first column and an optional text colour per row. Cells are
// read-only and shown on one line, selection takes whole rows (several at once), there are no
// row labels. A click on a column title sorts the rows by that column (a second click on the same
// title reverses the order), titles can be dragged to reorder the columns, and every row
// remembers the position it was added at, so that callers can find what a row stands for after a
// sort.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/grid.h>

#include <vector>

class CReportTable;

class CReportGrid : public wxGrid {
public:
    struct Column {
        wxString title;
        // In pixels of a font whose characters are 6 pixels wide on average; widened for a
        // wider font and for the title.
        int width = 80;
        // Sorted by the leading number of the text; texts without one follow the numbers.
        bool numeric = false;
        // A path: widened to its longest text as far as the other columns leave room (their own
        // widths), and a longer text shows its end, where a path names its folder.
        bool path = false;
    };

    CReportGrid(wxWindow* parent, wxWindowID id, const std::vector<Column>& columns);

    // Removes every row; the rows added next come in their own order (no sort column).
    void Clear();
    // Appends a row: one text per column (missing texts are empty, extra ones ignored), a picture
    // drawn in column 0 in place of its text when it is valid, and the row's text colour when valid.
    void AddRow(const std::vector<wxString>& texts, const wxBitmap& image = wxNullBitmap,
                const wxColour& colour = wxNullColour);
    // Brings the shown rows up to date and lets the last shown column fill the width that the
    // columns leave free.
    void Relayout();
    // Sorts the rows by the column's texts and shows the column as the sort column; selected rows
    // stay selected.
    void SortRows(int column, bool ascending);

    // The position, counted from 0 since the last Clear, at which the row shown at this position
    // was added; -1 outside the rows.
    int RowOrigin(int row) const;
    // The text of a cell as added, by row as shown and column index; empty outside the grid.
    wxString Text(int row, int column) const;
    // The row shown now that was added at this position; -1 when there is none.
    int RowOfOrigin(int origin) const;
    // Changes a cell's text (row as shown) and redraws it; nothing outside the grid.
    void SetText(int row, int column, const wxString& text);

private:
    // The column's width in this grid's fonts.
    int OwnWidth(const Column& column) const;
    // The width a text needs in a cell, and the longest text of the column (both bounded).
    int TextWidth(const wxString& text) const;
    int WidestText(int column) const;
    // Widens the column when the text needs more than it has.
    void WidenToText(int column, const wxString& text);
    // True for the column shown last and for path columns.
    bool FitsText(int column) const;
    // The widest a column gets for its texts: a path column shares the room the other columns
    // leave with the other path columns (never less than its own width); others have no bound.
    int MostWidth(int column) const;
    void OnSortClick(wxGridEvent& event);
    void OnSize(wxSizeEvent& event);

    CReportTable* m_table;      // owned by the grid
    std::vector<int> m_widths;  // the columns' own widths, by column index
    int m_stretched = -1;       // the column widened by the last relayout
};
