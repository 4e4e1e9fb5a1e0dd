// The Graph JSON of messages and attachments made from the message's properties. Texts from the
// store are hostile: they go into JSON strings only, and bytes that are not UTF-8 are replaced
// when the JSON is written.
#include "MailDll/live/GraphMessageJson.h"

#include <openssl/evp.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "MailDll/live/UtcDateText.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/Text.h"

namespace live {

namespace {

namespace pid = mail::pid;
using nlohmann::json;

constexpr std::uint16_t kFlagStatus = 0x1090;
constexpr std::int32_t kFlagStatusFlagged = 2;
constexpr std::int32_t kMessageFlagRead = 0x1;
constexpr std::int32_t kRecipientCc = 2;
constexpr std::int32_t kRecipientBcc = 3;

std::string Utf8(const std::wstring& text) { return platform::Utf8FromWide(text); }

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json ExtendedProperty(const std::string& id, const std::string& value) {
    return {{"id", id}, {"value", value}};
}

json Address(const std::wstring& name, const std::wstring& address) {
    json email = json::object();
    if (!name.empty()) email["name"] = Utf8(name);
    if (!address.empty()) email["address"] = Utf8(address);
    return {{"emailAddress", email}};
}

// The HTML body as UTF-8: a binary HTML body is read in the message's internet code page.
std::optional<std::string> HtmlUtf8(const mail::PropertyBag& properties) {
    const mail::MailProperty* html = properties.Find(pid::kHtml);
    if (html == nullptr) return std::nullopt;
    std::string text;
    if (html->type == mail::ptype::kBinary) {
        const std::string codePage =
            platform::CodePageName(properties.GetLong(pid::kInternetCodePage).value_or(65001));
        text = codePage.empty() || codePage == "UTF-8"
                   ? Utf8(platform::WideFromUtf8(std::string(html->value.begin(), html->value.end())))
                   : Utf8(platform::WideFromCodePage(html->value, codePage));
    } else {
        text = Utf8(properties.GetText(pid::kHtml));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

json Body(const mail::PropertyBag& properties) {
    if (auto html = HtmlUtf8(properties)) return {{"contentType", "html"}, {"content", *html}};
    return {{"contentType", "text"}, {"content", Utf8(properties.GetText(pid::kBody))}};
}

std::string Importance(const mail::PropertyBag& properties) {
    switch (properties.GetLong(pid::kImportance).value_or(1)) {
        case 0:
            return "low";
        case 2:
            return "high";
        default:
            return "normal";
    }
}

void AddRecipients(json& message, const std::vector<mail::MailRecipient>& recipients) {
    json to = json::array(), cc = json::array(), bcc = json::array();
    for (const mail::MailRecipient& recipient : recipients) {
        const mail::PropertyBag& r = recipient.properties;
        const std::wstring address =
            mail::SmtpAddress(r, pid::kSmtpAddress, pid::kAddressType, pid::kEmailAddress);
        const std::wstring name = r.GetText(pid::kDisplayName);
        if (name.empty() && address.empty()) continue;  // nothing to name it by
        const std::int32_t kind = r.GetLong(pid::kRecipientType).value_or(1) & 0xFF;
        (kind == kRecipientCc ? cc : kind == kRecipientBcc ? bcc : to).push_back(Address(name, address));
    }
    message["toRecipients"] = to;
    message["ccRecipients"] = cc;
    message["bccRecipients"] = bcc;
}

void AddSenders(json& message, const mail::PropertyBag& p) {
    const std::wstring fromName = mail::SenderName(p), fromAddress = mail::SenderSmtpAddress(p);
    if (!fromName.empty() || !fromAddress.empty()) message["from"] = Address(fromName, fromAddress);
    std::wstring senderName = p.GetText(pid::kSenderName);
    std::wstring senderAddress =
        mail::SmtpAddress(p, pid::kSenderSmtpAddress, pid::kSenderAddressType, pid::kSenderEmailAddress);
    if (senderName.empty() && senderAddress.empty()) senderName = fromName, senderAddress = fromAddress;
    if (!senderName.empty() || !senderAddress.empty()) message["sender"] = Address(senderName, senderAddress);
}

json ExtendedProperties(const mail::PropertyBag& p) {
    const bool read = p.GetLong(pid::kMessageFlags).value_or(0) & kMessageFlagRead;
    json properties = json::array({ExtendedProperty("Integer 0x0E07", read ? "1" : "0")});
    for (const auto& [id, name] : {std::pair{pid::kDeliveryTime, "SystemTime 0x0E06"},
                                   std::pair{pid::kClientSubmitTime, "SystemTime 0x0039"}}) {
        const auto fileTime = mail::FileTime(p, id);
        if (const auto text = fileTime ? UtcDateText(*fileTime) : std::nullopt)
            properties.push_back(ExtendedProperty(name, *text));
    }
    const std::wstring headers = p.GetText(pid::kTransportHeaders);
    if (!headers.empty()) properties.push_back(ExtendedProperty("String 0x007D", Utf8(headers)));
    if (p.GetLong(kFlagStatus) == kFlagStatusFlagged)
        properties.push_back(ExtendedProperty("Integer 0x1090", std::to_string(kFlagStatusFlagged)));
    return properties;
}

json MessageObject(const mail::MailMessage& message) {
    const mail::PropertyBag& p = message.properties;
    json object = {
        {"subject", Utf8(p.GetText(pid::kSubject))}, {"body", Body(p)}, {"importance", Importance(p)}};
    AddSenders(object, p);
    AddRecipients(object, message.recipients);
    const std::wstring messageId = p.GetText(pid::kInternetMessageId);
    if (!messageId.empty()) object["internetMessageId"] = Utf8(messageId);
    object["singleValueExtendedProperties"] = ExtendedProperties(p);
    return object;
}

std::string AttachmentName(const mail::MailAttachment& attachment) {
    const mail::PropertyBag& properties = attachment.properties;
    std::wstring name = attachment.fileName;
    for (const std::uint16_t id : {pid::kAttachLongFileName, pid::kAttachFileName, pid::kDisplayName})
        if (name.empty()) name = properties.GetText(id);
    if (name.empty() && attachment.embedded) name = attachment.embedded->properties.GetText(pid::kSubject);
    return name.empty() ? "attachment" : Utf8(name);
}

std::string ContentType(const mail::MailAttachment& attachment) {
    const std::string type = Utf8(attachment.properties.GetText(pid::kAttachMimeTag));
    const std::size_t slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size())
        return "application/octet-stream";
    return type;
}

std::string Base64(const mail::Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

// The inline marks of a file attachment: its content id, when it has one.
void AddInline(json& object, const mail::MailAttachment& attachment) {
    const std::wstring contentId = attachment.properties.GetText(pid::kAttachContentId);
    object["isInline"] = !contentId.empty();
    if (!contentId.empty()) object["contentId"] = Utf8(contentId);
}

}  // namespace

const mail::Bytes& AttachmentBytes(const mail::MailAttachment& attachment) {
    static const mail::Bytes kNone;
    const mail::MailProperty* data = attachment.properties.Find(pid::kAttachData, mail::ptype::kBinary);
    return data != nullptr ? data->value : kNone;
}

std::string GraphMessageJson(const mail::MailMessage& message) { return Dump(MessageObject(message)); }

std::string GraphAttachmentJson(const mail::MailAttachment& attachment) {
    if (attachment.embedded) {
        json item = MessageObject(*attachment.embedded);
        item["@odata.type"] = "#microsoft.graph.message";
        return Dump({{"@odata.type", "#microsoft.graph.itemAttachment"},
                     {"name", AttachmentName(attachment)},
                     {"item", item}});
    }
    json object = {{"@odata.type", "#microsoft.graph.fileAttachment"},
                   {"name", AttachmentName(attachment)},
                   {"contentType", ContentType(attachment)},
                   {"contentBytes", Base64(AttachmentBytes(attachment))}};
    AddInline(object, attachment);
    return Dump(object);
}

std::string GraphUploadSessionJson(const mail::MailAttachment& attachment) {
    json item = {{"attachmentType", "file"},
                 {"name", AttachmentName(attachment)},
                 {"size", AttachmentBytes(attachment).size()},
                 {"contentType", ContentType(attachment)}};
    AddInline(item, attachment);
    return Dump({{"AttachmentItem", item}});
}

}  // namespace live
