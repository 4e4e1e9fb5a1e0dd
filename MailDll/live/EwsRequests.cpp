// Building the SOAP requests of the EWS back-end as text. The MIME bytes of a new item go in as
// base64 (OpenSSL's encoder, one line); ids, names and classes through Escape.
#include "MailDll/live/EwsRequests.h"

#include <openssl/evp.h>

#include <cstdio>

#include "MailDll/live/EwsXml.h"
#include "MailDll/live/UtcDateText.h"
#include "MailDll/message/CivilDates.h"
#include "MailDll/message/MessageFacts.h"
#include "platform/Text.h"

namespace live::ews {

namespace {

constexpr std::int32_t kMessageFlagRead = 0x1;

std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\""
           " xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\">"
           "<soap:Header><t:RequestServerVersion Version=\"Exchange2013_SP1\"/></soap:Header>"
           "<soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

std::string FolderIdElement(const FolderRef& folder) {
    const char* element = folder.distinguished ? "t:DistinguishedFolderId" : "t:FolderId";
    return std::string("<") + element + " Id=\"" + Escape(folder.id) + "\"/>";
}

// Ids, display names and folder classes of the folders an answer lists.
std::string FolderShape() {
    return "<m:FolderShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
           "<t:FieldURI FieldURI=\"folder:DisplayName\"/><t:FieldURI FieldURI=\"folder:FolderClass\"/>"
           "</t:AdditionalProperties></m:FolderShape>";
}

std::string Base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string ExtendedProperty(const char* tag, const char* type, const std::string& value) {
    return std::string("<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"") + tag +
           "\" PropertyType=\"" + type + "\"/><t:Value>" + Escape(value) + "</t:Value></t:ExtendedProperty>";
}

}  // namespace

ItemProperties ItemPropertiesOf(const mail::MailMessage& message) {
    const mail::PropertyBag& bag = message.properties;
    ItemProperties properties;
    properties.messageFlags = bag.GetLong(mail::pid::kMessageFlags).value_or(0) & kMessageFlagRead;
    properties.messageClass = bag.GetText(mail::pid::kMessageClass);
    if (properties.messageClass.empty()) properties.messageClass = L"IPM.Note";
    if (const auto time = mail::FileTime(bag, mail::pid::kDeliveryTime))
        properties.deliveryTime = UtcDateText(*time);
    if (const auto time = mail::FileTime(bag, mail::pid::kClientSubmitTime))
        properties.submitTime = UtcDateText(*time);
    return properties;
}

std::string GetFolderRequest(const FolderRef& folder) {
    return Envelope("<m:GetFolder>" + FolderShape() + "<m:FolderIds>" + FolderIdElement(folder) +
                    "</m:FolderIds></m:GetFolder>");
}

std::string FindFolderRequest(const FolderRef& parent, std::size_t offset) {
    return Envelope("<m:FindFolder Traversal=\"Shallow\">" + FolderShape() +
                    "<m:IndexedPageFolderView MaxEntriesReturned=\"" + std::to_string(kFolderPageSize) +
                    "\" Offset=\"" + std::to_string(offset) +
                    "\" BasePoint=\"Beginning\"/><m:ParentFolderIds>" + FolderIdElement(parent) +
                    "</m:ParentFolderIds></m:FindFolder>");
}

std::string CreateFolderRequest(const FolderRef& parent, const std::wstring& name,
                                const std::wstring& folderClass) {
    // FolderClass comes before DisplayName in the folder's element sequence.
    return Envelope("<m:CreateFolder><m:ParentFolderId>" + FolderIdElement(parent) +
                    "</m:ParentFolderId><m:Folders><t:Folder><t:FolderClass>" + Escape(folderClass) +
                    "</t:FolderClass><t:DisplayName>" + Escape(name) +
                    "</t:DisplayName></t:Folder></m:Folders></m:CreateFolder>");
}

std::string CreateItemRequest(const std::string& folderId, std::string_view mime,
                              const ItemProperties& properties) {
    // MimeContent is the first element of an item and ExtendedProperty comes after the item's
    // other common elements, so the MIME bytes lead.
    std::string message = "<t:Message><t:MimeContent>" + Base64(mime) + "</t:MimeContent>";
    message += ExtendedProperty("0x0E07", "Integer", std::to_string(properties.messageFlags));
    message += ExtendedProperty("0x001A", "String", platform::Utf8FromWide(properties.messageClass));
    if (properties.deliveryTime)
        message += ExtendedProperty("0x0E06", "SystemTime", *properties.deliveryTime);
    if (properties.submitTime) message += ExtendedProperty("0x0039", "SystemTime", *properties.submitTime);
    message += "</t:Message>";
    return Envelope("<m:CreateItem MessageDisposition=\"SaveOnly\"><m:SavedItemFolderId>" +
                    FolderIdElement({folderId, false}) + "</m:SavedItemFolderId><m:Items>" + message +
                    "</m:Items></m:CreateItem>");
}

}  // namespace live::ews
