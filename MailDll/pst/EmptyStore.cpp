// The nodes of a new empty store, laid out as the mail client lays out its own empty store:
//   0x21   the message store (name, record key, folder entry ids, valid folder mask)
//   0x61   the name-to-id map with the named properties the contents tables use and some more
//   0x122  the root folder; below it the top of the personal folders (0x8022, holding deleted
//          items 0x8062), the search root (0x8042), the common views folder (0x8082) and a
//          search folder (0x2223, with its update queue 0x2226, criteria 0x2227 and contents
//          table 0x2230); each normal folder has its hierarchy, contents and associated
//          contents tables (its node id with the table's type in the low five bits)
//   0x60D-0x6F8  the table templates: empty tables with the columns new tables start from
//   0x201  the list of search folders (their node ids, 4 bytes each)
//   0xC01  an empty B-tree of 16-byte keys on a heap
//   0x1E1, 0x261, 0xE01, 0xE41, 0xEC1, 0xEE1, 0xF01, 0xF21  internal nodes kept without data
// A folder entry id is 4 zero flag bytes, the store's record key and the folder's node id.
#include "MailDll/pst/EmptyStore.h"

#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>

#include "MailDll/pst/BthBuilder.h"
#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/NdbWriter.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/StoreChecksums.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key16 = std::array<std::uint8_t, 16>;

constexpr std::uint16_t kUnicode = 0x001F, kString8 = 0x001E, kMultiUnicode = 0x101F, kMultiString8 = 0x101E;
constexpr std::uint16_t kLong = 0x0003, kBoolean = 0x000B, kBinary = 0x0102;

// Folder node ids.
constexpr std::uint32_t kRootFolder = 0x122, kTopOfPersonalFolders = 0x8022, kSearchRoot = 0x8042,
                        kDeletedItems = 0x8062, kCommonViews = 0x8082, kSearchFolder = 0x2223;

// Column sets, as (property id, type) with strings written as Unicode strings; the row id
// column is put in front by the table writer.
constexpr TcColumnSpec kHierarchyColumns[] = {{0x0e30, 0x0102}, {0x0e33, 0x0014}, {0x0e34, 0x0102},
                                              {0x0e38, 0x0003}, {0x3001, 0x001f}, {0x3602, 0x0003},
                                              {0x3603, 0x0003}, {0x360a, 0x000b}, {0x3613, 0x001f},
                                              {0x6635, 0x0003}, {0x6636, 0x0003}, {0x67f3, 0x0003}};
// The hierarchy table of the top of the personal folders.
constexpr TcColumnSpec kTopHierarchyColumns[] = {
    {0x0e30, 0x0102}, {0x0e33, 0x0014}, {0x0e34, 0x0102}, {0x0e38, 0x0003}, {0x10f4, 0x000b},
    {0x3001, 0x001f}, {0x3020, 0x0102}, {0x3021, 0x0102}, {0x3602, 0x0003}, {0x3603, 0x0003},
    {0x360a, 0x000b}, {0x3613, 0x001f}, {0x36da, 0x0102}, {0x36de, 0x0003}, {0x6635, 0x0003},
    {0x6636, 0x0003}, {0x6670, 0x0102}, {0x672d, 0x0003}, {0x6730, 0x0014}, {0x6731, 0x0003},
    {0x6732, 0x001f}, {0x6733, 0x001f}, {0x67f3, 0x0003}, {0x6853, 0x0003}};
// The hierarchy table of the search root.
constexpr TcColumnSpec kSearchRootHierarchyColumns[] = {
    {0x0e30, 0x0102}, {0x0e33, 0x0014}, {0x0e34, 0x0102}, {0x0e38, 0x0003}, {0x3001, 0x001f},
    {0x3007, 0x0040}, {0x3020, 0x0102}, {0x3602, 0x0003}, {0x3603, 0x0003}, {0x360a, 0x000b},
    {0x3613, 0x001f}, {0x36da, 0x0102}, {0x6635, 0x0003}, {0x6636, 0x0003}, {0x6670, 0x0102},
    {0x672d, 0x0003}, {0x6730, 0x0014}, {0x6731, 0x0003}, {0x6732, 0x001f}, {0x6733, 0x001f},
    {0x67f3, 0x0003}, {0x6853, 0x0003}};
constexpr TcColumnSpec kContentsColumns[] = {
    {0x0017, 0x0003}, {0x001a, 0x001f}, {0x0036, 0x0003}, {0x0037, 0x001f}, {0x0039, 0x0040},
    {0x0042, 0x001f}, {0x0057, 0x000b}, {0x0058, 0x000b}, {0x0070, 0x001f}, {0x0071, 0x0102},
    {0x0e03, 0x001f}, {0x0e04, 0x001f}, {0x0e06, 0x0040}, {0x0e07, 0x0003}, {0x0e08, 0x0003},
    {0x0e17, 0x0003}, {0x0e30, 0x0102}, {0x0e33, 0x0014}, {0x0e34, 0x0102}, {0x0e38, 0x0003},
    {0x0e3c, 0x0102}, {0x0e3d, 0x0102}, {0x1097, 0x0003}, {0x3008, 0x0040}, {0x3013, 0x0102},
    {0x65c6, 0x0003}, {0x67f3, 0x0003}};
// The contents table of the top of the personal folders: the usual columns and the named ones
// of a mail folder's view.
constexpr TcColumnSpec kTopContentsColumns[] = {
    {0x0015, 0x0040}, {0x0017, 0x0003}, {0x001a, 0x001f}, {0x0030, 0x0040}, {0x0036, 0x0003},
    {0x0037, 0x001f}, {0x0039, 0x0040}, {0x0042, 0x001f}, {0x0057, 0x000b}, {0x0058, 0x000b},
    {0x0070, 0x001f}, {0x0071, 0x0102}, {0x0e03, 0x001f}, {0x0e04, 0x001f}, {0x0e06, 0x0040},
    {0x0e07, 0x0003}, {0x0e08, 0x0003}, {0x0e17, 0x0003}, {0x0e2b, 0x0003}, {0x0e30, 0x0102},
    {0x0e33, 0x0014}, {0x0e34, 0x0102}, {0x0e38, 0x0003}, {0x0e3c, 0x0102}, {0x0e3d, 0x0102},
    {0x0ea2, 0x0003}, {0x1035, 0x001f}, {0x1080, 0x0003}, {0x1090, 0x0003}, {0x1095, 0x0003},
    {0x1097, 0x0003}, {0x3008, 0x0040}, {0x300b, 0x0102}, {0x3013, 0x0102}, {0x3602, 0x0003},
    {0x65c6, 0x0003}, {0x6619, 0x001f}, {0x67f3, 0x0003}, {0x6e01, 0x0003}, {0x8010, 0x0003},
    {0x8011, 0x0003}, {0x8012, 0x000b}, {0x8013, 0x101f}, {0x8014, 0x0003}, {0x8015, 0x000b},
    {0x8016, 0x000b}, {0x8017, 0x000b}, {0x8018, 0x0102}, {0x8019, 0x0040}, {0x801a, 0x0040},
    {0x801b, 0x0040}, {0x801c, 0x000b}, {0x801e, 0x000b}, {0x801f, 0x0003}, {0x8020, 0x0003},
    {0x8021, 0x0003}, {0x8022, 0x0003}};
constexpr TcColumnSpec kAssocContentsColumns[] = {
    {0x001a, 0x001f}, {0x0e07, 0x0003}, {0x0e17, 0x0003}, {0x3001, 0x001f}, {0x67f3, 0x0003},
    {0x6800, 0x001f}, {0x6803, 0x000b}, {0x6805, 0x1003}, {0x682f, 0x001f}, {0x7003, 0x0003},
    {0x7004, 0x0102}, {0x7005, 0x0102}, {0x7006, 0x001f}, {0x7007, 0x0003}};
// The associated contents table of the root folder.
constexpr TcColumnSpec kRootAssocColumns[] = {
    {0x001a, 0x001f}, {0x0e07, 0x0003}, {0x0e17, 0x0003}, {0x3001, 0x001f}, {0x3008, 0x0040},
    {0x67f3, 0x0003}, {0x6800, 0x001f}, {0x6803, 0x000b}, {0x6805, 0x1003}, {0x682f, 0x001f},
    {0x685d, 0x0003}, {0x7003, 0x0003}, {0x7004, 0x0102}, {0x7005, 0x0102}, {0x7006, 0x001f},
    {0x7007, 0x0003}, {0x7c06, 0x0003}};
// The associated contents table of the common views folder.
constexpr TcColumnSpec kViewsAssocColumns[] = {
    {0x001a, 0x001f}, {0x0e07, 0x0003}, {0x0e17, 0x0003}, {0x3001, 0x001f}, {0x3008, 0x0040},
    {0x67f3, 0x0003}, {0x6800, 0x001f}, {0x6803, 0x000b}, {0x6805, 0x1003}, {0x682f, 0x001f},
    {0x6834, 0x0003}, {0x683a, 0x0003}, {0x6841, 0x0003}, {0x6842, 0x0102}, {0x6843, 0x0102},
    {0x6846, 0x0003}, {0x6847, 0x0003}, {0x6848, 0x0003}, {0x6853, 0x0003}, {0x7003, 0x0003},
    {0x7004, 0x0102}, {0x7005, 0x0102}, {0x7006, 0x001f}, {0x7007, 0x0003}};
constexpr TcColumnSpec kSearchContentsColumns[] = {
    {0x0017, 0x0003}, {0x001a, 0x001f}, {0x0036, 0x0003}, {0x0037, 0x001f}, {0x0042, 0x001f},
    {0x0057, 0x000b}, {0x0058, 0x000b}, {0x0e03, 0x001f}, {0x0e04, 0x001f}, {0x0e05, 0x001f},
    {0x0e06, 0x0040}, {0x0e07, 0x0003}, {0x0e08, 0x0003}, {0x0e17, 0x0003}, {0x0e2a, 0x000b},
    {0x3008, 0x0040}, {0x67f1, 0x0003}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kReceiveFolderColumns[] = {{0x001a, 0x001f}, {0x6605, 0x0003}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kOutgoingQueueColumns[] = {
    {0x0039, 0x0040}, {0x0e10, 0x0003}, {0x0e14, 0x0003}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kAttachmentColumns[] = {
    {0x0e20, 0x0003}, {0x3704, 0x001f}, {0x3705, 0x0003}, {0x370b, 0x0003}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kRecipientColumns[] = {
    {0x0c15, 0x0003}, {0x0e0f, 0x000b}, {0x0ff9, 0x0102}, {0x0ffe, 0x0003}, {0x0fff, 0x0102},
    {0x3001, 0x001f}, {0x3002, 0x001f}, {0x3003, 0x001f}, {0x300b, 0x0102}, {0x3900, 0x0003},
    {0x39ff, 0x001f}, {0x3a40, 0x000b}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kTemplate16Columns[] = {
    {0x0e33, 0x0014}, {0x0e37, 0x0102}, {0x0e38, 0x0003}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kTemplate17Columns[] = {{0x001a, 0x001f}, {0x0e30, 0x0102}, {0x0e31, 0x0102},
                                               {0x0e33, 0x0014}, {0x0e34, 0x0102}, {0x0e38, 0x0003},
                                               {0x0e3e, 0x0102}, {0x67f3, 0x0003}};
constexpr TcColumnSpec kTemplate18Columns[] = {{0x0e33, 0x0014}, {0x3007, 0x0040}, {0x67f3, 0x0003}};

struct Context {
    bool ansi;
    Key16 recordKey;
};

Bytes Le32(std::uint32_t value) {
    Bytes bytes;
    AppendLittleEndian(bytes, value, 4);
    return bytes;
}

std::uint16_t StringType(const Context& c) { return c.ansi ? kString8 : kUnicode; }

// A string value: UTF-16 in a Unicode store; in an ANSI store one byte per character, '?' for
// characters past 0xFF.
Bytes StringBytes(const Context& c, const std::wstring& text) {
    Bytes bytes;
    for (const wchar_t ch : text) {
        const auto code = static_cast<std::uint32_t>(ch);
        if (c.ansi) {
            bytes.push_back(code <= 0xFF ? static_cast<std::uint8_t>(code) : '?');
        } else if (code >= 0x10000 && code <= 0x10FFFF) {
            AppendLittleEndian(bytes, 0xD800 + ((code - 0x10000) >> 10), 2);
            AppendLittleEndian(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF), 2);
        } else {
            AppendLittleEndian(bytes, code <= 0xFFFF ? code : 0xFFFD, 2);
        }
    }
    return bytes;
}

// The column set with strings of the store's kind.
std::vector<TcColumnSpec> Columns(const Context& c, std::span<const TcColumnSpec> columns) {
    std::vector<TcColumnSpec> result(columns.begin(), columns.end());
    if (c.ansi)
        for (auto& column : result) {
            if (column.type == kUnicode) column.type = kString8;
            if (column.type == kMultiUnicode) column.type = kMultiString8;
        }
    return result;
}

Bytes EntryId(const Context& c, std::uint32_t nid) {
    Bytes id(4, 0);
    id.insert(id.end(), c.recordKey.begin(), c.recordKey.end());
    AppendLittleEndian(id, nid, 4);
    return id;
}

Key16 RandomKey() {
    Key16 key{};
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(key.data()), key.size()))
        throw std::runtime_error("cannot read random bytes for the record key");
    return key;
}

NodeContent Placed(NodeContent node, std::uint32_t nid, std::uint32_t parent) {
    node.nid = nid;
    node.parentNid = parent;
    return node;
}

NodeContent PropertyNode(std::uint32_t nid, std::uint32_t parent, const std::vector<PcProperty>& properties) {
    return Placed(BuildPropertyContext(properties), nid, parent);
}

NodeContent TableNode(const Context& c, std::uint32_t nid, std::span<const TcColumnSpec> columns,
                      const std::vector<TcRow>& rows = {}) {
    const auto specs = Columns(c, columns);
    return Placed(BuildTableContext(specs, rows), nid, 0);
}

NodeContent NoDataNode(std::uint32_t nid) { return NodeContent{nid, 0, {}, {}}; }

// A folder as its parent's hierarchy table lists it.
struct FolderRow {
    std::uint32_t nid;
    std::wstring name;
    bool hasSubfolders;
};

// Hierarchy table rows: the folder's name, content counts of 0, its subfolder flag and a row
// version; other columns stay without a value.
std::vector<TcRow> HierarchyRows(const Context& c, std::span<const TcColumnSpec> columns,
                                 const std::vector<FolderRow>& folders) {
    std::vector<TcRow> rows;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        TcRow row{folders[i].nid, std::vector<std::optional<Bytes>>(columns.size())};
        for (std::size_t k = 0; k < columns.size(); ++k) {
            switch (columns[k].id) {
                case 0x3001:
                    row.cells[k] = StringBytes(c, folders[i].name);
                    break;
                case 0x3602:
                case 0x3603:
                    row.cells[k] = Le32(0);
                    break;
                case 0x360A:
                    row.cells[k] = Bytes{folders[i].hasSubfolders ? std::uint8_t{1} : std::uint8_t{0}};
                    break;
                case 0x67F3:
                    row.cells[k] = Le32(static_cast<std::uint32_t>(i + 1));
                    break;
                default:
                    break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

struct FolderSpec {
    std::uint32_t nid, parent;
    std::wstring name;
    std::optional<std::wstring> comment;
    std::span<const TcColumnSpec> hierarchy, contents, assoc;
    std::vector<FolderRow> subfolders;
};

void AddFolder(const Context& c, const FolderSpec& f, std::vector<NodeContent>& nodes) {
    std::vector<PcProperty> properties{
        {0x3001, StringType(c), StringBytes(c, f.name)},
        {0x3602, kLong, Le32(0)},
        {0x3603, kLong, Le32(0)},
        {0x360A, kBoolean, Bytes{f.subfolders.empty() ? std::uint8_t{0} : std::uint8_t{1}}}};
    if (f.comment) properties.push_back({0x3004, StringType(c), StringBytes(c, *f.comment)});
    nodes.push_back(PropertyNode(f.nid, f.parent, properties));
    const std::uint32_t base = f.nid & ~0x1Fu;
    nodes.push_back(TableNode(c, base | 0x0D, f.hierarchy, HierarchyRows(c, f.hierarchy, f.subfolders)));
    nodes.push_back(TableNode(c, base | 0x0E, f.contents));
    nodes.push_back(TableNode(c, base | 0x0F, f.assoc));
}

void AddFolders(const Context& c, std::vector<NodeContent>& nodes) {
    const std::vector<FolderSpec> folders{
        {kRootFolder,
         kRootFolder,
         L"",
         std::nullopt,
         kHierarchyColumns,
         kContentsColumns,
         kRootAssocColumns,
         {{kTopOfPersonalFolders, L"Top of Personal Folders", true},
          {kSearchRoot, L"Search Root", false},
          {kSearchFolder, L"SPAM Search Folder 2", false},
          {kCommonViews, L"IPM_COMMON_VIEWS", false}}},
        {kTopOfPersonalFolders,
         kRootFolder,
         L"Top of Personal Folders",
         std::nullopt,
         kTopHierarchyColumns,
         kTopContentsColumns,
         kAssocContentsColumns,
         {{kDeletedItems, L"Deleted Items", false}}},
        {kSearchRoot,
         kRootFolder,
         L"Search Root",
         std::nullopt,
         kSearchRootHierarchyColumns,
         kContentsColumns,
         kAssocContentsColumns,
         {}},
        {kDeletedItems,
         kTopOfPersonalFolders,
         L"Deleted Items",
         L"Deleted Items folder",
         kHierarchyColumns,
         kContentsColumns,
         kAssocContentsColumns,
         {}},
        {kCommonViews,
         kRootFolder,
         L"IPM_COMMON_VIEWS",
         L"",
         kHierarchyColumns,
         kContentsColumns,
         kViewsAssocColumns,
         {}},
    };
    for (const auto& folder : folders) AddFolder(c, folder, nodes);
}

// The search folder: its properties, its update queue (empty), its criteria (no flags) and its
// contents table.
void AddSearchFolder(const Context& c, std::vector<NodeContent>& nodes) {
    nodes.push_back(PropertyNode(kSearchFolder, kRootFolder,
                                 {{0x3001, StringType(c), StringBytes(c, L"SPAM Search Folder 2")},
                                  {0x3602, kLong, Le32(0)},
                                  {0x3603, kLong, Le32(0)},
                                  {0x360A, kBoolean, Bytes{0}}}));
    const std::uint32_t base = kSearchFolder & ~0x1Fu;
    nodes.push_back(NoDataNode(base | 0x06));
    nodes.push_back(PropertyNode(base | 0x07, 0, {{0x660B, kLong, Le32(0)}}));
    nodes.push_back(TableNode(c, base | 0x10, kSearchContentsColumns));
}

NodeContent MessageStoreNode(const Context& c, const EmptyStoreOptions& options) {
    Bytes replicaVersion = Le32(1);
    const Key16 replicaGuid = RandomKey();
    replicaVersion.insert(replicaVersion.end(), replicaGuid.begin(), replicaGuid.end());
    AppendLittleEndian(replicaVersion, 1, 4);
    std::vector<PcProperty> properties{
        {0x0E34, kBinary, replicaVersion},
        {0x0E38, kLong, Le32(0)},
        {0x0FF9, kBinary, Bytes(c.recordKey.begin(), c.recordKey.end())},
        {0x3001, StringType(c), StringBytes(c, options.displayName)},
        {0x35DF, kLong, Le32(0xC9)},  // valid folders: IPM subtree, wastebasket, common views, finder
        {0x35E0, kBinary, EntryId(c, kTopOfPersonalFolders)},
        {0x35E3, kBinary, EntryId(c, kDeletedItems)},
        {0x35E6, kBinary, EntryId(c, kCommonViews)},
        {0x35E7, kBinary, EntryId(c, kSearchRoot)},
        {0x6633, kBoolean, Bytes{1}},
        {0x66FA, kLong, Le32(c.ansi ? 0x000E000D : 0x000E0011)},
        {0x67FF, kLong, Le32(PasswordChecksum(options.password))},  // 0: no password
    };
    if (!c.ansi) properties.push_back({0x66FC, kLong, Le32(0x0018B2B3)});
    return PropertyNode(0x21, 0, properties);
}

// The named properties the map starts with, the ones the contents tables' columns 0x8010 and up
// stand for among them: the GUID (2: the public strings set, 3 on: the GUID stream's entries in
// order) and a numeric id or a name. A property's id is 0x8000 + its position here; a gap is a
// position left unused.
constexpr std::uint8_t kStreamGuids[][16] = {
    {0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x13, 0x8f, 0xf2, 0x41, 0xf4, 0x83, 0x14, 0x41, 0xa5, 0x84, 0xee, 0xdb, 0x5a, 0x6b, 0x0b, 0xff},
    {0x14, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x03, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct NamedProperty {
    std::uint16_t guid;  // 0: no property at this position
    std::uint32_t id;
    const char16_t* name;  // null: the property is named by its numeric id
};
constexpr NamedProperty kNamedProperties[] = {
    {3, 0x8205, nullptr},     {3, 0x8223, nullptr},     {3, 0x8231, nullptr},    {3, 0x8216, nullptr},
    {3, 0x820d, nullptr},     {3, 0x820e, nullptr},     {3, 0x8235, nullptr},    {3, 0x8236, nullptr},
    {3, 0x8233, nullptr},     {4, 0, u"content-class"}, {2, 0, u"DRMLicense"},   {4, 0, u"x-cr-hashedpuzzle"},
    {4, 0, u"x-cr-puzzleid"}, {5, 0x8580, nullptr},     {5, 0x8581, nullptr},    {0, 0, nullptr},
    {5, 0x8510, nullptr},     {5, 0x8578, nullptr},     {6, 0, u"IsMentioned"},  {2, 0, u"Keywords"},
    {7, 0x8f05, nullptr},     {5, 0x8514, nullptr},     {7, 0x8f07, nullptr},    {5, 0x8503, nullptr},
    {5, 0x85a8, nullptr},     {5, 0x8502, nullptr},     {8, 0x8104, nullptr},    {8, 0x8105, nullptr},
    {8, 0x811c, nullptr},     {0, 0, nullptr},          {2, 0, u"DoNotForward"}, {5, 0x8570, nullptr},
    {8, 0x8101, nullptr},     {5, 0x85e0, nullptr},     {5, 0x8552, nullptr}};
constexpr std::uint32_t kNameMapBuckets = 251;

// The name-to-id map: the bucket count, the GUID stream, the entry stream (per name: its id or
// the offset of its name in the string stream, the GUID index shifted left by one with bit 0 set
// for a name, and its position), the string stream (per name: its byte length, its UTF-16 bytes,
// padding to 4 bytes) and one property per used hash bucket listing its entries with the hash key
// (the id, or the CRC of the name's bytes) in place of the id or offset; an entry's bucket is
// (key xor the GUID-and-kind field) modulo the bucket count.
NodeContent NameMapNode() {
    Bytes guids, entries, strings;
    for (const auto& guid : kStreamGuids) guids.insert(guids.end(), std::begin(guid), std::end(guid));
    std::map<std::uint32_t, Bytes> buckets;
    for (std::size_t index = 0; index < std::size(kNamedProperties); ++index) {
        const NamedProperty& p = kNamedProperties[index];
        if (p.guid == 0) continue;
        const std::uint16_t field = static_cast<std::uint16_t>(p.guid << 1 | (p.name ? 1 : 0));
        std::uint32_t idOrOffset = p.id, key = p.id;
        if (p.name) {
            Bytes name;
            for (const char16_t* ch = p.name; *ch; ++ch) AppendLittleEndian(name, *ch, 2);
            idOrOffset = static_cast<std::uint32_t>(strings.size());
            key = StoreCrc(name);
            AppendLittleEndian(strings, name.size(), 4);
            strings.insert(strings.end(), name.begin(), name.end());
            strings.resize((strings.size() + 3) & ~std::size_t{3}, 0);
        }
        const auto addRecord = [&](Bytes& target, std::uint32_t first) {
            AppendLittleEndian(target, first, 4);
            AppendLittleEndian(target, field, 2);
            AppendLittleEndian(target, index, 2);
        };
        addRecord(entries, idOrOffset);
        addRecord(buckets[(key ^ field) % kNameMapBuckets], key);
    }
    std::vector<PcProperty> properties{{0x0001, kLong, Le32(kNameMapBuckets)},
                                       {0x0002, kBinary, guids},
                                       {0x0003, kBinary, entries},
                                       {0x0004, kBinary, strings}};
    for (const auto& [bucket, records] : buckets)
        properties.push_back({static_cast<std::uint16_t>(0x1000 + bucket), kBinary, records});
    return PropertyNode(0x61, 0, properties);
}

NodeContent EmptyKeyTreeNode(std::uint32_t nid) {
    HeapBuilder heap(0x9C);
    BthBuilder tree(heap, 16, 4);
    tree.Finish();
    heap.SetUserRoot(tree.HeaderHid());
    return NodeContent{nid, 0, heap.Build(), {}};
}

void AddTemplatesAndLists(const Context& c, std::vector<NodeContent>& nodes) {
    for (const std::uint32_t nid : {0x1E1u, 0x261u, 0xE01u, 0xE41u, 0xEC1u, 0xEE1u, 0xF01u, 0xF21u})
        nodes.push_back(NoDataNode(nid));
    nodes.push_back(NodeContent{0x201, 0, CutIntoBlocks(Le32(kSearchFolder)), {}});
    nodes.push_back(EmptyKeyTreeNode(0xC01));
    nodes.push_back(TableNode(c, 0x60D, kHierarchyColumns));
    nodes.push_back(TableNode(c, 0x60E, kContentsColumns));
    nodes.push_back(TableNode(c, 0x60F, kAssocContentsColumns));
    nodes.push_back(TableNode(c, 0x610, kSearchContentsColumns));
    nodes.push_back(TableNode(c, 0x62B, kReceiveFolderColumns));
    nodes.push_back(TableNode(c, 0x64C, kOutgoingQueueColumns));
    nodes.push_back(TableNode(c, 0x671, kAttachmentColumns));
    nodes.push_back(TableNode(c, 0x692, kRecipientColumns));
    nodes.push_back(TableNode(c, 0x6B6, kTemplate16Columns));
    nodes.push_back(TableNode(c, 0x6D7, kTemplate17Columns));
    nodes.push_back(TableNode(c, 0x6F8, kTemplate18Columns));
}

}  // namespace

std::vector<NodeContent> BuildEmptyStoreNodes(const EmptyStoreOptions& options) {
    const Context c{options.kind == StoreKind::Ansi, options.recordKey ? *options.recordKey : RandomKey()};
    std::vector<NodeContent> nodes;
    nodes.push_back(MessageStoreNode(c, options));
    nodes.push_back(NameMapNode());
    AddFolders(c, nodes);
    AddSearchFolder(c, nodes);
    AddTemplatesAndLists(c, nodes);
    return nodes;
}

bool WriteEmptyStore(const std::wstring& path, const EmptyStoreOptions& options, std::string& errorText) {
    std::vector<NodeContent> nodes;
    try {
        nodes = BuildEmptyStoreNodes(options);
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    return WriteNewStore(path, nodes, {options.kind, options.encoding}, errorText);
}

}  // namespace pst
