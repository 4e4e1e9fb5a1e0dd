// The item list: one row per message of the folder selected in the folder tree. The parser
// library sends the rows to the list's window handle while the item progress dialog lists the
// folder; each row keeps the message's ids, so that the preview, opening an item and saving can
// read the message again. Columns: importance, class and attachment images, From, Subject,
// Date/Time, and four hidden, fixed columns with the ids and the recovered flag. Recovered rows
// are red. The list is virtual (rows are kept compactly in its table), so large folders list
// without a widget per row.
#pragma once

#include <wx/grid.h>
#include <wx/imaglist.h>

#include <memory>
#include <optional>
#include <span>

#include "app/browse/controls/GuiThread.h"
#include "app/browse/controls/RowPacer.h"
#include "app/model/ItemRowIds.h"
#include "platform/Window.h"

class CItemListTable;
class CMailStoreLibrary;
class CBrowseHost;
class wxMenu;

// Width (0: hidden) of a column of the item lists, and whether the user may resize it.
struct ItemColumnLayout {
    int width;
    bool locked;
};

// What the item list and the search results share: the grid set up over the table (owned by the
// grid from here on) with the row and header images (not owned) and the columns' layout.
void SetUpItemGrid(wxGrid& grid, CItemListTable* table, const wxImageList* rowImages,
                   const wxImageList* headerImages, std::span<const ItemColumnLayout> columns);
// The item lists' context menu with its entries enabled for the grid's selection (the caller
// owns it).
wxMenu* BuildItemListMenu(const wxGrid& grid);

class CSCItemList : public wxGrid {
public:
    CSCItemList(wxWindow* parent, CBrowseHost* frame);
    ~CSCItemList() override;

    // The handle the library sends the rows to.
    platform::WindowHandle Handle() const { return m_window.Handle(); }
    // Handler of a row message: builds one row from the record (copies only); always 0.
    platform::LResult OnPstItem(platform::WParam wparam, platform::LParam lparam);
    // Removes every row; the previewed row is forgotten.
    void RemoveAllRows();
    // Makes the rows still waiting for the next layout part of the grid.
    void ShowPendingRows();
    int RowCount() const;
    ItemRowIds IdsOf(int row) const;
    bool IsRecoveredRow(int row) const;
    CItemListTable& Table() const { return *m_table; }

    // Previews the first selected row, unless it is the one already shown.
    void PreviewSelectedRow();
    // Selects the first row alone and previews it.
    void SelectFirstRowAndPreview();
    void OpenSelectedItem();
    void SelectAll();
    // Opens the "List Item Save" dialog over the selected rows, the save format selected; the
    // messages are re-created through the mail-store binder.
    void SaveSelectedItems(int saveFormat, CMailStoreLibrary* mailStore);
    // Opens the "List Attachment Save" dialog over the selected rows.
    void SaveSelectedAttachments();
    // Orders the rows by the column; the selected row stays selected.
    void SortByColumn(int column, bool ascending);

    // The context menu with its entries enabled for the current selection (the caller owns it).
    wxMenu* BuildContextMenu();
    void RunMenuCommand(int command);

private:
    platform::LResult Procedure(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam);
    void FitColumns();
    void OnShowContextMenu();

    CBrowseHost* m_frame;
    CItemListTable* m_table;  // owned by the grid
    std::unique_ptr<wxImageList> m_rowImages;
    std::unique_ptr<wxImageList> m_headerImages;
    std::optional<ItemRowIds> m_lastPreviewed;
    CRowPacer m_pacer;
    GuiWindowHandle m_window;
};
