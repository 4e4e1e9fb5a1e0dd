/*
 * Turns GMime's parse tree into property bags, copying each value out so that nothing of the tree
 * is needed afterwards. ReadMimeFile loads the file and hands its text to ReadMime, which has
 * ReadStream parse it. From there ReadMessage fills the header properties and recipients, and
 * ReadPart walks the body, calling itself for the children of a multipart and ReadMessage for an
 * attached message. The walk goes in document order, and which part becomes a body depends on what
 * earlier parts have already set in the same bag.
 */
#include "MailDll/mime/MimeReader.h"

#include <gmime/gmime.h>

#include <cstring>
#include <mutex>

#include "MailDll/mime/MimeLibrary.h"
#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace mime {

namespace {

namespace pid = mail::pid;

constexpr std::int32_t kUtf8CodePage = 65001;
// An Internet message larger than this is not read.
constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 30;

std::wstring Wide(const char* utf8) {
    return utf8 != nullptr ? platform::WideFromUtf8(utf8) : std::wstring();
}

// Empty text leaves the property unset. ReadPart relies on this: an empty plain text part does not
// take the body's place, so a later one still can.
void SetText(mail::PropertyBag& bag, std::uint16_t id, const std::wstring& text) {
    if (!text.empty()) bag.SetUnicode(id, text);
}

// File times count units of 100 ns, so the Unix seconds are multiplied by 10,000,000 and moved by
// the epoch's offset: one second after the start of 1970 is stored as the offset plus 10,000,000.
// A missing date, or one before 1970, sets nothing.
void SetTime(mail::PropertyBag& bag, std::uint16_t id, GDateTime* date) {
    if (date == nullptr) return;
    const gint64 seconds = g_date_time_to_unix(date);
    if (seconds < 0) return;
    mail::Bytes value;
    ByteWriter(value).U64(mail::kUnixEpochAsFileTime + static_cast<std::uint64_t>(seconds) * 10000000ULL);
    bag.SetBytes(id, mail::ptype::kSysTime, std::move(value));
}

// Writing the data wrapper to a stream undoes the transfer encoding, so these are the file's own
// bytes and not its base64. A part without content gives no bytes.
mail::Bytes DecodedContent(GMimePart* part) {
    mail::Bytes bytes;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return bytes;
    GByteArray* array = g_byte_array_new();
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_data_wrapper_write_to_stream(content, stream);
    // The stream owns the array and frees it with itself, so the bytes are copied out before the
    // stream is released.
    bytes.assign(array->data, array->data + array->len);
    g_object_unref(stream);
    return bytes;
}

void ReadMessage(GMimeMessage* source, mail::MailMessage& message, int depth);

// Adds what it finds to the message it is given. The kinds are tested one after the other:
// attached message, multipart, then single part; an object that is none of them is dropped.
void ReadPart(GMimeObject* object, mail::MailMessage& message, int depth) {
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        mail::MailAttachment attachment;
        attachment.properties.SetLong(pid::kAttachMethod, mail::kAttachEmbeddedMessage);
        // At the depth limit the inner message is not read and `embedded` stays null, which ends
        // the recursion between ReadPart and ReadMessage. The attachment itself is still listed.
        if (inner != nullptr && depth < mail::kMaxEmbeddingDepth) {
            attachment.embedded = std::make_unique<mail::MailMessage>();
            ReadMessage(inner, *attachment.embedded, depth + 1);
            // The display name is the inner subject, so this has to follow ReadMessage; without a
            // subject no name is set.
            SetText(attachment.properties, pid::kDisplayName,
                    attachment.embedded->properties.GetText(pid::kSubject));
        }
        // A message part too deep to read becomes a plain attachment rather than claiming one.
        mail::DropMissingMessageClaim(attachment);
        message.attachments.push_back(std::move(attachment));
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        // The depth is passed on unchanged, because it counts messages within messages and not
        // multiparts.
        for (int i = 0; i < count; ++i) ReadPart(g_mime_multipart_get_part(multipart, i), message, depth);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const bool isText = type != nullptr && g_mime_content_type_is_type(type, "text", "plain");
    const bool isHtml = type != nullptr && g_mime_content_type_is_type(type, "text", "html");
    const bool attached = g_mime_part_is_attachment(part);
    // The first plain text part that is no attachment becomes the body. Once kBody is set, a later
    // one fails this test and goes on to the attachment code below: of two such parts, the first
    // is the body and the second is an attachment with its own bytes.
    if (!attached && isText && GMIME_IS_TEXT_PART(object) && !message.properties.Find(pid::kBody)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        SetText(message.properties, pid::kBody, Wide(text));
        g_free(text);
        return;
    }
    // The same first-wins rule as for plain text, but kept apart from it, so a
    // multipart/alternative fills both kBody and kHtml.
    if (!attached && isHtml && GMIME_IS_TEXT_PART(object) && !message.properties.Find(pid::kHtml)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        if (text != nullptr) {
            message.properties.SetBytes(pid::kHtml, mail::ptype::kBinary,
                                        mail::Bytes(text, text + std::strlen(text)));
            // GMime hands the text over converted to UTF-8 whatever charset the part declared, so
            // the code page has to name UTF-8 and not the original charset.
            message.properties.SetLong(pid::kInternetCodePage, kUtf8CodePage);
        }
        g_free(text);
        return;
    }
    mail::MailAttachment attachment;
    attachment.properties.SetLong(pid::kAttachMethod, mail::kAttachByValue);
    // A part without a file name gives null here, which Wide turns into empty text, and then
    // neither name property is set.
    const std::wstring name = Wide(g_mime_part_get_filename(part));
    SetText(attachment.properties, pid::kAttachLongFileName, name);
    SetText(attachment.properties, pid::kDisplayName, name);
    if (type != nullptr) {
        char* mimeType = g_mime_content_type_get_mime_type(type);
        SetText(attachment.properties, pid::kAttachMimeTag, Wide(mimeType));
        g_free(mimeType);
    }
    SetText(attachment.properties, pid::kAttachContentId, Wide(g_mime_part_get_content_id(part)));
    attachment.properties.SetBytes(pid::kAttachData, mail::ptype::kBinary, DecodedContent(part));
    message.attachments.push_back(std::move(attachment));
}

// Appends one recipient for each mailbox in one kind of address header; `kind` is the number
// stored as its recipient type. A null list counts as an empty one.
void AddRecipients(GMimeMessage* source, GMimeAddressType type, std::int32_t kind,
                   mail::MailMessage& message) {
    InternetAddressList* list = g_mime_message_get_addresses(source, type);
    const int count = list != nullptr ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;  // groups name no mailbox of their own
        mail::MailRecipient recipient;
        const std::wstring mailbox =
            Wide(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        std::wstring name = Wide(internet_address_get_name(address));
        // A bare address without a display name is shown by the address itself.
        if (name.empty()) name = mailbox;
        SetText(recipient.properties, pid::kDisplayName, name);
        recipient.properties.SetUnicode(pid::kAddressType, L"SMTP");
        SetText(recipient.properties, pid::kEmailAddress, mailbox);
        recipient.properties.SetLong(pid::kRecipientType, kind);
        message.recipients.push_back(std::move(recipient));
    }
}

// Each message, attached ones included, has its own bag, so the choice of first bodies in ReadPart
// starts afresh for each.
void ReadMessage(GMimeMessage* source, mail::MailMessage& message, int depth) {
    mail::PropertyBag& p = message.properties;
    p.SetUnicode(pid::kMessageClass, L"IPM.Note");
    SetText(p, pid::kSubject, Wide(g_mime_message_get_subject(source)));
    InternetAddressList* from = g_mime_message_get_from(source);
    if (from != nullptr && internet_address_list_length(from) > 0) {
        // Only the first From entry is used. When it is a group it has no address, so just the
        // names are set below.
        InternetAddress* sender = internet_address_list_get_address(from, 0);
        const std::wstring address =
            INTERNET_ADDRESS_IS_MAILBOX(sender)
                ? Wide(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender)))
                : std::wstring();
        std::wstring name = Wide(internet_address_get_name(sender));
        if (name.empty()) name = address;
        // The sender and the represented sender both come from this one From entry, so they are
        // always equal in a message read here.
        for (const auto& [nameId, typeId, addressId] :
             {std::tuple{pid::kSenderName, pid::kSenderAddressType, pid::kSenderEmailAddress},
              std::tuple{pid::kSentRepresentingName, pid::kSentRepresentingAddressType,
                         pid::kSentRepresentingEmailAddress}}) {
            SetText(p, nameId, name);
            if (!address.empty()) {
                p.SetUnicode(typeId, L"SMTP");
                p.SetUnicode(addressId, address);
            }
        }
    }
    AddRecipients(source, GMIME_ADDRESS_TYPE_TO, 1, message);
    AddRecipients(source, GMIME_ADDRESS_TYPE_CC, 2, message);
    AddRecipients(source, GMIME_ADDRESS_TYPE_BCC, 3, message);
    GDateTime* date = g_mime_message_get_date(source);
    // Both times come from the Date header, so the delivery time is not the time of arrival.
    SetTime(p, pid::kClientSubmitTime, date);
    SetTime(p, pid::kDeliveryTime, date);
    const char* messageId = g_mime_message_get_message_id(source);
    // GMime gives the id without its angle brackets; they are put back here, and BuildMessage
    // takes them off again when writing.
    if (messageId != nullptr && *messageId != '\0')
        p.SetUnicode(pid::kInternetMessageId, L"<" + Wide(messageId) + L">");
    char* headers = g_mime_object_get_headers(GMIME_OBJECT(source), nullptr);
    SetText(p, pid::kTransportHeaders, Wide(headers));
    g_free(headers);
    if (GMimeObject* body = g_mime_message_get_mime_part(source)) ReadPart(body, message, depth);
}

// Parses the stream and fills the message. The message is cleared before the parse result is
// checked, so on failure the caller gets an empty message and not its former content.
bool ReadStream(GMimeStream* stream, mail::MailMessage& message, std::wstring& errorText) {
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    message = mail::MailMessage();
    if (parsed == nullptr) {
        errorText = L"The file is not an Internet message.";
        return false;
    }
    ReadMessage(parsed, message, 0);
    g_object_unref(parsed);
    return true;
}

}  // namespace

bool ReadMime(const std::string& text, mail::MailMessage& message, std::wstring& errorText) {
    // This has to come first, since making the stream is already a call into GMime.
    EnsureMimeLibrary();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    const bool read = ReadStream(stream, message, errorText);
    g_object_unref(stream);
    return read;
}

bool ReadMimeFile(const std::wstring& path, mail::MailMessage& message, std::wstring& errorText) {
    std::vector<std::uint8_t> bytes;
    platform::ReadWriteFile file;
    if (!file.Open(path, platform::ReadWriteFile::Mode::OpenForReading)) {
        errorText = L"The file \"" + path + L"\" can't be opened.";
        return false;
    }
    const std::int64_t size = file.Size();
    // Exactly 1 GiB is still read, and one byte more is refused. The sign is tested before the
    // cast to unsigned.
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxMessageBytes) {
        errorText = L"The file \"" + path + L"\" is too large for a message.";
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    // A short read counts as a failure. An empty file skips the read and goes to the parser as
    // empty text.
    if (size > 0 && file.ReadAt(0, text.data(), text.size()) != text.size()) {
        errorText = L"The file \"" + path + L"\" can't be read.";
        return false;
    }
    return ReadMime(text, message, errorText);
}

}  // namespace mime
