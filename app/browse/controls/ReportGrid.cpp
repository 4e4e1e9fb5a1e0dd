// The report grid's rows live in a table of its own (CReportTable); the grid shows them through
// the window kit's table interface, so that sorting only reorders the table's rows. Pictures are
// drawn by a renderer that asks the table for the row's picture.
#include "app/browse/controls/ReportGrid.h"

#include <wx/dc.h>

#include <algorithm>
#include <cwchar>
#include <limits>
#include <optional>
#include <set>

#include "app/browse/controls/GridSelection.h"

namespace {

// The leading whole number of a text ("120", "-3"); none when the text does not start with one.
std::optional<long long> LeadingNumber(const wxString& text) {
    const wchar_t* start = text.wc_str();
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return value;
}

// Below 0, 0 or above 0 as a comes before, with or after b in ascending order.
int CompareCells(const wxString& a, const wxString& b, bool numeric) {
    if (numeric) {
        const auto x = LeadingNumber(a);
        const auto y = LeadingNumber(b);
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
        if (x || y) return x ? -1 : 1;
    }
    const int folded = a.CmpNoCase(b);
    return folded != 0 ? folded : a.Cmp(b);
}

}  // namespace

class CReportTable : public wxGridTableBase {
public:
    struct Row {
        std::vector<wxString> texts;
        wxBitmap image;
        wxColour colour;
        int origin = 0;
    };

    explicit CReportTable(std::vector<CReportGrid::Column> columns);
    ~CReportTable() override { m_imageRenderer->DecRef(); }

    int GetNumberRows() override { return static_cast<int>(m_rows.size()); }
    int GetNumberCols() override { return static_cast<int>(m_columns.size()); }
    // The text as shown in the cell.
    wxString GetValue(int row, int col) override;
    // The text as added; empty outside the table.
    const wxString& TextAt(int row, int col) const;
    void SetValue(int, int, const wxString&) override {}
    bool IsEmptyCell(int row, int col) override { return TextAt(row, col).empty(); }
    wxString GetColLabelValue(int col) override;
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) override;

    std::vector<Row>& Rows() { return m_rows; }
    const std::vector<Row>& Rows() const { return m_rows; }
    const CReportGrid::Column& ColumnAt(int col) const { return m_columns[static_cast<std::size_t>(col)]; }
    const wxBitmap& Image(int row) const;

private:
    std::vector<CReportGrid::Column> m_columns;
    std::vector<Row> m_rows;
    wxGridCellRenderer* m_imageRenderer;  // one reference held by the table
};

namespace {

// Draws the row's picture centred in the cell over the cell's background.
class ImageRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override {
        wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        const wxBitmap& image = static_cast<CReportTable*>(grid.GetTable())->Image(row);
        if (!image.IsOk()) return;
        wxDCClipper clip(dc, rect);
        dc.DrawBitmap(image, rect.x + (rect.width - image.GetWidth()) / 2,
                      rect.y + (rect.height - image.GetHeight()) / 2, true);
    }
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC&, int row, int) override {
        const wxBitmap& image = static_cast<CReportTable*>(grid.GetTable())->Image(row);
        return image.IsOk() ? image.GetSize() : wxSize(0, 0);
    }
    wxGridCellRenderer* Clone() const override { return new ImageRenderer; }
};

}  // namespace

CReportTable::CReportTable(std::vector<CReportGrid::Column> columns)
    : m_columns(std::move(columns)), m_imageRenderer(new ImageRenderer) {}

const wxString& CReportTable::TextAt(int row, int col) const {
    static const wxString none;
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || col < 0) return none;
    const auto& texts = m_rows[static_cast<std::size_t>(row)].texts;
    return static_cast<std::size_t>(col) < texts.size() ? texts[static_cast<std::size_t>(col)] : none;
}

wxString CReportTable::GetValue(int row, int col) {
    // A report row is one line high: line breaks and tabs inside a text are shown as blanks.
    wxString shown = TextAt(row, col);
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (*it == L'\r' || *it == L'\n' || *it == L'\t') *it = L' ';
    }
    return shown;
}

wxString CReportTable::GetColLabelValue(int col) {
    return col >= 0 && col < GetNumberCols() ? ColumnAt(col).title : wxString();
}

const wxBitmap& CReportTable::Image(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return wxNullBitmap;
    return m_rows[static_cast<std::size_t>(row)].image;
}

wxGridCellAttr* CReportTable::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) {
    if (row < 0 || row >= GetNumberRows()) return nullptr;
    const Row& shown = m_rows[static_cast<std::size_t>(row)];
    const bool picture = col == 0 && shown.image.IsOk();
    const bool path = col >= 0 && col < GetNumberCols() && ColumnAt(col).path;
    if (!picture && !shown.colour.IsOk() && !path) return nullptr;
    auto* attr = new wxGridCellAttr;
    // A path too long for its column shows its end.
    if (path) attr->SetFitMode(wxGridFitMode::Ellipsize(wxELLIPSIZE_START));
    if (shown.colour.IsOk()) attr->SetTextColour(shown.colour);
    if (picture) {
        m_imageRenderer->IncRef();
        attr->SetRenderer(m_imageRenderer);
    }
    return attr;
}

CReportGrid::CReportGrid(wxWindow* parent, wxWindowID id, const std::vector<Column>& columns)
    : wxGrid(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxWANTS_CHARS),
      m_table(new CReportTable(columns)) {
    AssignTable(m_table, wxGridSelectRows);
    // The header control reports a click on a title as a sort request also while titles can be
    // dragged; the grid's own title row reports none then.
    UseNativeColHeader(true);
    SetLabelFont(GetDefaultCellFont());
    for (const Column& column : columns) m_widths.push_back(OwnWidth(column));
    for (int col = 0; col < GetNumberCols(); ++col) SetColSize(col, m_widths[static_cast<std::size_t>(col)]);
    HideRowLabels();
    EnableEditing(false);
    DisableDragRowSize();
    EnableDragColMove(true);
    // A report: no cell cursor frame, and a text never runs on into the next empty cell.
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetDefaultCellOverflow(false);
    SetDefaultCellFitMode(wxGridFitMode::Ellipsize(wxELLIPSIZE_END));
    SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    SetDefaultCellBackgroundColour(*wxWHITE);
    SetDefaultRowSize(std::max(GetDefaultRowSize(), 20));
    Bind(wxEVT_GRID_COL_SORT, &CReportGrid::OnSortClick, this);
    Bind(wxEVT_GRID_COL_MOVE, [this](wxGridEvent& event) {
        event.Skip();
        CallAfter(&CReportGrid::Relayout);
    });
    Bind(wxEVT_SIZE, &CReportGrid::OnSize, this);
    KeepSelectedRowsReadable(*this);
}

int CReportGrid::OwnWidth(const Column& column) const {
    // The widths suit a font whose characters are 6 pixels wide on average; a wider font widens
    // the columns in proportion. A title is never cut.
    constexpr int kDesignCharWidth = 6;
    constexpr int kTitleMargin = 12;
    const int width = column.width * std::max(GetCharWidth(), kDesignCharWidth) / kDesignCharWidth;
    int titleWidth = 0;
    const wxFont font = GetLabelFont();
    GetTextExtent(column.title, &titleWidth, nullptr, nullptr, nullptr, &font);
    return std::max(width, column.title.empty() ? 0 : titleWidth + kTitleMargin);
}

void CReportGrid::Clear() {
    BeginBatch();
    ClearSelection();
    const int count = m_table->GetNumberRows();
    m_table->Rows().clear();
    if (count > 0) {
        wxGridTableMessage message(m_table, wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, count);
        ProcessTableMessage(message);
    }
    UnsetSortingColumn();
    ClearAttrCache();
    EndBatch();
}

void CReportGrid::AddRow(const std::vector<wxString>& texts, const wxBitmap& image, const wxColour& colour) {
    auto& rows = m_table->Rows();
    CReportTable::Row row{texts, image, colour, static_cast<int>(rows.size())};
    row.texts.resize(static_cast<std::size_t>(m_table->GetNumberCols()));
    rows.push_back(std::move(row));
    wxGridTableMessage message(m_table, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1);
    ProcessTableMessage(message);
    for (int col = 0; col < GetNumberCols(); ++col) {
        if (FitsText(col)) WidenToText(col, rows.back().texts[static_cast<std::size_t>(col)]);
    }
}

void CReportGrid::Relayout() {
    const int count = GetNumberCols();
    if (count == 0) return;
    // The column shown last takes the width that the others leave; the one that did so before
    // gets its own width back when the columns were reordered.
    const int last = GetColAt(count - 1);
    if (m_stretched >= 0 && m_stretched < count && m_stretched != last)
        SetColSize(m_stretched, m_widths[static_cast<std::size_t>(m_stretched)]);
    // Path columns fit their texts within the room the width leaves them now.
    for (int col = 0; col < count; ++col) {
        if (col != last && m_table->ColumnAt(col).path)
            SetColSize(col, std::max(m_widths[static_cast<std::size_t>(col)],
                                     std::min(WidestText(col), MostWidth(col))));
    }
    int others = 0;
    for (int col = 0; col < count; ++col) {
        if (col != last) others += GetColSize(col);
    }
    const int free = GetClientSize().x - others;
    // The last column is never narrower than its longest text: a long text makes the report
    // scroll sideways rather than being cut.
    SetColSize(last, std::max({m_widths[static_cast<std::size_t>(last)], free, WidestText(last)}));
    m_stretched = last;
    ForceRefresh();
}

int CReportGrid::TextWidth(const wxString& text) const {
    constexpr int kCellMargin = 12;
    constexpr int kMostWidth = 4000;
    if (text.empty()) return 0;
    int width = 0;
    const wxFont font = GetDefaultCellFont();
    GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font);
    return std::min(width + kCellMargin, kMostWidth);
}

int CReportGrid::WidestText(int column) const {
    int widest = 0;
    for (const CReportTable::Row& row : m_table->Rows())
        widest = std::max(widest, TextWidth(row.texts[static_cast<std::size_t>(column)]));
    return widest;
}

void CReportGrid::SortRows(int column, bool ascending) {
    if (column < 0 || column >= GetNumberCols()) return;
    auto& rows = m_table->Rows();
    std::set<int> selected;
    for (int row : GetSelectedRows()) selected.insert(rows[static_cast<std::size_t>(row)].origin);
    const bool numeric = m_table->ColumnAt(column).numeric;
    const auto col = static_cast<std::size_t>(column);
    std::stable_sort(rows.begin(), rows.end(), [&](const CReportTable::Row& a, const CReportTable::Row& b) {
        const int order = CompareCells(a.texts[col], b.texts[col], numeric);
        return ascending ? order < 0 : order > 0;
    });
    BeginBatch();
    ClearAttrCache();
    ClearSelection();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        if (selected.count(rows[static_cast<std::size_t>(row)].origin) != 0) SelectRow(row, true);
    }
    SetSortingColumn(column, ascending);
    EndBatch();
    ForceRefresh();
}

int CReportGrid::RowOrigin(int row) const {
    const auto& rows = m_table->Rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<std::size_t>(row)].origin;
}

wxString CReportGrid::Text(int row, int column) const { return m_table->TextAt(row, column); }

int CReportGrid::RowOfOrigin(int origin) const {
    const auto& rows = m_table->Rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].origin == origin) return static_cast<int>(row);
    }
    return -1;
}

void CReportGrid::SetText(int row, int column, const wxString& text) {
    auto& rows = m_table->Rows();
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column >= GetNumberCols()) return;
    rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = text;
    RefreshBlock(row, column, row, column);
    if (FitsText(column)) WidenToText(column, text);
}

bool CReportGrid::FitsText(int column) const {
    return column == GetColAt(GetNumberCols() - 1) || m_table->ColumnAt(column).path;
}

int CReportGrid::MostWidth(int column) const {
    const int last = GetColAt(GetNumberCols() - 1);
    if (column == last || !m_table->ColumnAt(column).path) return std::numeric_limits<int>::max();
    int others = 0;
    int paths = 0;
    for (int col = 0; col < GetNumberCols(); ++col) {
        if (col != last && m_table->ColumnAt(col).path)
            ++paths;
        else
            others += m_widths[static_cast<std::size_t>(col)];
    }
    const int own = m_widths[static_cast<std::size_t>(column)];
    return std::max(own, (GetClientSize().x - others) / paths);
}

void CReportGrid::WidenToText(int column, const wxString& text) {
    const int width = std::min(TextWidth(text), MostWidth(column));
    if (width > GetColSize(column)) {
        SetColSize(column, width);
        ForceRefresh();
    }
}

void CReportGrid::OnSortClick(wxGridEvent& event) {
    const int column = event.GetCol();
    SortRows(column, !(IsSortingBy(column) && IsSortOrderAscending()));
    // The sort is done and shown here: the grid is not to change the sort column once more.
    event.Veto();
}

void CReportGrid::OnSize(wxSizeEvent& event) {
    event.Skip();
    Relayout();
}
