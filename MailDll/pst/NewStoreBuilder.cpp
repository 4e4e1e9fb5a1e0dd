// The folder model of a new store and its writing. Folders the builder changes (new ones, ones
// given messages or subfolders, and their parents, whose hierarchy rows show them) get their
// property context and their hierarchy and contents tables written anew; every other node stays
// as the empty store has it. Table columns come from the store's own nodes: a new folder's from
// the table templates, an existing folder's from its tables.
#include "MailDll/pst/NewStoreBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "MailDll/pst/MessageNodes.h"
#include "MailDll/pst/NamedPropertyMap.h"
#include "MailDll/pst/NdbWriter.h"
#include "MailDll/pst/WrittenNodes.h"

namespace pst {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A node id holds its type in the low five bits and its index above them: 0x8022 is index 0x401
// with type 2.
constexpr std::uint32_t kRootFolderNid = 0x122, kTopOfPersonalFolders = 0x8022, kSearchRoot = 0x8042,
                        kDeletedItems = 0x8062, kCommonViews = 0x8082, kSearchFolder = 0x2223;
constexpr std::uint32_t kFolderType = 0x02, kMessageType = 0x04;
// Nodes of the empty store that new tables are modelled on. The first three serve new folders, the
// last two the subnode tables of messages.
constexpr std::uint32_t kHierarchyTemplate = 0x60D, kContentsTemplate = 0x60E, kAssocTemplate = 0x60F,
                        kAttachmentTemplate = 0x671, kRecipientTemplate = 0x692;
constexpr std::uint16_t kLong = 0x0003, kBoolean = 0x000B;

Bytes Le32(std::uint32_t value) {
    Bytes bytes;
    AppendLittleEndian(bytes, value, 4);
    return bytes;
}

// The reference points into the vector, so adding a node to that vector can invalidate it. A
// missing node throws, which AddMessage and Write turn into their error text.
const NodeContent& FindNode(const std::vector<NodeContent>& nodes, std::uint32_t nid) {
    for (const auto& node : nodes)
        if (node.nid == nid) return node;
    throw std::runtime_error("empty store node missing");
}

Bytes StringBytes(const std::wstring& text, bool ansi) {
    mail::PropertyBag bag;
    bag.SetUnicode(0x3001, text);
    return StoreProperties(bag, ansi).at(0).value;
}

// The name must stay the first entry: callers read the store's string type from
// properties[0].type. Both counts start at zero and AddMessage replaces them later.
std::vector<PcProperty> FolderProperties(const std::wstring& name, bool ansi, bool hasSubfolders) {
    return {{0x3001, static_cast<std::uint16_t>(ansi ? 0x001E : 0x001F), StringBytes(name, ansi)},
            {0x3602, kLong, Le32(0)},
            {0x3603, kLong, Le32(0)},
            {0x360A, kBoolean, Bytes{hasSubfolders ? std::uint8_t{1} : std::uint8_t{0}}}};
}

// Rows listing the items: their row id, the properties the columns name and a row version.
std::vector<TcRow> Rows(std::span<const TcColumnSpec> columns,
                        const std::vector<std::pair<std::uint32_t, const std::vector<PcProperty>*>>& items) {
    std::vector<TcRow> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        TcRow row{items[i].first, {}};
        // Cells follow the column order. Column 0x67F3 is the row version, taken from the item's
        // position (first row 1, second row 2) and not from its properties. A column without a
        // matching property gets no value.
        for (const auto& column : columns)
            row.cells.push_back(column.id == 0x67F3
                                    ? std::optional<Bytes>(Le32(static_cast<std::uint32_t>(i + 1)))
                                    : CellFor(*items[i].second, column));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// m_names is read from m_nodes, so the class must keep declaring m_nodes before m_names.
NewStoreBuilder::NewStoreBuilder(const EmptyStoreOptions& options)
    : m_options(options),
      m_nodes(BuildEmptyStoreNodes(options)),
      m_names(std::make_unique<NamedPropertyMap>(FindNode(m_nodes, kNameMapNid).data)) {
    const bool ansi = options.kind == StoreKind::Ansi;
    // The empty store's folders as its hierarchy tables list them, in their row order.
    const struct {
        // The root folder is listed as its own parent, so code that walks upwards or gathers
        // parents has to treat it as a special case.
        std::uint32_t nid, parent;
        const wchar_t* name;
        // Null leaves the comment property 0x3004 out; any other pointer adds it.
        const wchar_t* comment;
        std::vector<std::uint32_t> children;
    } existing[] = {
        {kRootFolderNid,
         kRootFolderNid,
         L"",
         nullptr,
         {kTopOfPersonalFolders, kSearchRoot, kSearchFolder, kCommonViews}},
        {kTopOfPersonalFolders, kRootFolderNid, L"Top of Personal Folders", nullptr, {kDeletedItems}},
        {kSearchRoot, kRootFolderNid, L"Search Root", nullptr, {}},
        {kSearchFolder, kRootFolderNid, L"SPAM Search Folder 2", nullptr, {}},
        {kCommonViews, kRootFolderNid, L"IPM_COMMON_VIEWS", L"", {}},
        {kDeletedItems, kTopOfPersonalFolders, L"Deleted Items", L"Deleted Items folder", {}},
    };
    for (const auto& f : existing) {
        Folder folder;
        folder.parent = f.parent;
        folder.properties = FolderProperties(f.name, ansi, !f.children.empty());
        if (f.comment)
            folder.properties.push_back({0x3004, folder.properties[0].type, StringBytes(f.comment, ansi)});
        folder.children = f.children;
        // The changed flag is still false here, so a folder nobody touches keeps the nodes the
        // empty store gave it.
        m_folders[f.nid] = std::move(folder);
        // Ends one past the highest index in use: 0x8082 has index 0x404, so the next is 0x405 and
        // the first added folder becomes 0x80A2.
        m_nextFolderIndex = std::max(m_nextFolderIndex, (f.nid >> 5) + 1);
    }
}

// Defined here because the header only declares NamedPropertyMap, and unique_ptr needs the
// complete type to delete it.
NewStoreBuilder::~NewStoreBuilder() = default;

// This is 0x8022, the highest folder that AddFolder accepts as a parent, not the root folder 0x122
// above it.
std::uint32_t NewStoreBuilder::RootFolder() const { return kTopOfPersonalFolders; }

// Climbs the parent links until it meets the top of the personal folders. Deleted Items passes;
// the search root and the common views reach the root folder and fail, as does an unknown id.
bool NewStoreBuilder::IsMailFolder(std::uint32_t nid) const {
    for (std::uint32_t at = nid; m_folders.count(at); at = m_folders.at(at).parent) {
        if (at == kTopOfPersonalFolders) return true;
        // Without this stop the loop would never end, since the root folder is its own parent.
        if (at == kRootFolderNid) return false;
    }
    return false;
}

// Replaces the property or adds it, always at the end of the list. Using it for the name 0x3001
// would break the rule that the name comes first.
void NewStoreBuilder::SetFolderProperty(Folder& folder, std::uint16_t id, std::uint16_t type, Bytes value) {
    std::erase_if(folder.properties, [id](const PcProperty& p) { return p.id == id; });
    folder.properties.push_back({id, type, std::move(value)});
    folder.changed = true;
}

std::uint32_t NewStoreBuilder::AddFolder(std::uint32_t parentFolder, const std::wstring& name,
                                         const std::wstring& containerClass) {
    if (!IsMailFolder(parentFolder))
        throw std::invalid_argument("parent is no folder of the personal folders");
    const bool ansi = m_options.kind == StoreKind::Ansi;
    const std::uint32_t nid = (m_nextFolderIndex++ << 5) | kFolderType;
    Folder folder;
    folder.parent = parentFolder;
    folder.properties = FolderProperties(name, ansi, false);
    folder.properties.push_back({0x3613, folder.properties[0].type, StringBytes(containerClass, ansi)});
    folder.changed = true;
    m_folders[nid] = std::move(folder);
    Folder& parent = m_folders.at(parentFolder);
    parent.children.push_back(nid);
    // This also marks the parent as changed, so Write rebuilds its hierarchy table with the new
    // child's row.
    SetFolderProperty(parent, 0x360A, kBoolean, Bytes{1});
    return nid;
}

bool NewStoreBuilder::AddMessage(std::uint32_t folder, const mail::MailMessage& message,
                                 std::string& errorText) {
    if (!IsMailFolder(folder)) {
        errorText = "no folder of the personal folders";
        return false;
    }
    const bool ansi = m_options.kind == StoreKind::Ansi;
    try {
        const MessageTemplates templates{TableColumnsOf(FindNode(m_nodes, kRecipientTemplate).data),
                                         TableColumnsOf(FindNode(m_nodes, kAttachmentTemplate).data)};
        // The index moves on only after the node is stored, so a failed message uses up no id. The
        // first message gets 0x200004.
        const std::uint32_t nid = (m_nextMessageIndex << 5) | kMessageType;
        MessageRow row{nid, {}};
        // Names are given ids on a copy of the map, kept only when the whole message is stored.
        NamedPropertyMap names = *m_names;
        NodeContent node = BuildMessageNode(
            message, nid, folder, ansi, templates,
            [&names](const mail::NamedPropertyKey& key) { return names.IdFor(key); }, row.properties);
        *m_names = std::move(names);
        m_nodes.push_back(std::move(node));
        ++m_nextMessageIndex;
        Folder& target = m_folders.at(folder);
        target.messages.push_back(std::move(row));
        // Counted afresh over the folder's own messages. A message is unread when bit 0 of its
        // flags 0x0E07 is clear or the flags are absent: flags of 1, 0 and none give 2.
        const std::uint32_t unreadCount = static_cast<std::uint32_t>(
            std::count_if(target.messages.begin(), target.messages.end(), [](const MessageRow& m) {
                const auto f = CellFor(m.properties, {0x0E07, kLong});
                return !f || ((*f)[0] & 0x01) == 0;
            }));
        SetFolderProperty(target, 0x3602, kLong, Le32(static_cast<std::uint32_t>(target.messages.size())));
        SetFolderProperty(target, 0x3603, kLong, Le32(unreadCount));
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    return true;
}

// Replacing in place keeps node ids unique, which WriteNewStore insists on.
void NewStoreBuilder::PutNode(NodeContent node) {
    for (auto& existing : m_nodes)
        if (existing.nid == node.nid) {
            existing = std::move(node);
            return;
        }
    m_nodes.push_back(std::move(node));
}

// Writes the folder's property context and its hierarchy and contents tables anew; a new folder
// also gets an associated contents table from the template.
void NewStoreBuilder::RebuildFolder(std::uint32_t nid) {
    Folder& folder = m_folders.at(nid);
    const std::uint32_t base = nid & ~0x1Fu;
    // Must be settled before the property context is put below, since from then on the folder's
    // node exists. A later Write therefore sees the folder as an existing one.
    const bool isNew =
        std::none_of(m_nodes.begin(), m_nodes.end(), [nid](const NodeContent& n) { return n.nid == nid; });
    // The columns are read once, before the tables they come from are replaced, and kept for later
    // rebuilds. For folder 0x8022 the tables are nodes 0x802D and 0x802E.
    if (folder.hierarchyColumns.empty() && folder.contentsColumns.empty()) {
        folder.hierarchyColumns =
            TableColumnsOf(FindNode(m_nodes, isNew ? kHierarchyTemplate : (base | 0x0D)).data);
        folder.contentsColumns =
            TableColumnsOf(FindNode(m_nodes, isNew ? kContentsTemplate : (base | 0x0E)).data);
    }
    NodeContent context = BuildPropertyContext(folder.properties);
    context.nid = nid;
    context.parentNid = folder.parent;
    PutNode(std::move(context));

    // The rows point at property lists held in m_folders and are built from those, so a child's
    // own node need not be rebuilt first.
    std::vector<std::pair<std::uint32_t, const std::vector<PcProperty>*>> children, messages;
    for (const std::uint32_t child : folder.children)
        children.push_back({child, &m_folders.at(child).properties});
    for (const auto& message : folder.messages) messages.push_back({message.nid, &message.properties});
    NodeContent hierarchy =
        BuildTableContext(folder.hierarchyColumns, Rows(folder.hierarchyColumns, children));
    hierarchy.nid = base | 0x0D;
    PutNode(std::move(hierarchy));
    NodeContent contents = BuildTableContext(folder.contentsColumns, Rows(folder.contentsColumns, messages));
    contents.nid = base | 0x0E;
    PutNode(std::move(contents));
    if (isNew) {
        // A copy of the template under the folder's own id; an existing folder keeps the
        // associated table it has.
        NodeContent assoc = FindNode(m_nodes, kAssocTemplate);
        assoc.nid = base | 0x0F;
        assoc.parentNid = 0;
        PutNode(std::move(assoc));
    }
}

bool NewStoreBuilder::Write(const std::wstring& path, std::string& errorText) {
    try {
        std::vector<std::uint32_t> toRebuild;
        for (const auto& [nid, folder] : m_folders)
            if (folder.changed) {
                toRebuild.push_back(nid);
                // The parent's hierarchy table repeats the child's properties, such as its message
                // counts, so it must be rebuilt too. A message added to 0x8062 rebuilds 0x8022 and
                // 0x8062.
                if (folder.parent != nid) toRebuild.push_back(folder.parent);
            }
        std::sort(toRebuild.begin(), toRebuild.end());
        toRebuild.erase(std::unique(toRebuild.begin(), toRebuild.end()), toRebuild.end());
        // Existing folders first: a new folder's tables come from templates, not from nodes it adds.
        for (const std::uint32_t nid : toRebuild) RebuildFolder(nid);
        // Cleared only when every rebuild succeeded. The new nodes stay in m_nodes, so Write can
        // be called again even if writing the file fails.
        for (auto& [nid, folder] : m_folders) folder.changed = false;
        // Put last, so the map node holds the names of all messages stored so far.
        PutNode(m_names->Build());
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    return WriteNewStore(path, m_nodes, {m_options.kind, m_options.encoding}, errorText);
}

}  // namespace pst
