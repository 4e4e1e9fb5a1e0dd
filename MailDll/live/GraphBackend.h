// An Office 365 mailbox reached through the Graph API: one store (the mailbox; its archive and
// public folders are not reached this way), whose root is the top of the folder tree and whose
// folders are known by their Graph ids. Messages are created whole, with the stored properties
// that keep them received items with their dates, then given their attachments; a message whose
// attachment fails is deleted again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "MailDll/live/GraphClient.h"
#include "MailDll/live/LiveBackend.h"

namespace live {

struct GraphSettings {
    std::string baseUrl = "https://graph.microsoft.com/v1.0";  // the API's root, no "/" at its end
};

class GraphBackend final : public LiveBackend {
public:
    // Pages of a folder's children read at most (100 folders a page).
    static constexpr int kMaxFolderPages = 100;
    // The bytes of each upload-session chunk but the last: a multiple of 320 KiB, as the service
    // asks, and under its 4 MiB a request.
    static constexpr std::size_t kUploadChunk = 10 * 320 * 1024;

    // Keeps references: the transport, the token source and the gate outlive the back-end. Sends
    // nothing until a call asks for it.
    GraphBackend(HttpTransport& transport, AccessTokenSource& tokens, RequestGate& gate,
                 GraphSettings settings = {});

    // The user's display name, else the address.
    std::wstring MailboxName() override;
    std::vector<StoreRole> Stores() override;
    LiveFolder Root(StoreRole role) override;
    // Every child folder, page by page; next pages only from the API's own root.
    std::vector<LiveFolder> Children(const LiveFolder& parent) override;
    // A new child with the container class; a child of that name that exists already is taken.
    LiveFolder CreateFolder(const LiveFolder& parent, const std::wstring& name,
                            const std::wstring& containerClass) override;
    // Mail-like classes only. Every failure throws platform::DispatchException with the text.
    void AddMessage(const LiveFolder& folder, const mail::MailMessage& message) override;

private:
    std::string Url(const std::string& path) const;
    std::string FolderUrl(const std::string& id) const;
    void AddAttachment(const std::string& messageId, const mail::MailAttachment& attachment);
    void UploadAttachment(const std::string& messageId, const mail::MailAttachment& attachment);
    void DeleteMessage(const std::string& messageId);

    GraphClient m_client;
    GraphSettings m_settings;
};

}  // namespace live
