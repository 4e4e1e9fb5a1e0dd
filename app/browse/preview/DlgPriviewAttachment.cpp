// The "Attachment" tab and its list. Rows are shown in the message's order until sorted; every
// operation on the message goes by the position a row was added at, which is the attachment's
// position in the message, and checks the name before it touches an attachment, since the
// message is read again from the store for a save.
#include "app/browse/preview/DlgPriviewAttachment.h"

#include <gio/gio.h>
#include <wx/artprov.h>
#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdint>

#include "app/browse/controls/BrowseHost.h"
#include "app/browse/controls/ChooserStartFolder.h"
#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/GridSelection.h"
#include "app/model/ItemRowIds.h"
#include "app/model/ParserLibrary.h"
#include "shared/CMessageInfo.h"
#include "shared/PropertyIds.h"

namespace {

// These values index the columns below and the cells that FillAttachments passes to AddRow, so all
// three must keep the same order.
enum Column { kIconColumn, kNameColumn, kTypeColumn, kSizeColumn };

const std::vector<CReportGrid::Column> kColumns = {
    {L"", 20},
    {L"Name", 100},
    {L"Type", 80},
    {L"Size", 80, true},
};

constexpr int kAttachmentCategory = 3;
const wxSize kIconSize(16, 16);
// Types of icons kept; a message with more distinct extensions starts the cache afresh.
constexpr std::size_t kMaxCachedIcons = 256;

// One question shared by all attachment lists. It is built on first use and starts empty, which
// makes AskTargetFolder fall back to the folder chooser.
TargetFolderQuestion& FolderQuestion() {
    static TargetFolderQuestion question;
    return question;
}

std::wstring AskTargetFolder(wxWindow* parent, const std::wstring& title) {
    if (FolderQuestion()) return FolderQuestion()(parent, title);
    wxDirDialog chooser(parent, title, ChooserStartFolder({}), wxDD_DEFAULT_STYLE);
    if (chooser.ShowModal() != wxID_OK) return {};
    return chooser.GetPath().ToStdWstring();
}

// The name's extension: from its last "." on, unless that "." is the name's first character.
std::wstring FileTypeOf(const std::wstring& name) {
    // "a.tar.gz" gives ".gz", while "README" and ".profile" give an empty type. A name ending in a
    // dot gives ".".
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot == 0 ? std::wstring() : name.substr(dot);
}

// The size text; "No Data Found" for an attachment whose data the library did not read (no
// PR_ATTACH_DATA_BIN among its properties), which an embedded message never counts as.
std::wstring SizeTextOf(const CSCAttachment& attachment) {
    // Without a property set there is nothing to tell whether the data was read, so the size is
    // shown as it stands.
    const CSCPropertySet* properties = attachment.GetProperties();
    if (properties != nullptr && properties->FindProperty(propid::kAttachData) == nullptr &&
        !attachment.IsEmbeddedMessage())
        return L"No Data Found";
    return std::to_wstring(attachment.GetSize());
}

// The first icon of the desktop's icon theme that the content type guessed from a file name
// with this extension names; invalid when there is none. The file need not exist.
wxBitmap ThemedIconOf(const std::wstring& type) {
    // Only the name is given to the guess, with no data, so a made-up one such as "file.pdf" is
    // enough. An empty type asks about plain "file".
    const std::string fileName = wxString(L"file" + type).utf8_string();
    gchar* contentType = g_content_type_guess(fileName.c_str(), nullptr, 0, nullptr);
    if (contentType == nullptr) return {};
    GIcon* icon = g_content_type_get_icon(contentType);
    g_free(contentType);
    wxBitmap found;
    if (icon != nullptr && G_IS_THEMED_ICON(icon)) {
        // The names belong to the icon, so the icon is released only after the loop. The loop ends
        // at the first name the art provider has a bitmap for.
        for (const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
             names != nullptr && *names != nullptr && !found.IsOk(); ++names)
            found = wxArtProvider::GetBitmap(wxString::FromUTF8(*names), wxART_LIST, kIconSize);
    }
    if (icon != nullptr) g_object_unref(icon);
    return found;
}

}  // namespace

void SetTargetFolderQuestion(TargetFolderQuestion question) { FolderQuestion() = std::move(question); }

// ---- CSCPriviewAttach ----

CSCPriviewAttach::CSCPriviewAttach(wxWindow* parent, CBrowseHost* frame)
    : CReportGrid(parent, wxID_ANY, kColumns), m_frame(frame) {
    // wxGrid draws its cells in a child window, and that window gets the mouse events. Each
    // handler skips its event so that the grid still does its own selecting.
    wxWindow* cells = GetGridWindow();
    cells->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        if (m_frame != nullptr) m_frame->ActivateCategory(kAttachmentCategory);
        event.Skip();
    });
    cells->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) {
        OpenSelected();
        event.Skip();
    });
    // The menu comes once the grid has handled the click.
    cells->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        CallAfter(&CSCPriviewAttach::ShowContextMenu);
        event.Skip();
    });
}

// Sorting puts the pairs in message order whatever the grid is sorted by. If shown rows 0 and 1
// were added at positions 2 and 0, the pairs (2,0) and (0,1) come out as (0,1), (2,0). Removing
// equal neighbours afterwards makes a row count once even if two blocks cover it.
std::vector<std::pair<int, int>> CSCPriviewAttach::SelectedByOrigin() const {
    std::vector<std::pair<int, int>> selected;
    for (const wxGridBlockCoords& block : GetSelectedRowBlocks()) {
        for (int row = block.GetTopRow(); row <= block.GetBottomRow(); ++row)
            selected.emplace_back(RowOrigin(row), row);
    }
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    return selected;
}

// Leaves both outputs untouched when it returns false. The name is read from the row as shown, the
// position from where the row was added, so the two still belong together after a sort.
bool CSCPriviewAttach::FirstSelected(std::wstring& name, int& origin) const {
    const auto selected = SelectedByOrigin();
    if (selected.empty()) return false;
    origin = selected.front().first;
    name = Text(selected.front().second, kNameColumn).ToStdWstring();
    return true;
}

void CSCPriviewAttach::OpenSelected() {
    std::wstring name;
    int origin = -1;
    if (m_frame == nullptr || !FirstSelected(name, origin)) return;
    m_frame->OpenAttachment(name, origin);
}

void CSCPriviewAttach::SaveSelected() {
    if (m_frame == nullptr) return;
    // The folder is asked for before the message is read, so cancelling costs no read of the
    // store.
    const std::wstring folder = AskTargetFolder(this, L"Please select the target folder");
    if (folder.empty()) return;
    ItemRowIds ids;
    if (!m_frame->GetSelectedItemRow(ids)) return;
    CParserLibrary* parser = m_frame->GetParserForStore(L"");
    if (parser == nullptr) return;
    CMessageInfo record;
    parser->GetPSTMessageInformation(ids.subnodeBlockId, ids.dataBlockId, ids.nodeId, &record,
                                     ids.recovered ? 1 : 0);
    // The attachments are reached through the record, so they must be saved before the record's
    // data is released.
    SaveSelectedFrom(record, *parser, folder);
    parser->RelesePSTData(&record);
}

int CSCPriviewAttach::SaveSelectedFrom(CMessageInfo& record, CParserLibrary& parser,
                                       const std::wstring& folder) {
    const CSCAttachmentList* attachments = record.GetAttachments();
    if (attachments == nullptr) return 0;
    int handed = 0;
    for (const auto& [origin, row] : SelectedByOrigin()) {
        // The position finds the attachment and the name confirms it. With positions 0 and 2
        // selected and another name now at 2, only the first is handed on and the result is 1.
        CSCAttachment* attachment = attachments->GetAt(origin);
        if (attachment == nullptr || attachment->GetFileName() != Text(row, kNameColumn).ToStdWstring())
            continue;
        parser.SavePSTAttachment(folder, attachment);
        ++handed;
    }
    return handed;
}

void CSCPriviewAttach::SelectAll() { SelectAllRows(*this); }

bool CSCPriviewAttach::HasSelectedRow() const { return GetFirstSelectedRow(*this) >= 0; }

int CSCPriviewAttach::CountRows(int& selected) const { return CountSelectedRows(*this, selected); }

std::unique_ptr<wxMenu> CSCPriviewAttach::CreateContextMenu() const {
    int selected = 0;
    // CountRows also sets the selected count, so it must run before the commands are enabled. With
    // 3 rows all selected, "Select All" is off; with an empty list, 0 < 0 fails too and all three
    // are off.
    const int rows = CountRows(selected);
    auto menu = std::make_unique<wxMenu>();
    const int open = WindowIdOf(command::ID_ATTACHMENT_OPEN);
    const int save = WindowIdOf(command::ID_ATTACHMENT_SAVE);
    const int selectAll = WindowIdOf(command::ID_ATTACHMENT_SELECT_ALL);
    menu->Append(open, L"Open");
    menu->Append(save, L"Save");
    menu->Append(selectAll, L"Select All");
    menu->Enable(open, selected > 0);
    menu->Enable(save, selected > 0);
    menu->Enable(selectAll, selected < rows);
    return menu;
}

void CSCPriviewAttach::ShowContextMenu() {
    const std::unique_ptr<wxMenu> menu = CreateContextMenu();
    // This call waits for the choice and returns its window id, or wxID_NONE when the menu is
    // dismissed. The id is turned back into a command id because CreateContextMenu built the items
    // with WindowIdOf.
    const int chosen = GetPopupMenuSelectionFromUser(*menu);
    if (chosen != wxID_NONE) RunMenuCommand(CommandIdOf(chosen));
}

// Ids other than the list's three commands are ignored.
void CSCPriviewAttach::RunMenuCommand(int commandId) {
    switch (commandId) {
        case command::ID_ATTACHMENT_OPEN:
            OpenSelected();
            break;
        case command::ID_ATTACHMENT_SAVE:
            SaveSelected();
            break;
        case command::ID_ATTACHMENT_SELECT_ALL:
            SelectAll();
            break;
        default:
            break;
    }
}

// ---- CDlgPriviewAttachment ----

CDlgPriviewAttachment::CDlgPriviewAttachment(wxWindow* parent, CBrowseHost* frame)
    : wxPanel(parent, wxID_ANY) {
    SetBackgroundColour(*wxWHITE);
    // The panel is the grid's parent and destroys it, so m_grid is a plain pointer that is never
    // deleted here.
    m_grid = new CSCPriviewAttach(this, frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 10);
    SetSizer(sizer);
}

// The returned reference points into the cache and holds until a later call clears it, so use it
// before asking for another type. The lookup comes first, so a cached type never causes a
// clearing; a new type arriving at 256 entries empties the map and is then its only entry. The
// plain file icon is cached as well, which spares a type without a themed icon a second search.
const wxBitmap& CDlgPriviewAttachment::IconFor(const std::wstring& type) {
    if (const auto found = m_icons.find(type); found != m_icons.end()) return found->second;
    if (m_icons.size() >= kMaxCachedIcons) m_icons.clear();
    wxBitmap icon = ThemedIconOf(type);
    if (!icon.IsOk()) icon = wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_LIST, kIconSize);
    return m_icons.emplace(type, icon).first->second;
}

void CDlgPriviewAttachment::FillAttachments(CMessageInfo* record) {
    // Holds back repainting until the matching EndBatch. The two calls must stay paired, so no
    // path may return between them.
    m_grid->BeginBatch();
    // Clearing comes before the record is looked at, so a null record still removes the previous
    // message's rows.
    m_grid->Clear();
    const CSCAttachmentList* attachments = record != nullptr ? record->GetAttachments() : nullptr;
    for (int i = 0; attachments != nullptr && i < attachments->GetCount(); ++i) {
        const CSCAttachment* attachment = attachments->GetAt(i);
        if (attachment == nullptr) continue;
        const std::wstring name = attachment->GetFileName();
        const std::wstring type = FileTypeOf(name);
        // The first cell has no text because that column shows the icon. The name is stored
        // unchanged, since SaveSelectedFrom later compares it exactly with the attachment's file
        // name.
        m_grid->AddRow({L"", name, type, SizeTextOf(*attachment)}, IconFor(type));
    }
    m_grid->EndBatch();
    m_grid->Relayout();
}
