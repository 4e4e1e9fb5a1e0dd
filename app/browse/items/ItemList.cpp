/*
 * Receives one window message per listed mail item, turns it into a table row and lets a pacer
 * decide when the grid learns of the waiting rows. Mouse, key and menu events then act on the
 * selected rows, mostly through CallAfter so that the grid has finished its own handling first.
 * Previewing and opening go to the host frame with the row's ids, because row numbers change with
 * sorting. The id set of the last preview is shared state that suppresses repeated previews, so it
 * is reset whenever the rows are removed.
 */
#include "app/browse/items/ItemList.h"

#include <wx/menu.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/CommandAvailability.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/GridSelection.h"
#include "app/browse/items/DlgListAttachmentSave.h"
#include "app/browse/items/DlgListItemSave.h"
#include "app/browse/items/ItemListRenderers.h"
#include "app/browse/items/ItemListTable.h"
#include "app/model/CommandTable.h"
#include "app/res/ItemImages.h"
#include "shared/CSCPropertySet.h"
#include "shared/ParserProtocol.h"

namespace {

// Indexed by the table's column constants, so the order must follow them. FitColumns reads the
// locked flag too: the three unlocked columns are the ones it stretches.
constexpr ItemColumnLayout kColumns[CItemListTable::kColumnCount] = {
    {20, true},   {20, true}, {20, true}, {200, false}, {200, false},
    {200, false}, {0, true},  {0, true},  {0, true},    {0, true}};

// Paired by index with the texts below: 32904 is "Msg Unicode" and 32911 is "VCard". The menu loop
// runs over this array's length, so both arrays must grow together.
constexpr int kSaveEntries[] = {32904, 32905, 32906, 32907, 32908, 32909, 32910, 32911};
constexpr const wchar_t* kSaveTexts[] = {L"Msg Unicode", L"Msg", L"Eml",  L"HTML",
                                         L"Rtf",         L"Cal", L"VCal", L"VCard"};

}  // namespace

void SetUpItemGrid(wxGrid& grid, CItemListTable* table, const wxImageList* rowImages,
                   const wxImageList* headerImages, std::span<const ItemColumnLayout> columns) {
    table->SetRowImages(rowImages);
    // The table takes ownership of the provider, while the header images stay with the caller and
    // must outlive their use in drawing.
    table->SetAttrProvider(new CItemListAttrProvider(headerImages));
    // Must come before the column calls below, since the grid has no columns until it has a table.
    // The true argument makes the grid delete the table.
    grid.SetTable(table, true, wxGrid::wxGridSelectRows);
    grid.SetRowLabelSize(0);
    grid.SetColLabelSize(22);
    grid.SetDefaultRowSize(20, true);
    grid.DisableDragRowSize();
    grid.EnableEditing(false);
    grid.EnableGridLines(false);
    // With both pens at zero the cursor cell gets no frame, so just the row selection is visible.
    grid.SetCellHighlightPenWidth(0);
    grid.SetCellHighlightROPenWidth(0);
    grid.SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        grid.SetColSize(column, columns[column].width);
        if (columns[column].locked) grid.DisableColResize(column);
        if (columns[column].width == 0) grid.HideCol(column);
    }
    grid.EnableDragColMove(true);
    KeepSelectedRowsReadable(grid);
}

// Works from the grid's selection at the moment of the call, so the selection has to be settled
// before the menu is built.
wxMenu* BuildItemListMenu(const wxGrid& grid) {
    int selected = 0;
    const int rows = CountSelectedRows(grid, selected);
    const bool hasSelection = selected > 0;
    auto* menu = new wxMenu;
    menu->Append(WindowIdOf(command::ID_OPEN_ITEM), L"Open Item")->Enable(hasSelection);
    menu->AppendSeparator();
    auto* save = new wxMenu;
    for (std::size_t i = 0; i < std::size(kSaveEntries); ++i) {
        // WindowIdOf is undone by CommandIdOf in the list's menu handler, so both must be used as
        // a pair.
        save->Append(WindowIdOf(kSaveEntries[i]), kSaveTexts[i])
            ->Enable(hasSelection && IsCommandAvailable(kSaveEntries[i]));
    }
    menu->AppendSubMenu(save, L"Save")->Enable(hasSelection);
    menu->Append(WindowIdOf(command::ID_SAVE_ATTACHMENT), L"Attachment")
        ->Enable(hasSelection && IsCommandAvailable(command::ID_SAVE_ATTACHMENT));
    menu->AppendSeparator();
    // Disabled when the two counts agree, which also covers an empty list with 0 of 0 selected.
    menu->Append(WindowIdOf(command::ID_SELECT_ALL_ITEMS), L"Select All")->Enable(selected != rows);
    return menu;
}

CSCItemList::CSCItemList(wxWindow* parent, CBrowseHost* frame)
    : wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE),
      m_frame(frame),
      m_table(new CItemListTable),
      m_rowImages(CreateItemRowImages()),
      m_headerImages(CreateItemHeaderImages()) {
    SetUpItemGrid(*this, m_table, m_rowImages.get(), m_headerImages.get(), kColumns);

    // The handler captures this list, so the handle must not deliver messages once the list is
    // being torn down; the destructor sees to that.
    m_window.Bind([this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
        return Procedure(message, wparam, lparam);
    });

    // Bound on the inner grid window because that window, not the wxGrid around it, receives the
    // mouse events over the cells.
    GetGridWindow()->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        // After the grid has moved the selection.
        CallAfter([this] {
            PreviewSelectedRow();
            if (m_frame != nullptr) m_frame->ActivateCategory(2);
        });
    });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        event.Skip();
        // Runs for keys that leave the selection alone as well; PreviewSelectedRow compares the
        // ids, so these cause no new preview.
        CallAfter([this] { PreviewSelectedRow(); });
    });
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& event) {
        event.Skip();
        CallAfter([this] { OpenSelectedItem(); });
    });
    Bind(wxEVT_GRID_CELL_RIGHT_CLICK, [this](wxGridEvent& event) {
        // The click selects the row under the cursor unless it is part of the selection.
        if (!IsInSelection(event.GetRow(), 0)) SelectRow(event.GetRow());
        // The menu entries depend on the selection, so the menu comes after SelectRow and after
        // the grid has left this event.
        CallAfter([this] { OnShowContextMenu(); });
    });
    // The position is relative to the visible part of the grid and must be unscrolled before
    // YToRow can use it. On a real row the cell handler above opens the menu, so the test also
    // prevents a second one.
    GetGridWindow()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        // Below the last row no cell event comes.
        if (YToRow(CalcUnscrolledPosition(event.GetPosition()).y) == wxNOT_FOUND)
            CallAfter([this] { OnShowContextMenu(); });
    });
    Bind(wxEVT_GRID_COL_SORT, [this](wxGridEvent& event) {
        const int column = event.GetCol();
        // A newly chosen column starts ascending, and a repeated click flips it. Clicking Subject
        // while it is sorted ascending gives !(true && true), so descending; the next click gives
        // !(true && false), so ascending again.
        const bool ascending = !(IsSortingBy(column) && IsSortOrderAscending());
        SortByColumn(column, ascending);
        SetSortingColumn(column, ascending);
        event.Veto();  // the indicator is already set
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumns();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(CommandIdOf(event.GetId())); });
}

// The handle goes while the table and the pacer still exist, because its handler reaches both
// through Procedure.
CSCItemList::~CSCItemList() { m_window.Destroy(); }

platform::LResult CSCItemList::Procedure(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam) {
    if (message == UM_PST_ITEM) return OnPstItem(wparam, lparam);
    return 0;
}

platform::LResult CSCItemList::OnPstItem(platform::WParam wparam, platform::LParam lparam) {
    // Two values of wparam carry no row, and a zero lparam means there is no record to read, so
    // the cast below is reached with a non-null pointer.
    if (wparam == PST_ITEM_NOTICE_A || wparam == PST_ITEM_NOTICE_B || lparam == 0) return 0;
    const auto* record = reinterpret_cast<const CSCPropertySet*>(lparam);
    // The row is merely pending after this. When the pacer is not due it stays so until a later
    // row or an outside call to ShowPendingRows, so the end of a listing needs that call to bring
    // in the last rows.
    m_table->Append(MakeItemRow(*record));
    if (m_pacer.Due()) ShowPendingRows();
    return 0;
}

void CSCItemList::ShowPendingRows() { m_table->ShowPending(); }

void CSCItemList::RemoveAllRows() {
    // The selection is dropped while its rows still exist. Forgetting the previewed ids below lets
    // the same message be previewed again after a new listing.
    ClearSelection();
    m_table->Clear();
    m_lastPreviewed.reset();
    m_pacer.Restart();
}

int CSCItemList::RowCount() const { return m_table->RowCount(); }

ItemRowIds CSCItemList::IdsOf(int row) const { return m_table->IdsOf(row); }

bool CSCItemList::IsRecoveredRow(int row) const { return m_table->IsRecovered(row); }

// Scales the three unlocked columns in proportion to their present widths, which keeps the user's
// own resizing. With 200 each, 60 fixed and a client width of 1000, 940 is available: From and
// Subject get 200 * 940 / 600 = 313 and Date/Time gets the remaining 314.
void CSCItemList::FitColumns() {
    // The fixed columns keep their widths; From, Subject and Date/Time share the rest.
    int fixed = 0;
    int flexible = 0;
    for (int column = 0; column < CItemListTable::kColumnCount; ++column) {
        if (IsColShown(column)) (kColumns[column].locked ? fixed : flexible) += GetColSize(column);
    }
    const int available = GetGridWindow()->GetClientSize().x - fixed;
    // Three columns of the 40 pixel minimum need 120, so a narrower window leaves the widths
    // alone. The first test guards the division below.
    if (flexible <= 0 || available <= 3 * 40) return;
    int given = 0;
    for (int column = CItemListTable::kFrom; column <= CItemListTable::kDate; ++column) {
        // The last column takes what is left instead of its own share, so the pixels lost to
        // integer division do not leave a gap.
        int width =
            column == CItemListTable::kDate ? available - given : GetColSize(column) * available / flexible;
        width = std::max(width, 40);
        given += width;
        SetColSize(column, width);
    }
}

void CSCItemList::PreviewSelectedRow() {
    if (m_frame == nullptr) return;
    const int row = GetFirstSelectedRow(*this);
    // Without a selection the preview is emptied and the ids are forgotten, so selecting the
    // former row again shows it anew.
    if (row < 0) {
        m_frame->ShowPreview(nullptr);
        m_lastPreviewed.reset();
        return;
    }
    const ItemRowIds ids = IdsOf(row);
    // Compares ids, not row numbers: after a sort the same message is still recognised on another
    // row.
    const bool same = m_lastPreviewed && m_lastPreviewed->nodeId == ids.nodeId &&
                      m_lastPreviewed->dataBlockId == ids.dataBlockId &&
                      m_lastPreviewed->subnodeBlockId == ids.subnodeBlockId &&
                      m_lastPreviewed->recovered == ids.recovered;
    m_lastPreviewed = ids;
    if (!same) {
        const auto text = [&](int column) { return m_table->GetValue(row, column).ToStdWstring(); };
        // The pointer refers to a local variable and is valid just for the duration of this call.
        m_frame->ShowPreview(&ids, text(CItemListTable::kSubject), text(CItemListTable::kFrom),
                             text(CItemListTable::kDate));
    }
}

void CSCItemList::SelectFirstRowAndPreview() {
    if (RowCount() > 0) {
        ClearSelection();
        SetGridCursor(0, CItemListTable::kFrom);
        SelectRow(0);
        MakeCellVisible(0, CItemListTable::kFrom);
    }
    // Also runs for an empty list, where it clears the preview. Pending rows are not counted
    // above, so call ShowPendingRows first if they should be considered.
    PreviewSelectedRow();
}

void CSCItemList::OpenSelectedItem() {
    const int row = GetFirstSelectedRow(*this);
    if (row < 0 || m_frame == nullptr) return;
    const ItemRowIds ids = IdsOf(row);
    m_frame->OpenItem(&ids);
}

void CSCItemList::SelectAll() { SelectAllRows(*this); }

void CSCItemList::SaveSelectedItems(int saveFormat, CMailStoreLibrary* mailStore) {
    CDlgListItemSave dialog(m_frame, mailStore);
    // Must be set before ShowModal, which returns only when the dialog has closed.
    dialog.m_saveFormat = saveFormat;
    dialog.ShowModal();
}

void CSCItemList::SaveSelectedAttachments() {
    CDlgListAttachmentSave dialog(m_frame);
    dialog.ShowModal();
}

void CSCItemList::SortByColumn(int column, bool ascending) {
    // Row numbers mean nothing after the sort, so the first selected row is remembered by its ids.
    // Further selected rows are not carried over.
    const int selected = GetFirstSelectedRow(*this);
    const std::optional<ItemRowIds> keep = selected >= 0 ? std::optional(IdsOf(selected)) : std::nullopt;
    m_table->Sort(column, ascending);
    // The grid keeps its selection by row number, so without this the old numbers would mark other
    // messages.
    ClearSelection();
    if (keep) {
        for (int row = 0; row < RowCount(); ++row) {
            const ItemRowIds ids = IdsOf(row);
            if (ids.nodeId == keep->nodeId && ids.dataBlockId == keep->dataBlockId &&
                ids.subnodeBlockId == keep->subnodeBlockId) {
                SelectRow(row);
                MakeCellVisible(row, CItemListTable::kFrom);
                break;
            }
        }
    }
    // The table sends the grid no message when the number of rows stays the same, so the reordered
    // cells have to be repainted explicitly.
    ForceRefresh();
}

wxMenu* CSCItemList::BuildContextMenu() { return BuildItemListMenu(*this); }

void CSCItemList::OnShowContextMenu() {
    std::unique_ptr<wxMenu> menu(BuildContextMenu());
    // Returns after the menu has closed, so the menu can be deleted at the end of this scope.
    PopupMenu(menu.get());
}

void CSCItemList::RunMenuCommand(int command) {
    switch (command) {
        case command::ID_OPEN_ITEM:
            OpenSelectedItem();
            break;
        case command::ID_SELECT_ALL_ITEMS:
            SelectAll();
            break;
        default:
            // Saving listed items and their attachments runs through the main window's commands.
            if (m_frame != nullptr) m_frame->RunCommand(command);
            break;
    }
}
