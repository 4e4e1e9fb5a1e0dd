// A new store that holds no messages: the nodes the mail client's own empty store has (the
// message store, the name-to-id map, the root folder with the top of the personal folders,
// deleted items, the search root and the common views folder, a search folder with its
// criteria, the table templates and the internal lists), and the writing of them as a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

struct EmptyStoreOptions {
    // Unicode: strings as UTF-16; ANSI: one byte a character (Latin-1, "?" for characters past it).
    StoreKind kind = StoreKind::Unicode;
    BlockEncoding encoding = BlockEncoding::Permute;
    std::wstring displayName = L"Personal Folders";
    // The store's record key; the folder entry ids are made from it. None: 16 fresh random bytes.
    std::optional<std::array<std::uint8_t, 16>> recordKey;
    // The password the store is protected by; empty: none. Only its checksum is written.
    std::wstring password;
};

// The nodes of a new empty store. Throws std::runtime_error when no random bytes can be read.
std::vector<NodeContent> BuildEmptyStoreNodes(const EmptyStoreOptions& options);

// Writes a new empty store at the path; false with a text when it cannot be written.
bool WriteEmptyStore(const std::wstring& path, const EmptyStoreOptions& options, std::string& errorText);

}  // namespace pst
