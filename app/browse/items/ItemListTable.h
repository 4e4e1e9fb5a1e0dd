// The rows behind the item list: one compact record per listed message (its texts kept as one
// UTF-8 buffer, so a folder of hundreds of thousands of messages stays small), answered to the
// grid on demand. Rows are added as pending and become part of the grid when the list lays
// itself out (ShowPending), which paces the grid's work while a folder is listed. The search
// results use the same table with three more columns: the folder each row came from (shown, as
// a folder path, and its main-tree node), kept once per folder. A filter of texts per column
// narrows the grid to the rows whose column texts contain them; only then does the table keep a
// list of the rows it shows.
#pragma once

#include <wx/grid.h>
#include <wx/imaglist.h>

#include <string>
#include <vector>

#include "app/model/ItemRow.h"
#include "platform/TreeControl.h"

class CItemListTable : public wxGridTableBase {
public:
    // Column indexes.
    static constexpr int kImportance = 0, kIcon = 1, kAttachment = 2, kFrom = 3, kSubject = 4, kDate = 5,
                         kNodeId = 6, kDataBlockId = 7, kSubnodeBlockId = 8, kRecovered = 9,
                         kColumnCount = 10;
    // The search results' columns after those.
    static constexpr int kFolderName = 10, kCreateFolderName = 11, kTreeFolder = 12, kSearchColumnCount = 13;

    // withFolders: the search results' table, with the folder columns.
    explicit CItemListTable(bool withFolders = false);
    ~CItemListTable() override;

    void Append(const ItemRow& row);
    // A row of the folder given by AddFolder (search results).
    void Append(const ItemRow& row, int folder);
    // A folder of the search results: its folder path (names joined by the folder path token)
    // and its main-tree node; the index rows refer to it by.
    int AddFolder(const std::wstring& folderPath, platform::TreeItemHandle treeFolder);
    // Rows added since the grid last learnt of new ones.
    int PendingRows() const { return static_cast<int>(m_rows.size()) - m_shown; }
    // Tells the grid of the pending rows (nothing when there are none).
    void ShowPending();
    // Removes every row (and folder), from the grid too.
    void Clear();
    // Orders the rows by the column (stable), shown rows and pending ones alike.
    void Sort(int column, bool ascending);
    // Shows only the rows whose text in the column contains the text, ignoring case (every row
    // for an empty text); the filters of the other columns stay.
    void SetFilter(int column, const wxString& text);
    bool IsFiltered() const { return m_filtered; }
    // The position among all rows of a row of the grid (-1 for none), and back (-1 when the row
    // is not shown).
    int StoredIndexOf(int row) const;
    int RowOfStoredIndex(int index) const;

    int RowCount() const { return m_filtered ? static_cast<int>(m_visible.size()) : m_shown; }
    ItemRowIds IdsOf(int row) const;
    bool IsRecovered(int row) const;
    // The row image of an image column (-1 for none), and the list it indexes (not owned).
    int ImageOf(int row, int column) const;
    void SetRowImages(const wxImageList* images) { m_rowImages = images; }
    const wxImageList* RowImages() const { return m_rowImages; }

    // ---- wxGridTableBase.
    int GetNumberRows() override { return RowCount(); }
    int GetNumberCols() override { return m_columnCount; }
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
        std::int32_t folder;  // index into m_folders; -1 for none
    };
    struct Folder {
        std::wstring path;
        platform::TreeItemHandle treeFolder;
    };
    std::string_view Text(const StoredRow& row, int which) const;
    bool Less(const StoredRow& a, const StoredRow& b, int column) const;

    wxString FolderValue(const StoredRow& row, int column) const;
    wxString ValueOf(const StoredRow& row, int column) const;
    const StoredRow* RowAt(int row) const;
    bool PassesFilter(const StoredRow& row) const;
    // Builds the list of shown rows again and tells the grid how their number changed.
    void Refilter();

    int m_columnCount;
    std::vector<StoredRow> m_rows;
    std::vector<Folder> m_folders;
    int m_shown = 0;                  // rows of m_rows the grid has learnt of
    std::vector<wxString> m_filters;  // per column, in lower case; empty for none
    bool m_filtered = false;
    std::vector<std::int32_t> m_visible;  // while filtered: the shown rows' indexes in m_rows
    const wxImageList* m_rowImages = nullptr;
    wxGridCellAttr* m_recoveredAttr;
    wxGridCellAttr* m_imageAttr;
};
