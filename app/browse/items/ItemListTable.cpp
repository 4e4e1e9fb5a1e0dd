/*
 * Stores the listed messages and translates between grid rows and stored rows. Appended rows go to
 * the end of the store, and the grid knows just the first m_shown of them until ShowPending raises
 * that count and sends it a message. While a filter is set, m_visible maps grid rows to stored
 * indexes in ascending order; otherwise the two numbers are equal. Cell reads go through RowAt,
 * which applies that mapping and the bounds check, and then through ValueOf.
 */
#include "app/browse/items/ItemListTable.h"

#include <algorithm>
#include <cstdint>

#include "app/browse/items/ItemListRenderers.h"
#include "app/model/FolderPath.h"
#include "platform/Text.h"

namespace {

// Indexed by column number. The plain list uses the first ten titles and the search results use
// all thirteen, so the order must follow the column constants.
constexpr const wchar_t* kColumnTitles[CItemListTable::kSearchColumnCount] = {L"Importance",
                                                                              L"Icon",
                                                                              L"Attachment",
                                                                              L"From",
                                                                              L"Subject",
                                                                              L"Date/Time",
                                                                              L"Icon",
                                                                              L"Icon",
                                                                              L"Icon",
                                                                              L"",
                                                                              L"Folder Name",
                                                                              L"Create Folder Name",
                                                                              L"ITEM_TREE_FOLDER"};

// Byte order with ASCII letters folded, which keeps text sorting cheap on large folders.
int CompareFolded(std::string_view a, std::string_view b) {
    // Compares the common length first and lets the shorter text win a tie: "abc" precedes "ABD"
    // because c is less than d, and "Re" precedes "re:" because it ends first.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Taken as unsigned so that the bytes of non-ASCII UTF-8 characters, 0x80 and above, sort
        // after the ASCII letters on platforms where char is signed too.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Appends the text in UTF-8, ended by a NUL. Plain ASCII, which most listed texts are, is copied
// as it is, in one pass without a converted copy of its own: the table takes one row per message
// listed. Any other text is taken back and converted.
void AppendText(std::string& texts, const std::wstring& text) {
    // Remembered so that the fast copy can be cut off again without touching the texts already in
    // the buffer.
    const std::size_t at = texts.size();
    texts.resize(at + text.size());
    char* put = texts.data() + at;
    std::uint32_t seen = 0;
    for (const wchar_t c : text) {
        // Collects the bits of the whole text, so one test after the loop replaces a test per
        // character. 'A' and 'z' give 0x7B, still ASCII; 'a' with 0xE9 gives 0xE9, and the
        // narrowed copy is discarded for a real conversion.
        seen |= static_cast<std::uint32_t>(c);
        *put++ = static_cast<char>(c);
    }
    if (seen >= 0x80) {
        texts.resize(at);
        texts += platform::Utf8FromWide(text);
    }
    // Text() finds the fields by counting these terminators, so an empty text needs its NUL as
    // well.
    texts += '\0';
}

}  // namespace

// The filter vector gets one entry per column, which makes a column number checked against
// m_columnCount a valid index. It relies on m_columnCount being declared, and so initialised,
// first.
CItemListTable::CItemListTable(bool withFolders)
    : m_columnCount(withFolders ? kSearchColumnCount : kColumnCount),
      m_filters(static_cast<std::size_t>(m_columnCount)),
      m_recoveredAttr(new wxGridCellAttr),
      m_imageAttr(new wxGridCellAttr) {
    // One attribute object serves all recovered rows and another the image cells, so the table
    // holds no attribute per row.
    m_recoveredAttr->SetTextColour(wxColour(255, 0, 0));
    m_imageAttr->SetRenderer(new CItemImageRenderer);
}

CItemListTable::~CItemListTable() {
    // Releases the table's own reference instead of deleting, because the grid may still hold
    // references handed out by GetAttr.
    m_recoveredAttr->DecRef();
    m_imageAttr->DecRef();
}

void CItemListTable::Append(const ItemRow& row) { Append(row, -1); }

int CItemListTable::AddFolder(const std::wstring& folderPath, platform::TreeItemHandle treeFolder) {
    // Compares with the last folder alone, which is enough when rows arrive folder by folder and
    // avoids a search. The sequence A, A, B, A yields 0, 0, 1, 2: a folder that returns later gets
    // a second entry.
    if (!m_folders.empty() && m_folders.back().path == folderPath &&
        m_folders.back().treeFolder == treeFolder)
        return static_cast<int>(m_folders.size()) - 1;
    m_folders.push_back({folderPath, treeFolder});
    return static_cast<int>(m_folders.size()) - 1;
}

void CItemListTable::Append(const ItemRow& row, int folder) {
    StoredRow stored;
    // An index that AddFolder has not given out becomes -1, so FolderValue can index m_folders
    // after a simple sign test. The folder must therefore be added before its rows.
    stored.folder = folder >= 0 && folder < static_cast<int>(m_folders.size()) ? folder : -1;
    // One allocation of the size the row keeps, when its texts are plain ASCII.
    stored.texts.reserve(row.from.size() + row.subject.size() + row.date.size() + 3);
    // The order matters: Text() takes the column minus kFrom as the position. "Ann", "Hi" and an
    // empty date are stored as Ann, NUL, Hi, NUL, NUL, which is 3 + 2 + 0 + 3 = 8 bytes.
    for (const std::wstring* text : {&row.from, &row.subject, &row.date}) AppendText(stored.texts, *text);
    stored.texts.shrink_to_fit();
    stored.dateKey = row.dateKey;
    stored.ids = row.ids;
    // The positions equal the column numbers of the three image columns, which Less and ImageOf
    // use directly as indexes.
    stored.images[0] = row.importanceImage;
    stored.images[1] = row.classImage;
    stored.images[2] = row.attachmentImage;
    m_rows.push_back(std::move(stored));
}

void CItemListTable::ShowPending() {
    int pending = PendingRows();
    if (pending <= 0) return;
    // Under a filter the grid hears just of the rows that pass. With 100 rows taken in, 140 stored
    // and 5 of the 40 new ones passing, the message says 5 while m_shown becomes 140.
    if (m_filtered) {
        const std::size_t before = m_visible.size();
        // Going upwards from m_shown keeps m_visible ascending, which the binary search in
        // RowOfStoredIndex needs.
        for (std::size_t i = static_cast<std::size_t>(m_shown); i < m_rows.size(); ++i)
            if (PassesFilter(m_rows[i])) m_visible.push_back(static_cast<std::int32_t>(i));
        pending = static_cast<int>(m_visible.size() - before);
    }
    // Raised before the message, because RowAt rejects rows beyond RowCount and the grid would
    // otherwise find the new rows empty.
    m_shown = static_cast<int>(m_rows.size());
    if (wxGrid* grid = GetView(); grid != nullptr && pending > 0) {
        wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, pending);
        grid->ProcessTableMessage(message);
    }
}

void CItemListTable::Clear() {
    // Read before the rows go, since the grid must be told the number it knew. The filter texts
    // are kept and apply to the rows appended next.
    const int shown = RowCount();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_folders.clear();
    m_visible.clear();
    m_visible.shrink_to_fit();
    m_shown = 0;
    if (wxGrid* grid = GetView(); grid != nullptr && shown > 0) {
        wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, shown);
        grid->ProcessTableMessage(message);
    }
}

// Skips one terminated field per step: for position 1 in Ann, NUL, Hi, NUL, NUL it drops 4 bytes
// and returns "Hi". The result points into the row's buffer, so it must not outlive the row or a
// change to it.
std::string_view CItemListTable::Text(const StoredRow& row, int which) const {
    std::string_view rest = row.texts;
    for (int i = 0; i < which; ++i) rest.remove_prefix(std::min(rest.size(), rest.find('\0') + 1));
    return rest.substr(0, rest.find('\0'));
}

bool CItemListTable::Less(const StoredRow& a, const StoredRow& b, int column) const {
    switch (column) {
        case kImportance:
        case kIcon:
        case kAttachment:
            return a.images[column] < b.images[column];
        case kFrom:
        case kSubject:
            return CompareFolded(Text(a, column - kFrom), Text(b, column - kFrom)) < 0;
        case kDate:
            // Dates are ordered by their numeric key, not by the displayed text, whose order
            // depends on its format.
            return a.dateKey < b.dateKey;
        case kNodeId:
            return a.ids.nodeId < b.ids.nodeId;
        case kDataBlockId:
            return a.ids.dataBlockId < b.ids.dataBlockId;
        case kSubnodeBlockId:
            return a.ids.subnodeBlockId < b.ids.subnodeBlockId;
        case kFolderName:
        case kCreateFolderName:
        case kTreeFolder:
            // Rows without a folder give an empty text and so come first in ascending order.
            return FolderValue(a, column) < FolderValue(b, column);
        default:
            return a.ids.recovered < b.ids.recovered;
    }
}

void CItemListTable::Sort(int column, bool ascending) {
    if (column < 0 || column >= m_columnCount) return;
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const StoredRow& a, const StoredRow& b) {
        // Descending order swaps the arguments instead of negating the result. Equal rows then
        // still compare as equal, which std::stable_sort requires and which keeps their previous
        // order.
        return ascending ? Less(a, b, column) : Less(b, a, column);
    });
    // The sort moves the rows, so the stored indexes in m_visible no longer point at the rows that
    // passed.
    if (m_filtered) Refilter();
}

void CItemListTable::SetFilter(int column, const wxString& text) {
    if (column < 0 || column >= m_columnCount) return;
    // Lowered once here; PassesFilter lowers the cell text, so the search ignores case.
    m_filters[static_cast<std::size_t>(column)] = text.Lower();
    m_filtered =
        std::any_of(m_filters.begin(), m_filters.end(), [](const wxString& f) { return !f.empty(); });
    Refilter();
}

bool CItemListTable::PassesFilter(const StoredRow& row) const {
    for (int column = 0; column < m_columnCount; ++column) {
        const wxString& filter = m_filters[static_cast<std::size_t>(column)];
        // Every non-empty filter has to match: "ann" for From and "re" for Subject keep just the
        // rows with both. The image columns have no text, so a filter on one of them matches
        // nothing.
        if (!filter.empty() && ValueOf(row, column).Lower().Find(filter) == wxNOT_FOUND) return false;
    }
    return true;
}

void CItemListTable::Refilter() {
    const int before = RowCount();
    m_visible.clear();
    if (m_filtered) {
        // Stops at m_shown: pending rows are tested when ShowPending takes them in, and testing
        // them here would list them twice.
        for (int i = 0; i < m_shown; ++i)
            if (PassesFilter(m_rows[static_cast<std::size_t>(i)])) m_visible.push_back(i);
    } else {
        m_visible.shrink_to_fit();
    }
    const int after = RowCount();
    wxGrid* grid = GetView();
    if (grid == nullptr || after == before) return;
    if (after < before) {
        wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, after, before - after);
        grid->ProcessTableMessage(message);
    } else {
        wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, after - before);
        grid->ProcessTableMessage(message);
    }
}

int CItemListTable::StoredIndexOf(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    // With m_visible holding 2, 5 and 9, grid row 1 is stored row 5.
    return m_filtered ? m_visible[static_cast<std::size_t>(row)] : row;
}

int CItemListTable::RowOfStoredIndex(int index) const {
    // A pending row is not in the grid yet, so it has no row number.
    if (index < 0 || index >= m_shown) return -1;
    if (!m_filtered) return index;
    const auto found = std::lower_bound(m_visible.begin(), m_visible.end(), index);
    // The lower bound gives the first entry not below the index, so equality must still be
    // checked. With 2, 5 and 9, index 5 gives row 1, while 6 lands on the 9 and gives -1.
    return found != m_visible.end() && *found == index ? static_cast<int>(found - m_visible.begin()) : -1;
}

// The pointer leads into m_rows and becomes invalid when rows are appended or cleared; after a
// sort it may refer to another message.
const CItemListTable::StoredRow* CItemListTable::RowAt(int row) const {
    const int index = StoredIndexOf(row);
    return index >= 0 ? &m_rows[static_cast<std::size_t>(index)] : nullptr;
}

ItemRowIds CItemListTable::IdsOf(int row) const {
    const StoredRow* stored = RowAt(row);
    return stored != nullptr ? stored->ids : ItemRowIds{};
}

bool CItemListTable::IsRecovered(int row) const { return IdsOf(row).recovered; }

int CItemListTable::ImageOf(int row, int column) const {
    const StoredRow* stored = RowAt(row);
    // The column test keeps the index within the three stored images.
    if (stored == nullptr || column < kImportance || column > kAttachment) return -1;
    return stored->images[column];
}

wxString CItemListTable::GetValue(int row, int column) {
    const StoredRow* stored = RowAt(row);
    return stored != nullptr ? ValueOf(*stored, column) : wxString();
}

wxString CItemListTable::ValueOf(const StoredRow& stored, int column) const {
    switch (column) {
        case kFrom:
        case kSubject:
        case kDate: {
            const std::string_view text = Text(stored, column - kFrom);
            return wxString::FromUTF8(text.data(), text.size());
        }
        case kNodeId:
            return wxString::Format("%u", stored.ids.nodeId);
        case kDataBlockId:
            // The cast makes the argument match %llu whatever integer type the id has on the
            // platform.
            return wxString::Format("%llu", static_cast<unsigned long long>(stored.ids.dataBlockId));
        case kSubnodeBlockId:
            return wxString::Format("%llu", static_cast<unsigned long long>(stored.ids.subnodeBlockId));
        case kRecovered:
            return stored.ids.recovered ? "1" : "0";
        case kFolderName:
        case kCreateFolderName:
        case kTreeFolder:
            // The plain list has no folder columns, so it answers them with an empty text even
            // though the constants exist.
            return column < m_columnCount ? FolderValue(stored, column) : wxString();
        default:
            return {};
    }
}

wxString CItemListTable::FolderValue(const StoredRow& row, int column) const {
    // Covers the rows appended without a folder, for which there is no entry to index.
    if (row.folder < 0) return {};
    const Folder& folder = m_folders[static_cast<std::size_t>(row.folder)];
    switch (column) {
        case kFolderName:
            // This column shows the path in its display form, while kCreateFolderName keeps the
            // path exactly as AddFolder received it.
            return wxString(DisplayFolderPath(folder.path));
        case kCreateFolderName:
            return wxString(folder.path);
        default:
            // The node's full handle: tree items are never cut to 32 bits.
            return wxString::Format("%llu", static_cast<unsigned long long>(folder.treeFolder));
    }
}

wxString CItemListTable::GetColLabelValue(int column) {
    return column >= 0 && column < m_columnCount ? wxString(kColumnTitles[column]) : wxString();
}

wxGridCellAttr* CItemListTable::GetAttr(int row, int column, wxGridCellAttr::wxAttrKind) {
    // Tested before the recovered flag, so the image cells of a recovered row keep their image
    // renderer and just the text cells turn red.
    if (column >= kImportance && column <= kAttachment) {
        // The caller releases the attribute it receives, so a reference is added for it; without
        // this the shared object would be destroyed while the table still uses it.
        m_imageAttr->IncRef();
        return m_imageAttr;
    }
    if (IsRecovered(row)) {
        m_recoveredAttr->IncRef();
        return m_recoveredAttr;
    }
    // No attribute of its own: the grid then draws the cell with its defaults.
    return nullptr;
}
