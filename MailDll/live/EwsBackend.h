// A live mailbox reached over EWS (SOAP 1.1): the mailbox (its root is msgfolderroot), its
// archive (archivemsgfolderroot) and the public folders (publicfoldersroot, shown under a made-up
// root whose only child is "All Public Folders"). Folders are listed with paged FindFolder and
// made with CreateFolder; messages are stored with CreateItem from their MIME form, with their
// read state, class and dates set as extended properties at creation. Every request goes through
// the mailbox's request gate; the back-end keeps no connection of its own, so any number of
// threads may use it at once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/live/EwsAnswers.h"
#include "MailDll/live/EwsChannel.h"
#include "MailDll/live/EwsRequests.h"
#include "MailDll/live/LiveBackend.h"

namespace live {

inline constexpr wchar_t kNoArchiveText[] = L"This mailbox has no archive.";

struct EwsSettings {
    std::string ewsUrl;          // the EWS address; empty: found with Autodiscover from the address
    std::string mailboxAddress;  // the mailbox's SMTP address (X-AnchorMailbox, Autodiscover)
};

class EwsBackend final : public LiveBackend {
public:
    // Runs Autodiscover when the settings give no EWS URL. The transport, gate and token source
    // (null when the transport signs requests itself) must outlive the back-end.
    // DispatchException when Autodiscover finds no EWS address or is refused.
    EwsBackend(HttpTransport& transport, RequestGate& gate, AccessTokenSource* tokens, EwsSettings settings);

    std::wstring MailboxName() override;
    // The mailbox, then the archive and the public folders when a GetFolder of their root works
    // (asked once, then remembered; a root that failed for another reason than not being there
    // is left out and asked for again next time).
    std::vector<StoreRole> Stores() override;
    // DispatchException kNoArchiveText for an archive the mailbox doesn't have.
    LiveFolder Root(StoreRole role) override;
    std::vector<LiveFolder> Children(const LiveFolder& parent) override;
    // A folder of the name that exists already (ErrorFolderExists) is taken.
    LiveFolder CreateFolder(const LiveFolder& parent, const std::wstring& name,
                            const std::wstring& containerClass) override;
    // DispatchException with the server's MessageText and ResponseCode when the item is refused.
    void AddMessage(const LiveFolder& folder, const mail::MailMessage& message) override;

    const std::string& EwsUrl() const { return m_ewsUrl; }

private:
    // A folder id as EWS knows it, and whether it is a public folder's.
    struct ServerFolder {
        std::string id;
        bool isPublic = false;
    };
    static ServerFolder ServerFolderOf(const LiveFolder& folder);
    static std::string LiveId(const std::string& serverId, bool isPublic);

    HttpHeaders Headers(bool publicFolders) const;
    // The operation's first response message, which may be an error; DispatchException when
    // there is no readable one.
    ews::ResponseMessage Call(const std::string& xml, bool publicFolders);
    // As Call; DispatchException with the message's text when it is an error.
    ews::ResponseMessage CallOk(const std::string& xml, bool publicFolders);
    // The root of the store, asked for once; none when the server says the store isn't there.
    std::optional<LiveFolder> FindRoot(StoreRole role);
    std::optional<LiveFolder> AskRoot(StoreRole role);
    std::vector<LiveFolder> FindChildren(const ServerFolder& parent);

    ews::EwsChannel m_channel;
    EwsSettings m_settings;
    std::string m_ewsUrl;
    std::string m_publicFolderMailbox;  // from Autodiscover; empty when not known
    std::mutex m_lock;                  // guards the map below
    std::map<StoreRole, std::optional<LiveFolder>> m_roots;
    std::string m_publicRootId;  // the real publicfoldersroot, once asked for
};

}  // namespace live
