#include "MailDll/mime/EncodedPart.h"

#include "MailDll/mime/StreamType.h"

namespace mime {

namespace {

struct QuintaroEncodedPart {
    GMimePart parent;
};

struct QuintaroEncodedPartClass {
    GMimePartClass parentClass;
};

GMimeObjectClass* g_parentClass = nullptr;

// True when GMime would only pass the content through its CRLF filter: CRLF output, the content
// already in the part's encoding, and no line end to add at its end.
bool CopiesAsItStands(GMimeObject* object, GMimeFormatOptions* options) {
    const GMimePart* part = GMIME_PART(object);
    return g_mime_format_options_get_newline_format(options) == GMIME_NEWLINE_FORMAT_DOS &&
           !object->ensure_newline && part->content != nullptr &&
           part->encoding != GMIME_CONTENT_ENCODING_BINARY &&
           part->encoding == g_mime_data_wrapper_get_encoding(part->content);
}

// The part's headers, the blank line after them and its content, as GMime writes a part.
ssize_t WriteToStream(GMimeObject* object, GMimeFormatOptions* options, gboolean contentOnly,
                      GMimeStream* stream) {
    if (!CopiesAsItStands(object, options))
        return g_parentClass->write_to_stream(object, options, contentOnly, stream);
    ssize_t total = 0;
    if (!contentOnly) {
        const ssize_t headers = g_mime_header_list_write_to_stream(object->headers, options, stream);
        if (headers == -1) return -1;
        const ssize_t end = g_mime_stream_write_string(stream, "\r\n");
        if (end == -1) return -1;
        total = headers + end;
    }
    GMimeStream* content = g_mime_data_wrapper_get_stream(GMIME_PART(object)->content);
    g_mime_stream_reset(content);
    const gint64 copied = g_mime_stream_write_to_stream(content, stream);
    g_mime_stream_reset(content);
    if (copied == -1) return -1;
    return total + static_cast<ssize_t>(copied);
}

void InitClass(gpointer typeClass, gpointer) {
    g_parentClass = static_cast<GMimeObjectClass*>(g_type_class_peek_parent(typeClass));
    GMIME_OBJECT_CLASS(typeClass)->write_to_stream = WriteToStream;
}

GType EncodedPartType() {
    static const GType type =
        RegisterOwnType(GMIME_TYPE_PART, "QuintaroEncodedPart", sizeof(QuintaroEncodedPartClass), InitClass,
                        sizeof(QuintaroEncodedPart), nullptr);
    return type;
}

}  // namespace

GMimePart* NewEncodedPart(const char* type, const char* subtype) {
    auto* part = static_cast<GMimePart*>(g_object_new(EncodedPartType(), nullptr));
    GMimeContentType* contentType = g_mime_content_type_new(type, subtype);
    g_mime_object_set_content_type(GMIME_OBJECT(part), contentType);
    g_object_unref(contentType);
    return part;
}

}  // namespace mime
