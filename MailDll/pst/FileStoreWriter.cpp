// Folders and messages added to a store file. A folder's row in its parent's hierarchy table
// shows its name, class, counts and whether it has subfolders, so a folder whose properties
// change also changes its parent's hierarchy table; a message adds a row to its folder's contents
// table and moves the folder's counts. Cells of columns our properties don't name keep what the
// row held.
#include "MailDll/pst/FileStoreWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "MailDll/message/EightBitOutput.h"
#include "MailDll/message/TextCodePage.h"
#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/NamedPropertyMap.h"
#include "MailDll/pst/StoreChecksums.h"
#include "MailDll/pst/StoreFile.h"
#include "MailDll/pst/StoreUpdate.h"
#include "MailDll/pst/TableAppend.h"
#include "platform/SecretMemory.h"
#include "platform/Text.h"

namespace pst {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMessageStoreNid = 0x21;
constexpr std::uint32_t kFolderType = 0x02, kMessageType = 0x04;
constexpr std::uint32_t kHierarchyTable = 0x0D, kContentsTable = 0x0E, kAssocTable = 0x0F;
constexpr std::uint32_t kHierarchyTemplate = 0x60D, kContentsTemplate = 0x60E, kAssocTemplate = 0x60F,
                        kAttachmentTemplate = 0x671, kRecipientTemplate = 0x692;
constexpr std::uint16_t kLong = 0x0003, kBoolean = 0x000B, kUnicode = 0x001F, kString8 = 0x001E;
constexpr std::uint16_t kDisplayName = 0x3001, kContentCount = 0x3602, kContentUnread = 0x3603,
                        kSubfolders = 0x360A, kContainerClass = 0x3613, kMessageFlags = 0x0E07,
                        kRowVersion = 0x67F3, kIpmSubtreeEntryId = 0x35E0, kPstPassword = 0x67FF;
constexpr std::uint32_t kMessageFlagRead = 0x01;
// Blocks written since the last commit past which a commit happens by itself.
constexpr std::uint64_t kCommitAfterBytes = 32ull << 20;

Bytes Le32(std::uint32_t value) {
    Bytes bytes;
    AppendLittleEndian(bytes, value, 4);
    return bytes;
}

std::uint32_t ReadLe32(const Bytes& bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

// Asks for the password of a store whose message store holds the checksum; throws with the
// reason when none is given or it is not the store's. The password given is wiped once checked.
void CheckPassword(std::uint32_t checksum, const PasswordPrompt& askPassword) {
    if (!askPassword) throw std::runtime_error("The PST file is protected by a password.");
    std::optional<std::wstring> given = askPassword();
    if (!given) throw std::runtime_error("The PST file is protected by a password, and none was given.");
    const bool right = PasswordChecksum(*given) == checksum;
    platform::WipeText(*given);
    if (!right) throw std::runtime_error("The password of the PST file is wrong; the file was not opened.");
}

const PcProperty* FindProperty(const std::vector<PcProperty>& properties, std::uint16_t id) {
    for (const auto& property : properties)
        if (property.id == id) return &property;
    return nullptr;
}

// A stored string: UTF-16, or 8-bit text in the code page.
std::wstring TextOf(const Bytes& value, std::uint16_t type, int codePage) {
    return (type & 0x0FFF) == kUnicode ? platform::WideFromUtf16Le(value)
                                       : platform::WideFromUtf16Le(mail::WidenText(value, codePage));
}

Bytes StringValue(const std::wstring& text, bool ansi, int codePage) {
    mail::PropertyBag bag;
    bag.SetUnicode(kDisplayName, text);
    return StoreProperties(bag, ansi, codePage).at(0).value;
}

std::uint16_t StringType(bool ansi) { return ansi ? kString8 : kUnicode; }

// Where the column of the id is among a row's cells; SIZE_MAX when the table has none.
std::size_t CellIndex(const TcRowLayout& layout, std::uint16_t id) {
    const auto columns = TableColumnsOfLayout(layout);
    for (std::size_t index = 0; index < columns.size(); ++index)
        if (columns[index].id == id) return index;
    return SIZE_MAX;
}

// A row with the cells the properties give; with `old`, cells they don't give keep old's.
TcRow RowOf(const TcRowLayout& layout, std::uint32_t rowId, const std::vector<PcProperty>& properties,
            std::uint32_t rowVersion, const TcRow* old) {
    TcRow row{rowId, {}};
    const auto columns = TableColumnsOfLayout(layout);
    for (std::size_t index = 0; index < columns.size(); ++index) {
        std::optional<Bytes> value =
            columns[index].id == kRowVersion ? Le32(rowVersion) : CellFor(properties, columns[index]);
        if (!value && old != nullptr && index < old->cells.size()) value = old->cells[index];
        row.cells.push_back(std::move(value));
    }
    return row;
}

// The text in a string cell of the row; empty when the table has no such column or the row no value.
std::wstring CellText(const StoredTable& table, const TcRow& row, std::uint16_t id, int codePage) {
    const std::size_t at = CellIndex(table.layout, id);
    if (at >= row.cells.size() || !row.cells[at]) return {};
    return TextOf(*row.cells[at], TableColumnsOfLayout(table.layout)[at].type, codePage);
}

// Each row's version cell (when the table has one) numbered on from the first.
void SetRowVersions(const TcRowLayout& layout, std::vector<TcRow>& rows, std::uint32_t first) {
    const std::size_t at = CellIndex(layout, kRowVersion);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (at < rows[i].cells.size()) rows[i].cells[at] = Le32(first + static_cast<std::uint32_t>(i));
}

}  // namespace

FileStoreWriter::FileStoreWriter(std::unique_ptr<StoreFile> file, std::unique_ptr<StoreUpdate> update)
    : m_file(std::move(file)), m_update(std::move(update)), m_ansi(m_file->Form().ansi) {}

FileStoreWriter::~FileStoreWriter() = default;

std::optional<FileStoreWriter::FileIdentity> FileStoreWriter::IdentityOf(const std::wstring& path) {
    struct stat status {};
    if (::stat(platform::Utf8FromWide(path).c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::unique_ptr<FileStoreWriter> FileStoreWriter::OpenFile(const std::wstring& path, std::string& errorText,
                                                           const PasswordPrompt& askPassword) {
    const auto identity = IdentityOf(path);
    auto file = StoreFile::Open(path, errorText);
    if (!file) return nullptr;
    try {
        auto update = std::make_unique<StoreUpdate>(*file);
        std::unique_ptr<FileStoreWriter> writer(new FileStoreWriter(std::move(file), std::move(update)));
        writer->ReadStoreNodes(askPassword);
        writer->m_path = path;
        writer->m_identity = identity;
        return writer;
    } catch (const std::exception& error) {
        errorText = error.what();
        return nullptr;
    }
}

StoredTable FileStoreWriter::CommittedTable(std::uint32_t nid) {
    StoredTable table = ReadTableContext(CommittedNode(nid));
    // Rows are counted against the store's own block size, whatever form the table came in.
    table.layout.matrixBlockBytes = m_ansi ? kMaxAnsiBlockData : kMaxBlockData;
    return table;
}

NodeContent FileStoreWriter::CommittedNode(std::uint32_t nid) {
    auto node = m_update->ReadCommittedNode(nid);
    if (!node) throw std::runtime_error("the store lacks one of the nodes every store has");
    return std::move(node->content);
}

// The store's display name, the top of its personal folders (from the entry id the message
// store names it by), the templates new folders and messages take their tables from, and the
// name-to-id map. A store protected by a password is written to only once its password is given.
void FileStoreWriter::ReadStoreNodes(const PasswordPrompt& askPassword) {
    const auto store = ReadPropertyContext(CommittedNode(kMessageStoreNid));
    if (const auto* password = FindProperty(store, kPstPassword); password && ReadLe32(password->value) != 0)
        CheckPassword(ReadLe32(password->value), askPassword);
    if (const auto* name = FindProperty(store, kDisplayName))
        m_displayName = TextOf(name->value, name->type, platform::AnsiCodePageNumber());
    const auto* subtree = FindProperty(store, kIpmSubtreeEntryId);
    if (subtree == nullptr || subtree->value.size() < 24)
        throw std::runtime_error("the store does not name the top of its personal folders");
    m_root = ReadLe32(Bytes(subtree->value.end() - 4, subtree->value.end()));
    if ((m_root & 0x1F) != kFolderType) throw std::runtime_error("the store's top folder is no folder");

    m_messageTemplates.recipientColumns = TableColumnsOfLayout(CommittedTable(kRecipientTemplate).layout);
    m_messageTemplates.attachmentColumns = TableColumnsOfLayout(CommittedTable(kAttachmentTemplate).layout);
    m_hierarchyTemplate = CommittedTable(kHierarchyTemplate).layout;
    m_contentsTemplate = CommittedTable(kContentsTemplate).layout;
    m_assocTemplate = CommittedNode(kAssocTemplate);
    m_names = std::make_unique<NamedPropertyMap>(CommittedNode(kNameMapNid));
    Edit(m_root);  // the top folder must be readable
}

FileStoreWriter::FolderEdit& FileStoreWriter::Edit(std::uint32_t folder) {
    if (const auto found = m_edits.find(folder); found != m_edits.end()) return found->second;
    if ((folder & 0x1F) != kFolderType) throw std::runtime_error("no folder of the store");
    auto node = m_update->ReadCommittedNode(folder);
    if (!node) throw std::runtime_error("no folder of the store");
    FolderEdit edit;
    edit.parent = node->entry.parentNid;
    edit.properties = ReadPropertyContext(node->content);
    return m_edits.emplace(folder, std::move(edit)).first->second;
}

void FileStoreWriter::RequirePersonalFolder(std::uint32_t folder) {
    constexpr int kMaxDepth = 256;
    std::uint32_t at = folder;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (at == m_root) return;
        const std::uint32_t parent = Edit(at).parent;
        if (parent == at) break;
        at = parent;
    }
    throw std::runtime_error("The folder is not one of the personal folders.");
}

StoredTable& FileStoreWriter::Hierarchy(std::uint32_t folder) {
    FolderEdit& edit = Edit(folder);
    if (!edit.hierarchy) edit.hierarchy = CommittedTable((folder & ~0x1Fu) | kHierarchyTable);
    return *edit.hierarchy;
}

StoredTable& FileStoreWriter::Contents(std::uint32_t folder) {
    FolderEdit& edit = Edit(folder);
    if (!edit.contents)
        edit.contents =
            StoredTable{TableAppend::ReadLayout(*m_update, (folder & ~0x1Fu) | kContentsTable), {}};
    return *edit.contents;
}

void FileStoreWriter::SetProperty(FolderEdit& edit, std::uint16_t id, std::uint16_t type, Bytes value) {
    std::erase_if(edit.properties, [id](const PcProperty& p) { return p.id == id; });
    edit.properties.push_back({id, type, std::move(value)});
    edit.propertiesChanged = true;
}

int FileStoreWriter::FolderCodePage() const {
    return m_folderCodePage != 0 ? m_folderCodePage : platform::AnsiCodePageNumber();
}

std::vector<StoreFolder> FileStoreWriter::Subfolders(std::uint32_t folder) {
    const StoredTable& table = Hierarchy(folder);
    std::vector<StoreFolder> folders;
    for (const TcRow& row : table.rows) {
        // A folder added since the last commit has its names as given, whatever code page its
        // names will be written in.
        const auto added = m_edits.find(row.id);
        if (added != m_edits.end() && added->second.isNew)
            folders.push_back({row.id, added->second.name, added->second.containerClass});
        else
            folders.push_back({row.id, CellText(table, row, kDisplayName, FolderCodePage()),
                               CellText(table, row, kContainerClass, FolderCodePage())});
    }
    return folders;
}

std::uint32_t FileStoreWriter::AddFolder(std::uint32_t parent, const std::wstring& name,
                                         const std::wstring& containerClass) {
    RequirePersonalFolder(parent);
    Hierarchy(parent);
    const std::uint32_t nid = m_update->NewNid(kFolderType);
    FolderEdit folder;
    folder.parent = parent;
    folder.isNew = folder.propertiesChanged = folder.hierarchyChanged = folder.contentsChanged = true;
    folder.name = name;
    folder.containerClass = containerClass;
    folder.properties = {
        {kDisplayName, StringType(m_ansi), StringValue(name, m_ansi, FolderCodePage())},
        {kContentCount, kLong, Le32(0)},
        {kContentUnread, kLong, Le32(0)},
        {kSubfolders, kBoolean, Bytes{0}},
        {kContainerClass, StringType(m_ansi), StringValue(containerClass, m_ansi, FolderCodePage())}};
    folder.hierarchy = StoredTable{m_hierarchyTemplate, {}};
    folder.contents = StoredTable{m_contentsTemplate, {}};
    m_edits[nid] = std::move(folder);

    StoredTable& siblings = Hierarchy(parent);
    siblings.rows.push_back(RowOf(siblings.layout, nid, m_edits.at(nid).properties,
                                  static_cast<std::uint32_t>(siblings.rows.size() + 1), nullptr));
    FolderEdit& parentEdit = Edit(parent);
    parentEdit.hierarchyChanged = true;
    SetProperty(parentEdit, kSubfolders, kBoolean, Bytes{1});
    return nid;
}

bool FileStoreWriter::AddMessage(std::uint32_t folder, const mail::MailMessage& message,
                                 std::string& errorText) {
    try {
        RequirePersonalFolder(folder);
        StoredTable& contents = Contents(folder);
        const std::uint32_t nid = m_update->NewNid(kMessageType);
        if (m_folderCodePage == 0) m_folderCodePage = mail::EightBitCodePage(message.properties, 0);
        // A name given an id stays in the map even when the message then fails: an unused name
        // harms nothing, and copying the map for every message would cost more.
        std::vector<PcProperty> properties;
        NodeContent node = BuildMessageNode(
            message, nid, folder, m_ansi, m_messageTemplates,
            [this](const mail::NamedPropertyKey& key) {
                m_namesUsed = true;
                return m_names->IdFor(key);
            },
            properties);
        m_update->PutNode(node);

        contents.rows.push_back(
            RowOf(contents.layout, nid, properties, 0, nullptr));  // versioned at the commit
        FolderEdit& edit = Edit(folder);
        edit.contentsChanged = true;
        const auto count = [&edit](std::uint16_t id) {
            const auto* property = FindProperty(edit.properties, id);
            return property != nullptr ? ReadLe32(property->value) : 0u;
        };
        const auto* flags = FindProperty(properties, kMessageFlags);
        const bool unread = flags == nullptr || (ReadLe32(flags->value) & kMessageFlagRead) == 0;
        SetProperty(edit, kContentCount, kLong, Le32(count(kContentCount) + 1));
        SetProperty(edit, kContentUnread, kLong, Le32(count(kContentUnread) + (unread ? 1 : 0)));
        if (m_update->PendingBytes() > kCommitAfterBytes) return Commit(errorText);
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    return true;
}

// The folder's row in its parent's hierarchy table made to show its present properties.
void FileStoreWriter::RefreshRowInParent(std::uint32_t folder) {
    const FolderEdit& edit = m_edits.at(folder);
    if (edit.parent == folder) return;
    StoredTable& siblings = Hierarchy(edit.parent);
    for (TcRow& row : siblings.rows)
        if (row.id == folder) {
            const std::uint32_t version = static_cast<std::uint32_t>(&row - siblings.rows.data() + 1);
            row = RowOf(siblings.layout, folder, m_edits.at(folder).properties, version, &row);
        }
    Edit(edit.parent).hierarchyChanged = true;
}

void FileStoreWriter::WriteContents(std::uint32_t folder, FolderEdit& edit) {
    const std::uint32_t nid = (folder & ~0x1Fu) | kContentsTable;
    std::vector<TcRow>& added = edit.contents->rows;
    if (!edit.isNew) {
        if (const auto table = TableAppend::Open(*m_update, nid)) {
            SetRowVersions(edit.contents->layout, added, table->RowCount() + 1);
            if (table->Append(added)) return;
        }
    }
    StoredTable whole = edit.isNew ? StoredTable{edit.contents->layout, {}} : CommittedTable(nid);
    SetRowVersions(edit.contents->layout, added, static_cast<std::uint32_t>(whole.rows.size() + 1));
    whole.rows.insert(whole.rows.end(), added.begin(), added.end());
    NodeContent table = BuildTableContext(whole.layout, whole.rows, 1);
    table.nid = nid;
    m_update->PutNode(table);
}

// The names of the folders added since the last commit in the code page of the store's folder
// names, which stays from then on.
void FileStoreWriter::NameAddedFolders() {
    m_folderCodePage = FolderCodePage();
    for (auto& [nid, edit] : m_edits) {
        if (!edit.isNew) continue;
        SetProperty(edit, kDisplayName, StringType(m_ansi), StringValue(edit.name, m_ansi, m_folderCodePage));
        SetProperty(edit, kContainerClass, StringType(m_ansi),
                    StringValue(edit.containerClass, m_ansi, m_folderCodePage));
    }
}

void FileStoreWriter::WriteChangedFolders() {
    NameAddedFolders();
    std::vector<std::uint32_t> changed;
    for (const auto& [nid, edit] : m_edits)
        if (edit.propertiesChanged) changed.push_back(nid);
    for (const std::uint32_t nid : changed) RefreshRowInParent(nid);

    for (auto& [nid, edit] : m_edits) {
        const std::uint32_t base = nid & ~0x1Fu;
        if (edit.propertiesChanged) {
            NodeContent context = BuildPropertyContext(edit.properties);
            context.nid = nid;
            context.parentNid = edit.parent;
            m_update->PutNode(context);
        }
        if (edit.hierarchyChanged) {
            NodeContent table = BuildTableContext(edit.hierarchy->layout, edit.hierarchy->rows, 1);
            table.nid = base | kHierarchyTable;
            m_update->PutNode(table);
        }
        if (edit.contentsChanged) WriteContents(nid, edit);
        if (edit.isNew) {
            NodeContent assoc = m_assocTemplate;
            assoc.nid = base | kAssocTable;
            assoc.parentNid = 0;
            m_update->PutNode(assoc);
        }
    }
    if (m_namesUsed) m_update->PutNode(m_names->Build());
}

bool FileStoreWriter::Commit(std::string& errorText) {
    if (m_closed) {
        errorText = "the store is closed";
        return false;
    }
    try {
        WriteChangedFolders();
    } catch (const std::exception& error) {
        errorText = error.what();
        return false;
    }
    if (!m_update->Commit(errorText)) return false;
    // Tables are read again when next needed, so memory does not grow with the store.
    m_edits.clear();
    m_namesUsed = false;
    return true;
}

bool FileStoreWriter::Close(std::string& errorText) {
    if (m_closed) return true;
    bool committed = Commit(errorText);
    m_closed = true;
    m_update.reset();
    m_file.reset();
    // Written to a file that was since removed or replaced, the messages are not in the store the
    // path names.
    if (committed && (!m_identity || IdentityOf(m_path) != m_identity)) {
        errorText = "The PST file was removed or replaced while it was written.";
        committed = false;
    }
    return committed;
}

std::uint64_t FileStoreWriter::FileSize() const { return m_file ? m_file->FileEnd() : 0; }

}  // namespace pst
