// The store writer over a store file changed in place: the store's own nodes (its display name,
// the top of the personal folders, the table templates, the name-to-id map) read at opening, and
// the folders that change kept in memory until the next commit: their properties, the rows of
// their hierarchy and contents tables. Messages are written as they come; a commit writes the
// changed folders, the name-to-id map and the B-trees. A commit also happens by itself when the
// blocks written since the last one pass a size, so memory stays bounded. In an ANSI store each
// message's texts are in its own code page, and the folder names in one code page for the store
// (see FolderCodePage).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/MessageNodes.h"
#include "MailDll/pst/StoreWriter.h"

namespace pst {

class NamedPropertyMap;
class StoreFile;
class StoreUpdate;

class FileStoreWriter final : public StoreWriter {
public:
    // The store at the path opened to be added to; null with a text when it can't be (also when it
    // is protected by a password the prompt does not give).
    static std::unique_ptr<FileStoreWriter> OpenFile(const std::wstring& path, std::string& errorText,
                                                     const PasswordPrompt& askPassword);
    ~FileStoreWriter() override;

    std::wstring DisplayName() const override { return m_displayName; }
    std::uint32_t RootFolder() const override { return m_root; }
    std::vector<StoreFolder> Subfolders(std::uint32_t folder) override;
    std::uint32_t AddFolder(std::uint32_t parent, const std::wstring& name,
                            const std::wstring& containerClass) override;
    bool AddMessage(std::uint32_t folder, const mail::MailMessage& message, std::string& errorText) override;
    std::uint64_t FileSize() const override;
    bool Commit(std::string& errorText) override;
    bool Close(std::string& errorText) override;

private:
    // A folder as this commit changes it.
    struct FolderEdit {
        std::uint32_t parent = 0;
        std::wstring name, containerClass;  // of a folder added since the last commit
        std::vector<PcProperty> properties;
        // The hierarchy table whole; of the contents table the layout and the rows added since the
        // last commit (of a new folder: all its rows).
        std::optional<StoredTable> hierarchy, contents;
        bool isNew = false;
        bool propertiesChanged = false;
        bool hierarchyChanged = false;
        bool contentsChanged = false;
    };

    // The file's identity on its device, to tell at the end whether the path still names it.
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> IdentityOf(const std::wstring& path);

    FileStoreWriter(std::unique_ptr<StoreFile> file, std::unique_ptr<StoreUpdate> update);
    void ReadStoreNodes(const PasswordPrompt& askPassword);
    NodeContent CommittedNode(std::uint32_t nid);
    // The committed table context with its layout's row-matrix block size set for this store.
    StoredTable CommittedTable(std::uint32_t nid);
    FolderEdit& Edit(std::uint32_t folder);
    // Throws std::runtime_error unless the folder is the top of the personal folders or below it.
    void RequirePersonalFolder(std::uint32_t folder);
    StoredTable& Hierarchy(std::uint32_t folder);
    StoredTable& Contents(std::uint32_t folder);
    void SetProperty(FolderEdit& edit, std::uint16_t id, std::uint16_t type, std::vector<std::uint8_t> value);
    void RefreshRowInParent(std::uint32_t folder);
    // The added rows appended to the committed table in place, or the table rebuilt whole.
    void WriteContents(std::uint32_t folder, FolderEdit& edit);
    // The code page of the folder names of an ANSI store: that of the first message this writer
    // adds, or the ANSI code page when folders are committed before any message.
    int FolderCodePage() const;
    void NameAddedFolders();
    void WriteChangedFolders();

    std::wstring m_path;
    std::optional<FileIdentity> m_identity;
    std::unique_ptr<StoreFile> m_file;
    std::unique_ptr<StoreUpdate> m_update;
    bool m_ansi = false;
    int m_folderCodePage = 0;  // 0 until chosen
    bool m_closed = false;
    std::wstring m_displayName;
    std::uint32_t m_root = 0;
    MessageTemplates m_messageTemplates;
    TcRowLayout m_hierarchyTemplate, m_contentsTemplate;
    NodeContent m_assocTemplate;
    std::unique_ptr<NamedPropertyMap> m_names;
    bool m_namesUsed = false;
    std::map<std::uint32_t, FolderEdit> m_edits;
};

}  // namespace pst
