// The rows behind the item list: one compact record per listed message (its texts kept as one
// UTF-8 buffer, so a folder of hundreds of thousands of messages stays small), answered to the
// grid on demand. Rows are added as pending and become part of the grid when the list lays
// itself out (ShowPending), which paces the grid's work while a folder is listed.
#pragma once

#include <wx/grid.h>
#include <wx/imaglist.h>

#include <string>
#include <vector>

#include "app/model/ItemRow.h"

class CItemListTable : public wxGridTableBase {
public:
    // Column indexes.
    static constexpr int kImportance = 0, kIcon = 1, kAttachment = 2, kFrom = 3, kSubject = 4, kDate = 5,
                         kNodeId = 6, kDataBlockId = 7, kSubnodeBlockId = 8, kRecovered = 9,
                         kColumnCount = 10;

    CItemListTable();
    ~CItemListTable() override;

    void Append(const ItemRow& row);
    // Rows added since the grid last learnt of new ones.
    int PendingRows() const { return static_cast<int>(m_rows.size()) - m_shown; }
    // Tells the grid of the pending rows (nothing when there are none).
    void ShowPending();
    // Removes every row, from the grid too.
    void Clear();
    // Orders the rows by the column (stable), shown rows and pending ones alike.
    void Sort(int column, bool ascending);

    int RowCount() const { return m_shown; }
    ItemRowIds IdsOf(int row) const;
    bool IsRecovered(int row) const;
    // The row image of an image column (-1 for none), and the list it indexes (not owned).
    int ImageOf(int row, int column) const;
    void SetRowImages(const wxImageList* images) { m_rowImages = images; }
    const wxImageList* RowImages() const { return m_rowImages; }

    // ---- wxGridTableBase.
    int GetNumberRows() override { return m_shown; }
    int GetNumberCols() override { return kColumnCount; }
    wxString GetValue(int row, int column) override;
    void SetValue(int, int, const wxString&) override {}
    bool IsEmptyCell(int row, int column) override { return GetValue(row, column).empty(); }
    wxString GetColLabelValue(int column) override;
    wxGridCellAttr* GetAttr(int row, int column, wxGridCellAttr::wxAttrKind kind) override;

private:
    struct StoredRow {
        std::string texts;  // From, Subject and Date/Time in UTF-8, each ended by a NUL
        std::int64_t dateKey;
        ItemRowIds ids;
        std::int8_t images[3];
    };
    std::string_view Text(const StoredRow& row, int which) const;
    bool Less(const StoredRow& a, const StoredRow& b, int column) const;

    std::vector<StoredRow> m_rows;
    int m_shown = 0;
    const wxImageList* m_rowImages = nullptr;
    wxGridCellAttr* m_recoveredAttr;
    wxGridCellAttr* m_imageAttr;
};
