// The SOAP requests the EWS back-end sends: GetFolder, FindFolder (one page of a folder's
// children), CreateFolder and CreateItem, each in an envelope that asks for the Exchange2013_SP1
// version of the protocol. Every text and id put in is escaped; elements follow the order the
// protocol's schema gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MailDll/message/MailMessage.h"

namespace live::ews {

// Folders asked for by their ids per page of FindFolder.
inline constexpr std::size_t kFolderPageSize = 100;

// A folder named in a request: a server id, or a distinguished folder's name ("msgfolderroot").
struct FolderRef {
    std::string id;
    bool distinguished = false;
};

// What a new item gets as extended properties when it is created.
struct ItemProperties {
    std::int32_t messageFlags = 0;            // PR_MESSAGE_FLAGS: only the read bit is kept
    std::wstring messageClass;                // PR_MESSAGE_CLASS
    std::optional<std::string> deliveryTime;  // PR_MESSAGE_DELIVERY_TIME as xs:dateTime (UTC)
    std::optional<std::string> submitTime;    // PR_CLIENT_SUBMIT_TIME as xs:dateTime (UTC)
};

// The read state, class ("IPM.Note" when it has none) and dates of a message.
ItemProperties ItemPropertiesOf(const mail::MailMessage& message);

std::string GetFolderRequest(const FolderRef& folder);
// The children of the folder from `offset` on, at most kFolderPageSize of them, with their ids,
// display names and folder classes.
std::string FindFolderRequest(const FolderRef& parent, std::size_t offset);
std::string CreateFolderRequest(const FolderRef& parent, const std::wstring& name,
                                const std::wstring& folderClass);
// A message saved (not sent) into the folder from its MIME bytes, with the item's properties set
// at creation.
std::string CreateItemRequest(const std::string& folderId, std::string_view mime,
                              const ItemProperties& properties);

}  // namespace live::ews
