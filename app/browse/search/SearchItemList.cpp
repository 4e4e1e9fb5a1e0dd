/*
 * Hits enter through AddHit as pending rows of m_table and become grid rows at ShowPendingRows;
 * until CreateColumns has made the table, both do nothing. Mouse and key handlers queue their work
 * with CallAfter, so it runs once the grid has finished with the event and its selection is
 * current. m_enabled gates the commands, while a preview asked for when it is off is kept in
 * m_previewPending for ServePendingPreview. Sorting and filtering change which hit a grid row
 * stands for, so both deal with the selection before touching the table.
 */
#include "app/browse/search/SearchItemList.h"

#include <wx/menu.h>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/GridSelection.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/items/DlgListAttachmentSave.h"
#include "app/browse/items/DlgListItemSave.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemListTable.h"
#include "app/model/CommandTable.h"
#include "app/res/ItemImages.h"

namespace {

// The item list's columns, then "Folder Name" and the two hidden folder columns.
constexpr ItemColumnLayout kColumns[CItemListTable::kSearchColumnCount] = {
    {20, true}, {20, true}, {20, true}, {200, false}, {200, false}, {200, false}, {0, true},
    {0, true},  {0, true},  {0, true},  {100, false}, {0, true},    {0, true}};

}  // namespace

CSCSearchItemList::CSCSearchItemList(wxWindow* parent, wxWindowID id, CBrowseHost* frame)
    : wxGrid(parent, id, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_SUNKEN),
      m_frame(frame),
      m_rowImages(CreateItemRowImages()),
      m_headerImages(CreateItemHeaderImages()) {
    // Selecting a hit shows it in the main window's preview, also while a search runs.
    GetGridWindow()->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        CallAfter([this] { PreviewSelectedRow(); });
    });
    // The release of any key counts, because a key that moves the selection has done so on its
    // press.
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        event.Skip();
        CallAfter([this] { PreviewSelectedRow(); });
    });
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& event) {
        event.Skip();
        // The switch is tested here and again in RunMenuCommand, as the list can be switched off
        // before the queued call runs.
        if (m_enabled) CallAfter([this] { RunMenuCommand(command::ID_OPEN_ITEM); });
    });
    Bind(wxEVT_GRID_CELL_RIGHT_CLICK, [this](wxGridEvent& event) {
        if (!m_enabled) return;
        // A right click inside a multiple selection keeps it for the menu; a click on an
        // unselected row replaces the selection with that row.
        if (!IsInSelection(event.GetRow(), 0)) SelectRow(event.GetRow());
        CallAfter([this] { OnShowContextMenu(); });
    });
    GetGridWindow()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        // This serves clicks below the last row, which raise no cell event. The mouse position is
        // relative to the visible window, so the scroll offset is added before the row is looked
        // up.
        if (m_enabled && YToRow(CalcUnscrolledPosition(event.GetPosition()).y) == wxNOT_FOUND)
            CallAfter([this] { OnShowContextMenu(); });
    });
    Bind(wxEVT_GRID_COL_SORT, [this](wxGridEvent& event) {
        const int column = event.GetCol();
        // A first click on a column sorts ascending, a second descending, a third ascending again;
        // moving to another column starts with ascending.
        const bool ascending = !(IsSortingBy(column) && IsSortOrderAscending());
        ClearSelection();
        m_table->Sort(column, ascending);
        SetSortingColumn(column, ascending);
        ForceRefresh();
        // Without the veto the grid would take the sort as its own to record and flip the
        // direction just set, leaving the header arrow reversed.
        event.Veto();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(CommandIdOf(event.GetId())); });
}

CSCSearchItemList::~CSCSearchItemList() = default;

void CSCSearchItemList::CreateColumns() {
    if (m_table != nullptr) return;
    m_table = new CItemListTable(true);
    SetUpItemGrid(*this, m_table, m_rowImages.get(), m_headerImages.get(), kColumns);
}

void CSCSearchItemList::AddHit(const ItemRow& row, const std::wstring& folderPath,
                               platform::TreeItemHandle treeFolder) {
    if (m_table == nullptr) return;
    // The inner call runs first: the row is stored with what AddFolder returns for its folder.
    m_table->Append(row, m_table->AddFolder(folderPath, treeFolder));
}

void CSCSearchItemList::ShowPendingRows() {
    if (m_table != nullptr) m_table->ShowPending();
}

void CSCSearchItemList::RemoveAllRows() {
    ClearSelection();
    if (m_table != nullptr) m_table->Clear();
}

void CSCSearchItemList::SetColumnFilter(int column, const wxString& text) {
    if (m_table == nullptr) return;
    // Grid row numbers shift when rows are hidden, so the selection is remembered by stored index.
    // In an unsorted list, hiding stored rows 0 and 1 moves the hit with index 3 to grid row 1,
    // where it is selected again. A negative row means the filter hides the hit, which then loses
    // its selection.
    std::vector<int> selected;
    for (int row : SelectedRowsOf(*this)) selected.push_back(m_table->StoredIndexOf(row));
    ClearSelection();
    m_table->SetFilter(column, text);
    for (int index : selected)
        if (const int row = m_table->RowOfStoredIndex(index); row >= 0) SelectRow(row, true);
    ForceRefresh();
    if (m_filterChanged) m_filterChanged();
}

bool CSCSearchItemList::IsFiltered() const { return m_table != nullptr && m_table->IsFiltered(); }

int CSCSearchItemList::RowCount() const { return m_table != nullptr ? m_table->RowCount() : 0; }

void CSCSearchItemList::PreviewSelectedRow() {
    if (!m_enabled) {
        // Only the request is noted, not the row: several requests made while the list is off
        // become one preview, of whatever is selected when it is served.
        m_previewPending = true;
        return;
    }
    m_previewPending = false;
    const int row = GetFirstSelectedRow(*this);
    if (m_frame == nullptr || m_table == nullptr || row < 0) return;
    const ItemRowIds ids = m_table->IdsOf(row);
    const auto text = [&](int column) { return m_table->GetValue(row, column).ToStdWstring(); };
    m_frame->ShowPreview(&ids, text(CItemListTable::kSubject), text(CItemListTable::kFrom),
                         text(CItemListTable::kDate));
}

void CSCSearchItemList::ServePendingPreview() {
    if (!m_previewPending) return;
    m_previewPending = false;
    const bool enabled = m_enabled;
    // PreviewSelectedRow would just set the pending flag again while the list is off, so it is
    // switched on for this one call and then put back.
    m_enabled = true;
    PreviewSelectedRow();
    m_enabled = enabled;
}

void CSCSearchItemList::SelectAll() {
    if (m_enabled) SelectAllRows(*this);
}

void CSCSearchItemList::SaveSelectedItems(int command) {
    if (!m_enabled) return;
    if (GetFirstSelectedRow(*this) < 0) {
        ShowMessageBox(L"Please select at least one item from list", BoxKind::Information, {}, this);
        return;
    }
    CDlgListItemSave dialog(m_frame, m_frame != nullptr ? m_frame->MailStore() : nullptr);
    dialog.m_saveFormat = command::ItemSaveFormat(command);
    // The dialog works from this list's selection, so the list must stay alive until ShowModal
    // returns.
    dialog.SetSearchSource(this);
    dialog.ShowModal();
}

void CSCSearchItemList::SaveSelectedAttachments() {
    if (!m_enabled) return;
    if (GetFirstSelectedRow(*this) < 0) {
        ShowMessageBox(L"Please select at least one folder from the list.", BoxKind::Information, {}, this);
        return;
    }
    CDlgListAttachmentSave dialog(m_frame);
    dialog.SetSearchSource(this);
    dialog.ShowModal();
}

wxMenu* CSCSearchItemList::BuildContextMenu() { return BuildItemListMenu(*this); }

void CSCSearchItemList::OnShowContextMenu() {
    if (!m_enabled) return;
    // The menu belongs to this function and is deleted on return, after PopupMenu has finished
    // with it.
    std::unique_ptr<wxMenu> menu(BuildContextMenu());
    PopupMenu(menu.get());
}

void CSCSearchItemList::RunMenuCommand(int command) {
    if (!m_enabled) return;
    switch (command) {
        case command::ID_OPEN_ITEM:
            PreviewSelectedRow();
            break;
        case command::ID_SELECT_ALL_ITEMS:
            SelectAll();
            break;
        case command::ID_SAVE_ATTACHMENT:
            SaveSelectedAttachments();
            break;
        default:
            // The range test takes every id between its two bounds as a save format, so an
            // unrelated command must not be numbered in between. Other ids are ignored.
            if (command == command::ID_SAVE_ITEM ||
                (command >= command::ID_ITEM_SAVE_MSG_UNICODE && command <= command::ID_ITEM_SAVE_VCARD))
                SaveSelectedItems(command);
            break;
    }
}
