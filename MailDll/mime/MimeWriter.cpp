/*
 * Builds a GMime tree from a message and writes it with CRLF line ends, into a string or a new
 * file. The public functions choose a form and a target, and both routes meet in WriteFormTo,
 * which has BuildMessage make the tree before writing it. BuildMessage and AttachmentPart call
 * each other for attached messages, with a depth that limits the nesting. GMime containers take
 * their own reference to what is added, so each local reference is dropped right after the add.
 * Attachment bytes are not copied into the tree but read while it is written, so the source
 * message must stay unchanged until then.
 */
#include "MailDll/mime/MimeWriter.h"

#include <fcntl.h>
#include <gmime/gmime.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "MailDll/message/MessageFacts.h"
#include "MailDll/message/ValueFile.h"
#include "MailDll/mime/Base64ReadStream.h"
#include "MailDll/mime/EncodedPart.h"
#include "MailDll/mime/MimeLibrary.h"
#include "MailDll/mime/WriteBufferStream.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace mime {

namespace {

namespace pid = mail::pid;

constexpr std::int32_t kRecipientTo = 1;
constexpr std::int32_t kRecipientCc = 2;
constexpr std::int32_t kRecipientBcc = 3;

// Lets unique_ptr hold a GObject: it gives up one reference instead of deleting, so the object
// lives on while others still refer to it.
struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

std::string Utf8(const std::wstring& text) { return platform::Utf8FromWide(text); }

// The first usable time wins, in the order submitted, delivered, created. A time that is missing,
// does not convert to Unix seconds or is beyond what GDateTime can hold passes the turn to the
// next; when all three fail, no date is set.
void SetDate(GMimeMessage* message, const mail::PropertyBag& properties) {
    for (const std::uint16_t id : {pid::kClientSubmitTime, pid::kDeliveryTime, pid::kCreationTime}) {
        const auto fileTime = mail::FileTime(properties, id);
        const auto seconds = fileTime ? mail::UnixSeconds(*fileTime) : std::nullopt;
        if (!seconds) continue;
        GDateTime* date = g_date_time_new_from_unix_utc(*seconds);
        if (date == nullptr) continue;
        g_mime_message_set_date(message, date);
        g_date_time_unref(date);
        return;
    }
}

// With a null charset the text is UTF-8 and GMime chooses how to write it. With a charset the
// bytes are already in it, so they are wrapped as they are and only labelled; passing them to
// g_mime_text_part_set_text would treat them as UTF-8. The caller owns the returned reference.
GMimeObject* TextPart(const std::string& subtype, const std::string& text, const char* charset) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype.c_str());
    if (charset == nullptr) {
        g_mime_text_part_set_text(part, text.c_str());  // picks the charset and encoding itself
    } else {
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
        GMimeDataWrapper* content =
            g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(GMIME_PART(part), content);
        g_mime_text_part_set_charset(part, charset);
        // The wrapper above says its bytes are not encoded and the part asks for quoted-printable,
        // so GMime encodes them on writing.
        g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
        g_object_unref(content);
        g_object_unref(stream);
    }
    return GMIME_OBJECT(part);
}

enum class Form { Internet, WebArchive };

GMimeMessage* BuildMessage(const mail::MailMessage& source, int depth, Form form = Form::Internet);

// The text as preformatted HTML.
std::string HtmlOfText(const std::string& text) {
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body><pre>";
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can be taken for one of the three escaped characters.
    for (const char c : text) {
        switch (c) {
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '&':
                html += "&amp;";
                break;
            default:
                html += c;
        }
    }
    return html + "</pre></body></html>";
}

// Makes the part for one attachment, named by the first of four names that is not empty. The
// caller owns the returned reference.
GMimeObject* AttachmentPart(const mail::MailAttachment& attachment, int depth) {
    const mail::PropertyBag& properties = attachment.properties;
    std::wstring name = attachment.fileName;
    if (name.empty()) name = properties.GetText(pid::kAttachLongFileName);
    if (name.empty()) name = properties.GetText(pid::kAttachFileName);
    if (name.empty()) name = properties.GetText(pid::kDisplayName);
    // At the depth limit an embedded message is not built, and the attachment goes on below as an
    // ordinary part with whatever kAttachData it has. The nested call leaves the form at its
    // default, Internet.
    if (attachment.embedded && depth < mail::kMaxEmbeddingDepth) {
        GMimeMessage* inner = BuildMessage(*attachment.embedded, depth + 1);
        GMimeMessagePart* part = g_mime_message_part_new_with_message("rfc822", inner);
        g_object_unref(inner);
        // An attached message keeps the name it is listed by, as an attached file does.
        if (!name.empty()) {
            g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
            g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(part), "filename",
                                                            Utf8(name).c_str());
        }
        return GMIME_OBJECT(part);
    }
    std::string type = Utf8(properties.GetText(pid::kAttachMimeTag));
    const std::size_t slash = type.find('/');
    // The data goes in base64, which a message/* part may not use: such data (a report's
    // details, say) travels as plain bytes under its file name.
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() ||
        platform::EqualsNoCase(platform::WideFromUtf8(type.substr(0, slash)), L"message")) {
        type = "application/octet-stream";
    }
    // The slash is searched for again because the type may just have been replaced, which makes
    // the earlier position wrong.
    GMimePart* part =
        NewEncodedPart(type.substr(0, type.find('/')).c_str(), type.substr(type.find('/') + 1).c_str());
    if (!name.empty()) g_mime_part_set_filename(part, Utf8(name).c_str());
    const std::wstring contentId = properties.GetText(pid::kAttachContentId);
    if (!contentId.empty()) g_mime_part_set_content_id(part, Utf8(contentId).c_str());
    const mail::MailProperty* data = properties.Find(pid::kAttachData, mail::ptype::kBinary);
    static const mail::Bytes kNone;
    // A reference and not a copy: the stream keeps a pointer into these bytes and reads them after
    // this function has returned. An attachment without data is written as an empty part.
    const mail::Bytes& bytes = data != nullptr ? data->value : kNone;
    // Read in base64 where the bytes are (attachments can be large: in memory, or in the file they
    // were left in, read in pieces), and copied as it stands.
    GMimeStream* stream =
        data != nullptr && data->file
            ? NewBase64ReadStream(data->file->Size(),
                                  [file = data->file](std::uint64_t offset, std::span<std::uint8_t> into) {
                                      // This runs only while the tree is being written, so the
                                      // lambda holds its own copy of `file`. Returning false makes
                                      // the stream's read fail.
                                      return file->ReadAt(offset, into);
                                  })
            : NewBase64ReadStream(bytes);
    // The wrapper and the part must both be marked base64. NewEncodedPart's writer copies the
    // content straight through only when the two agree, and a wrapper marked as not encoded would
    // have GMime encode the base64 a second time.
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_content(part, content);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_object_unref(content);
    g_object_unref(stream);
    return GMIME_OBJECT(part);
}

// Sets the headers first and then one of two body layouts. Properties that are empty give no
// header. The caller owns the returned message.
GMimeMessage* BuildMessage(const mail::MailMessage& source, int depth, Form form) {
    const mail::PropertyBag& p = source.properties;
    GMimeMessage* message = g_mime_message_new(TRUE);

    const std::wstring senderName = mail::SenderName(p);
    const std::wstring senderAddress = mail::SenderSmtpAddress(p);
    if (!senderName.empty() || !senderAddress.empty())
        g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, Utf8(senderName).c_str(),
                                   Utf8(senderAddress).c_str());

    for (const mail::MailRecipient& recipient : source.recipients) {
        const mail::PropertyBag& r = recipient.properties;
        // Only the low byte holds the kind, as higher bits can carry flags: 0x10000002 gives 2, a
        // Cc recipient. A missing type, or a value other than 2 or 3, counts as To.
        const std::int32_t kind = r.GetLong(pid::kRecipientType).value_or(kRecipientTo) & 0xFF;
        const GMimeAddressType type = kind == kRecipientCc    ? GMIME_ADDRESS_TYPE_CC
                                      : kind == kRecipientBcc ? GMIME_ADDRESS_TYPE_BCC
                                                              : GMIME_ADDRESS_TYPE_TO;
        const std::wstring address =
            mail::SmtpAddress(r, pid::kSmtpAddress, pid::kAddressType, pid::kEmailAddress);
        const std::wstring name = r.GetText(pid::kDisplayName);
        if (name.empty() && address.empty()) continue;  // nothing to name it by
        g_mime_message_add_mailbox(message, type, Utf8(name).c_str(), Utf8(address).c_str());
    }

    const std::string subject = Utf8(p.GetText(pid::kSubject));
    if (!subject.empty()) g_mime_message_set_subject(message, subject.c_str(), "utf-8");
    SetDate(message, p);
    const std::string messageId = Utf8(p.GetText(pid::kInternetMessageId));
    if (!messageId.empty()) {
        std::string bare = messageId;
        // GMime adds the angle brackets itself, so a pair around the id is taken off: of a
        // 10-character id the 8 in the middle remain. A pair with nothing between them is only 2
        // characters long and is left alone.
        if (bare.size() > 2 && bare.front() == '<' && bare.back() == '>')
            bare = bare.substr(1, bare.size() - 2);
        g_mime_message_set_message_id(message, bare.c_str());
    }
    for (const auto& [id, header] :
         {std::pair{pid::kInReplyTo, "In-Reply-To"}, std::pair{pid::kReferences, "References"}}) {
        const std::string value = Utf8(p.GetText(id));
        // Unlike the message id, these values are written as stored, brackets included, since
        // References can list several ids.
        if (!value.empty()) g_mime_object_set_header(GMIME_OBJECT(message), header, value.c_str(), nullptr);
    }

    if (form == Form::WebArchive) {
        // The HTML to show, and the pictures it shows inline.
        std::string html;
        std::string charset;
        // Without HTML the plain text stands in for it, and the charset has to match the UTF-8
        // that HtmlOfText puts in its meta tag.
        if (!mail::HtmlBody(p, html, charset)) {
            html = HtmlOfText(Utf8(p.GetText(pid::kBody)));
            charset = "utf-8";
        }
        GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(related), "type", "text/html");
        GMimeObject* htmlPart = TextPart("html", html, charset.c_str());
        // The HTML goes in first because a multipart/related without a start parameter takes its
        // first part as the root, the one to show.
        g_mime_multipart_add(related, htmlPart);
        g_object_unref(htmlPart);
        for (const mail::MailAttachment& attachment : source.attachments) {
            // HTML refers to its pictures by content id, so an attachment without one could not be
            // shown in the page and is left out, as attached messages are.
            if (attachment.embedded || attachment.properties.GetText(pid::kAttachContentId).empty()) continue;
            GMimeObject* part = AttachmentPart(attachment, depth);
            g_mime_multipart_add(related, part);
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(message, GMIME_OBJECT(related));
        g_object_unref(related);
        return message;
    }

    // The bodies, then the attachments.
    GMimeObject* body = nullptr;
    const std::string text = Utf8(p.GetText(pid::kBody));
    std::string html;
    std::string htmlCharset;
    const bool hasHtml = mail::HtmlBody(p, html, htmlCharset);
    // An empty plain part is made when there is neither text nor HTML, so at least one of the two
    // parts exists and `body` is never null below.
    GMimeObject* textPart = !text.empty() || !hasHtml ? TextPart("plain", text, nullptr) : nullptr;
    GMimeObject* htmlPart = hasHtml ? TextPart("html", html, htmlCharset.c_str()) : nullptr;
    if (textPart != nullptr && htmlPart != nullptr) {
        GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
        // The order matters: in a multipart/alternative the last part is the preferred one, so the
        // HTML follows the plain text.
        g_mime_multipart_add(alternative, textPart);
        g_mime_multipart_add(alternative, htmlPart);
        g_object_unref(textPart);
        g_object_unref(htmlPart);
        body = GMIME_OBJECT(alternative);
    } else {
        body = textPart != nullptr ? textPart : htmlPart;
    }
    if (!source.attachments.empty()) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        // The multipart takes over as the body: the old body's reference is dropped once it is
        // added, and `body` then holds the multipart's, so the single unref at the end fits both
        // cases.
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        for (const mail::MailAttachment& attachment : source.attachments) {
            GMimeObject* part = AttachmentPart(attachment, depth);
            g_mime_multipart_add(mixed, part);
            g_object_unref(part);
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(message, body);
    g_object_unref(body);
    return message;
}

// Writes the message in the form to the stream; false when the stream fails.
bool WriteFormTo(const mail::MailMessage& message, Form form, GMimeStream* stream) {
    EnsureMimeLibrary();
    // Owned keeps the tree alive until the function returns, past the write that reads the
    // attachment streams.
    Owned<GMimeMessage> built(BuildMessage(message, 0, form));
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    // CRLF is also a condition for the parts from NewEncodedPart to copy their base64 without
    // GMime's filter.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(built.get()), options, stream);
    g_mime_format_options_free(options);
    // The flush is part of the result, since bytes still held in a buffer may fail only when they
    // are passed on.
    return written >= 0 && g_mime_stream_flush(stream) == 0;
}

// On failure `out` keeps what it held and only the error text is set.
bool WriteForm(const mail::MailMessage& message, Form form, std::string& out, std::wstring& errorText) {
    GByteArray* bytes = g_byte_array_new();
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));
    if (!WriteFormTo(message, form, stream.get())) {
        errorText = L"The message could not be written as an Internet message.";
        return false;
    }
    // The stream owns the byte array, so the text is copied out before the stream goes at the end
    // of the function.
    out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return true;
}

// Writes the message straight into a new file through a write buffer, so that a message with
// large attachments is never held whole in memory a second time, and goes out in large writes.
bool WriteFormFile(const mail::MailMessage& message, Form form, const std::wstring& path,
                   std::wstring& errorText) {
    const std::string name = platform::Utf8FromWide(path);
    // O_EXCL makes an existing file an error instead of overwriting it. It also means that the
    // deletion after a failed write below removes a file this call created, not one that was there
    // before.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        errorText = L"Can not write the file \"" + path + L"\": " + platform::SystemErrorText(errno);
        return false;
    }
    // The stream owns the descriptor; its flush does not force the file to disk, as the file
    // stream's would for every message. A descriptor that can't be closed may have lost bytes.
    // 64 KiB: few writes, and a block small enough to come from the heap that the last message's
    // buffer went back to, where a larger one is fresh pages, each a page fault, for every message.
    constexpr std::size_t kWriteBufferBytes = std::size_t{64} << 10;
    Owned<GMimeStream> file(NewWriteBufferStream(fd, kWriteBufferBytes));
    // The close is tried only after a good write, and its result counts too. On any failure the
    // partial file is deleted, so a file left at the path is a complete message.
    const bool written = WriteFormTo(message, form, file.get()) && g_mime_stream_close(file.get()) == 0;
    if (!written) {
        platform::DeleteFileAt(path);
        errorText = L"Can not write the file \"" + path + L"\".";
    }
    return written;
}

}  // namespace

bool WriteMime(const mail::MailMessage& message, std::string& out, std::wstring& errorText) {
    return WriteForm(message, Form::Internet, out, errorText);
}

bool WriteMimeFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    return WriteFormFile(message, Form::Internet, path, errorText);
}

// The result is a page to show rather than a full copy of the message, as the web archive form
// keeps only some of the attachments. Like WriteMimeFile, it fails when the path already exists.
bool WriteMhtFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    return WriteFormFile(message, Form::WebArchive, path, errorText);
}

}  // namespace mime
