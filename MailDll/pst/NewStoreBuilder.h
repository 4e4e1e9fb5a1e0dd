// A new store filled with folders and messages: it starts from the nodes of the empty store and
// adds folders below the top of the personal folders (each with its property context and its
// hierarchy, contents and associated contents tables, and a row in its parent's hierarchy table)
// and messages in them (each a node with its property context, recipient table, attachment table
// and attachment property contexts as subnodes, and a row in its folder's contents table).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"
#include "MailDll/pst/EmptyStore.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

class NamedPropertyMap;

class NewStoreBuilder {
public:
    // Throws std::runtime_error when no random bytes can be read for the record key.
    explicit NewStoreBuilder(const EmptyStoreOptions& options);
    ~NewStoreBuilder();

    // The top of the personal folders.
    std::uint32_t RootFolder() const;
    // A new folder under the parent with its name and container class; its node id. Throws
    // std::invalid_argument when the parent is not the top of the personal folders or a folder
    // below it.
    std::uint32_t AddFolder(std::uint32_t parentFolder, const std::wstring& name,
                            const std::wstring& containerClass);
    // The message (properties, recipients, attachments) as a new message of the folder; false with
    // a text for an unknown folder or a message that cannot be stored. Named properties get the
    // store's ids for their names.
    bool AddMessage(std::uint32_t folder, const mail::MailMessage& message, std::string& errorText);
    bool Write(const std::wstring& path, std::string& errorText);

private:
    // A stored message as its folder's contents table shows it.
    struct MessageRow {
        std::uint32_t nid = 0;
        std::vector<PcProperty> properties;
    };
    struct Folder {
        std::uint32_t parent = 0;
        std::vector<PcProperty> properties;  // of its property context
        std::vector<std::uint32_t> children;
        std::vector<MessageRow> messages;
        std::vector<TcColumnSpec> hierarchyColumns, contentsColumns;
        bool changed = false;
    };

    bool IsMailFolder(std::uint32_t nid) const;
    void SetFolderProperty(Folder& folder, std::uint16_t id, std::uint16_t type,
                           std::vector<std::uint8_t> value);
    void PutNode(NodeContent node);
    void RebuildFolder(std::uint32_t nid);

    EmptyStoreOptions m_options;
    std::vector<NodeContent> m_nodes;
    std::unique_ptr<NamedPropertyMap> m_names;  // the name-to-id map as messages extend it
    std::map<std::uint32_t, Folder> m_folders;
    std::uint32_t m_nextFolderIndex = 0;  // past the empty store's folders
    std::uint32_t m_nextMessageIndex = 0x10000;
};

}  // namespace pst
