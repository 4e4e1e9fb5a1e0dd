// The Graph back-end: the user's name, the folder tree read page by page, folders made with their
// container class, and messages created with their attachments (small ones whole, big ones in
// chunks through an upload session). Ids from the server go into URLs percent-encoded; next-page
// links are followed only within the API's own root, so that the token never goes elsewhere.
#include "MailDll/live/GraphBackend.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "MailDll/live/GraphMessageJson.h"
#include "MailDll/live/ImapMessageFacts.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"

namespace live {

namespace {

using nlohmann::json;
using platform::DispatchException;

constexpr const char* kFolderClassId = "String 0x3613";
constexpr int kConflict = 409;

// A request to the API; one with a body sends it as JSON.
HttpRequest ApiRequest(const char* method, std::string url, std::string body = {}) {
    HttpRequest request{method, std::move(url), {}, std::move(body)};
    if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    return request;
}

// Every byte outside the unreserved set as %XX, so that an id stays one path segment.
std::string EncodeSegment(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

json JsonOf(const HttpResponse& response) {
    json body = json::parse(response.body, nullptr, false);
    if (!body.is_object()) throw DispatchException(L"Office 365 sent an answer that can't be read.");
    return body;
}

std::string StringField(const json& object, const char* name) {
    const auto field = object.find(name);
    return field != object.end() && field->is_string() ? field->get<std::string>() : std::string();
}

std::wstring WideField(const json& object, const char* name) {
    return platform::WideFromUtf8(StringField(object, name));
}

// The container class among a folder's expanded extended properties; "IPF.Note" when it has none.
std::wstring FolderClass(const json& folder) {
    const auto properties = folder.find("singleValueExtendedProperties");
    if (properties != folder.end() && properties->is_array()) {
        for (const json& property : *properties) {
            if (property.is_object() &&
                platform::EqualsNoCase(WideField(property, "id"), platform::WideFromUtf8(kFolderClassId)))
                return WideField(property, "value");
        }
    }
    return L"IPF.Note";
}

std::optional<LiveFolder> FolderOf(const json& folder) {
    if (!folder.is_object()) return std::nullopt;
    const std::string id = StringField(folder, "id");
    if (id.empty()) return std::nullopt;
    return LiveFolder{id, WideField(folder, "displayName"), FolderClass(folder)};
}

}  // namespace

GraphBackend::GraphBackend(HttpTransport& transport, AccessTokenSource& tokens, RequestGate& gate,
                           GraphSettings settings)
    : m_client(transport, tokens, gate), m_settings(std::move(settings)) {
    while (!m_settings.baseUrl.empty() && m_settings.baseUrl.back() == '/') m_settings.baseUrl.pop_back();
}

std::string GraphBackend::Url(const std::string& path) const { return m_settings.baseUrl + path; }

std::string GraphBackend::FolderUrl(const std::string& id) const {
    return Url("/me/mailFolders/" + EncodeSegment(id));
}

std::wstring GraphBackend::MailboxName() {
    const json user =
        JsonOf(m_client.Expect(ApiRequest("GET", Url("/me?$select=mail,userPrincipalName,displayName"))));
    for (const char* field : {"displayName", "mail", "userPrincipalName"}) {
        const std::wstring name = WideField(user, field);
        if (!name.empty()) return name;
    }
    return L"Office 365";
}

std::vector<StoreRole> GraphBackend::Stores() { return {StoreRole::Mailbox}; }

LiveFolder GraphBackend::Root(StoreRole role) {
    if (role != StoreRole::Mailbox)
        throw DispatchException(L"Only the mailbox itself can be reached in Office 365 this way.");
    const auto root = FolderOf(JsonOf(m_client.Expect(ApiRequest("GET", FolderUrl("msgfolderroot")))));
    if (!root) throw DispatchException(L"Office 365 sent an answer that can't be read.");
    return {root->id, root->name, L""};
}

std::vector<LiveFolder> GraphBackend::Children(const LiveFolder& parent) {
    std::string url = FolderUrl(parent.id) +
                      "/childFolders?$top=100&$select=id,displayName&$expand=singleValueExtendedProperties("
                      "$filter=id%20eq%20'String%200x3613')";
    std::vector<LiveFolder> children;
    for (int page = 0; page < kMaxFolderPages && !url.empty(); ++page) {
        const json answer = JsonOf(m_client.Expect(ApiRequest("GET", url)));
        const auto value = answer.find("value");
        if (value != answer.end() && value->is_array()) {
            for (const json& folder : *value)
                if (auto child = FolderOf(folder)) children.push_back(std::move(*child));
        }
        url = StringField(answer, "@odata.nextLink");
        if (!url.empty() && url.rfind(m_settings.baseUrl + "/", 0) != 0)
            throw DispatchException(
                L"Office 365 sent a link to a next page elsewhere; the folders were not read.");
    }
    return children;
}

LiveFolder GraphBackend::CreateFolder(const LiveFolder& parent, const std::wstring& name,
                                      const std::wstring& containerClass) {
    if (name.find_first_not_of(L" \t") == std::wstring::npos)
        throw DispatchException(L"A folder needs a name.");
    json body = {{"displayName", platform::Utf8FromWide(name)}};
    if (!containerClass.empty())
        body["singleValueExtendedProperties"] =
            json::array({{{"id", kFolderClassId}, {"value", platform::Utf8FromWide(containerClass)}}});
    const HttpResponse answer =
        m_client.Exchange(ApiRequest("POST", FolderUrl(parent.id) + "/childFolders",
                                     body.dump(-1, ' ', false, json::error_handler_t::replace)));
    if (answer.status >= 200 && answer.status < 300) {
        if (auto folder = FolderOf(JsonOf(answer))) {
            folder->containerClass = containerClass.empty() ? L"IPF.Note" : containerClass;
            return *folder;
        }
        throw DispatchException(L"Office 365 sent an answer that can't be read.");
    }
    if (answer.status != kConflict && GraphClient::ErrorCode(answer) != "ErrorFolderExists")
        GraphClient::Fail(answer);
    for (LiveFolder& child : Children(parent)) {
        if (platform::EqualsNoCase(child.name, name)) return std::move(child);
    }
    GraphClient::Fail(answer);
}

void GraphBackend::AddMessage(const LiveFolder& folder, const mail::MailMessage& message) {
    std::wstring messageClass = message.properties.GetText(mail::pid::kMessageClass);
    if (messageClass.empty()) messageClass = L"IPM.Note";
    if (!IsMailClass(messageClass))
        throw DispatchException(L"Items of class " + messageClass +
                                L" can't be stored in an Office 365 mailbox.");
    const HttpResponse created =
        m_client.Expect(ApiRequest("POST", FolderUrl(folder.id) + "/messages", GraphMessageJson(message)));
    const std::string id = StringField(JsonOf(created), "id");
    if (id.empty()) throw DispatchException(L"Office 365 did not say which item it made.");
    try {
        for (const mail::MailAttachment& attachment : message.attachments) AddAttachment(id, attachment);
    } catch (const DispatchException&) {
        DeleteMessage(id);
        throw;
    }
}

void GraphBackend::AddAttachment(const std::string& messageId, const mail::MailAttachment& attachment) {
    if (!attachment.embedded && AttachmentBytes(attachment).size() > kGraphWholeAttachmentLimit) {
        UploadAttachment(messageId, attachment);
        return;
    }
    m_client.Expect(ApiRequest("POST", Url("/me/messages/" + EncodeSegment(messageId) + "/attachments"),
                               GraphAttachmentJson(attachment)));
}

void GraphBackend::UploadAttachment(const std::string& messageId, const mail::MailAttachment& attachment) {
    const HttpResponse session = m_client.Expect(ApiRequest(
        "POST", Url("/me/messages/" + EncodeSegment(messageId) + "/attachments/createUploadSession"),
        GraphUploadSessionJson(attachment)));
    const std::string uploadUrl = StringField(JsonOf(session), "uploadUrl");
    if (uploadUrl.empty())
        throw DispatchException(L"Office 365 gave no address to upload the attachment to.");
    const mail::Bytes& bytes = AttachmentBytes(attachment);
    const std::string total = std::to_string(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size(); offset += kUploadChunk) {
        const std::size_t size = std::min(kUploadChunk, bytes.size() - offset);
        const std::string range =
            "bytes " + std::to_string(offset) + "-" + std::to_string(offset + size - 1) + "/" + total;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        m_client.ExpectUnsigned({"PUT",
                                 uploadUrl,
                                 {{"Content-Type", "application/octet-stream"}, {"Content-Range", range}},
                                 std::string(first, first + static_cast<std::ptrdiff_t>(size))});
    }
}

void GraphBackend::DeleteMessage(const std::string& messageId) {
    try {
        m_client.Exchange(ApiRequest("DELETE", Url("/me/messages/" + EncodeSegment(messageId))));
    } catch (const DispatchException&) {
        // The failure that led here is the one to report; the half-made item stays behind.
    }
}

}  // namespace live
