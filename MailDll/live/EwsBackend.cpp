// The EWS back-end: roots of the three stores (the public folders under a made-up root), paged
// folder listing, folder creation and CreateItem of MIME messages. Public folders are told apart
// by a prefix on their ids, since their requests carry the public-folder mailbox header; EWS ids
// are base64 and never hold the prefix's ':'.
#include "MailDll/live/EwsBackend.h"

#include <algorithm>
#include <cwctype>

#include "MailDll/live/Autodiscover.h"
#include "MailDll/mime/MimeWriter.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live {

namespace {

using platform::DispatchException;

constexpr char kPublicPrefix[] = "pf:";
// The made-up root of the public folders; no server id looks like it.
constexpr char kPublicRootId[] = "pf-root:";
constexpr wchar_t kAllPublicFolders[] = L"All Public Folders";
// Pages of FindFolder asked for at most, so that a server that never says "last page" can't
// keep a thread listing for ever.
constexpr std::size_t kMaxFolderPages = 1000;
// Items larger than this are not sent: far above what a server takes, and their base64 form
// must stay countable in an int.
constexpr std::size_t kMaxMimeBytes = std::size_t{512} << 20;

std::wstring Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// A header value without the characters that would end the header.
std::string HeaderValue(const std::string& text) {
    std::string value;
    std::copy_if(text.begin(), text.end(), std::back_inserter(value),
                 [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
    return value;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

const char* DistinguishedRoot(StoreRole role) {
    switch (role) {
        case StoreRole::Archive:
            return "archivemsgfolderroot";
        case StoreRole::PublicFolders:
            return "publicfoldersroot";
        case StoreRole::Mailbox:
            break;
    }
    return "msgfolderroot";
}

}  // namespace

EwsBackend::EwsBackend(HttpTransport& transport, RequestGate& gate, AccessTokenSource* tokens,
                       EwsSettings settings)
    : m_channel(transport, gate, tokens), m_settings(std::move(settings)), m_ewsUrl(m_settings.ewsUrl) {
    if (m_ewsUrl.empty()) {
        const ews::AutodiscoverResult found = ews::Autodiscover(m_channel, m_settings.mailboxAddress);
        m_ewsUrl = found.ewsUrl;
        m_publicFolderMailbox = found.publicFolderMailbox;
    }
    if (!ews::IsSafeUrl(m_ewsUrl))
        throw DispatchException(
            L"The EWS address must start with https:// (plain http only to this computer).");
}

EwsBackend::ServerFolder EwsBackend::ServerFolderOf(const LiveFolder& folder) {
    if (folder.id.rfind(kPublicPrefix, 0) == 0) return {folder.id.substr(sizeof kPublicPrefix - 1), true};
    return {folder.id, false};
}

std::string EwsBackend::LiveId(const std::string& serverId, bool isPublic) {
    return isPublic ? kPublicPrefix + serverId : serverId;
}

HttpHeaders EwsBackend::Headers(bool publicFolders) const {
    HttpHeaders headers;
    if (!m_settings.mailboxAddress.empty())
        headers.emplace_back("X-AnchorMailbox", HeaderValue(m_settings.mailboxAddress));
    if (publicFolders && !m_publicFolderMailbox.empty())
        headers.emplace_back("X-PublicFolderMailbox", HeaderValue(m_publicFolderMailbox));
    return headers;
}

ews::ResponseMessage EwsBackend::Call(const std::string& xml, bool publicFolders) {
    const HttpResponse response = m_channel.Post(m_ewsUrl, xml, Headers(publicFolders));
    m_channel.CheckAnswered(response);
    const auto envelope = ews::ParseXml(response.body);
    if (envelope) {
        if (auto message = ews::FirstResponseMessage(*envelope)) return std::move(*message);
        if (auto fault = ews::FaultText(*envelope)) throw DispatchException(Wide(*fault));
    }
    throw DispatchException(L"The server's answer could not be read (HTTP " +
                            std::to_wstring(response.status) + L").");
}

ews::ResponseMessage EwsBackend::CallOk(const std::string& xml, bool publicFolders) {
    ews::ResponseMessage message = Call(xml, publicFolders);
    if (message.Failed()) throw DispatchException(Wide(ews::ErrorText(message.text, message.code)));
    return message;
}

std::wstring EwsBackend::MailboxName() { return Wide(m_settings.mailboxAddress); }

std::optional<LiveFolder> EwsBackend::AskRoot(StoreRole role) {
    const bool isPublic = role == StoreRole::PublicFolders;
    const ews::ResponseMessage message =
        Call(ews::GetFolderRequest({DistinguishedRoot(role), true}), isPublic);
    if (message.Failed()) {
        // An archive that isn't there is told by these two codes; public folders that can't be
        // had by several, all of which mean the mailbox has none to offer.
        const bool absent = role == StoreRole::PublicFolders || message.code == "ErrorNonExistentMailbox" ||
                            message.code == "ErrorFolderNotFound";
        if (role == StoreRole::Mailbox || !absent)
            throw DispatchException(Wide(ews::ErrorText(message.text, message.code)));
        return std::nullopt;
    }
    const std::vector<LiveFolder> folders = ews::FoldersIn(message.element);
    if (folders.empty()) throw DispatchException(L"The server's answer named no folder.");
    LiveFolder root = folders.front();
    switch (role) {
        case StoreRole::Mailbox:
            root.name = MailboxName();
            break;
        case StoreRole::Archive:
            if (root.name.empty()) root.name = L"Archive";
            break;
        case StoreRole::PublicFolders: {
            std::lock_guard guard(m_lock);
            m_publicRootId = LiveId(root.id, true);
            return LiveFolder{kPublicRootId, L"Public Folders", L""};
        }
    }
    return root;
}

std::optional<LiveFolder> EwsBackend::FindRoot(StoreRole role) {
    {
        std::lock_guard guard(m_lock);
        if (auto known = m_roots.find(role); known != m_roots.end()) return known->second;
    }
    // Asked without the lock held; two threads asking at once get the same answer.
    std::optional<LiveFolder> root = AskRoot(role);
    std::lock_guard guard(m_lock);
    m_roots.emplace(role, root);
    return root;
}

std::vector<StoreRole> EwsBackend::Stores() {
    std::vector<StoreRole> stores{StoreRole::Mailbox};
    for (StoreRole role : {StoreRole::Archive, StoreRole::PublicFolders}) {
        // A store whose root can't be asked for now is left out; Root tells why (its failure is
        // not remembered).
        try {
            if (FindRoot(role)) stores.push_back(role);
        } catch (const DispatchException&) {
        }
    }
    return stores;
}

LiveFolder EwsBackend::Root(StoreRole role) {
    if (auto root = FindRoot(role)) return *root;
    if (role == StoreRole::Archive) throw DispatchException(kNoArchiveText);
    throw DispatchException(L"This mailbox has no public folders.");
}

std::vector<LiveFolder> EwsBackend::FindChildren(const ServerFolder& parent) {
    std::vector<LiveFolder> children;
    std::optional<std::size_t> offset = 0;
    for (std::size_t page = 0; offset && page < kMaxFolderPages; ++page) {
        const ews::ResponseMessage message =
            CallOk(ews::FindFolderRequest({parent.id, false}, *offset), parent.isPublic);
        for (LiveFolder& folder : ews::FoldersIn(message.element)) {
            folder.id = LiveId(folder.id, parent.isPublic);
            children.push_back(std::move(folder));
        }
        offset = ews::NextPageOffset(message.element, *offset);
    }
    return children;
}

std::vector<LiveFolder> EwsBackend::Children(const LiveFolder& parent) {
    if (parent.id == kPublicRootId) {
        Root(StoreRole::PublicFolders);
        std::lock_guard guard(m_lock);
        return {LiveFolder{m_publicRootId, kAllPublicFolders, L""}};
    }
    return FindChildren(ServerFolderOf(parent));
}

LiveFolder EwsBackend::CreateFolder(const LiveFolder& parent, const std::wstring& name,
                                    const std::wstring& containerClass) {
    if (name.find_first_not_of(L" \t") == std::wstring::npos)
        throw DispatchException(L"A folder needs a name.");
    if (parent.id == kPublicRootId)
        throw DispatchException(L"Folders can only be made in All Public Folders.");
    const ServerFolder server = ServerFolderOf(parent);
    const std::wstring folderClass = containerClass.empty() ? L"IPF.Note" : containerClass;
    const ews::ResponseMessage message =
        Call(ews::CreateFolderRequest({server.id, false}, name, folderClass), server.isPublic);
    if (message.Failed()) {
        if (message.code == "ErrorFolderExists") {
            for (const LiveFolder& child : FindChildren(server)) {
                if (SameName(child.name, name)) return child;
            }
        }
        throw DispatchException(Wide(ews::ErrorText(message.text, message.code)));
    }
    const std::vector<LiveFolder> made = ews::FoldersIn(message.element);
    if (made.empty()) throw DispatchException(L"The server's answer named no folder.");
    return {LiveId(made.front().id, server.isPublic), name, folderClass};
}

void EwsBackend::AddMessage(const LiveFolder& folder, const mail::MailMessage& message) {
    if (folder.id == kPublicRootId)
        throw DispatchException(L"Items can only be stored in All Public Folders.");
    std::string mime;
    std::wstring error;
    if (!mime::WriteMime(message, mime, error)) throw DispatchException(error);
    if (mime.size() > kMaxMimeBytes) throw DispatchException(L"The item is too large to be stored.");
    const ServerFolder server = ServerFolderOf(folder);
    CallOk(ews::CreateItemRequest(server.id, mime, ews::ItemPropertiesOf(message)), server.isPublic);
}

}  // namespace live
