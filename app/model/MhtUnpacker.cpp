#include "app/model/MhtUnpacker.h"

#include <fcntl.h>
#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/PreviewReferences.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

// At most this many parts are written beside the page.
constexpr std::size_t kMaxParts = 1000;
// Multiparts nested deeper than this are not looked into.
constexpr int kMaxDepth = 64;
// How much the page may grow over the archive's size: its charset conversion at most triples it,
// and a short "cid:x" becomes a file name of some 45 characters.
constexpr std::int64_t kPageGrowth = 10;
constexpr std::int64_t kPageAllowance = 64 * 1024;

// Put before the page: its text is UTF-8, and it may load nothing but the files of its folder
// (served through the preview's scheme) and inline data; no script, frame or remote resource.
constexpr char kPageHead[] =
    "<meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src qpreview: data:; "
    "style-src qpreview: 'unsafe-inline'; font-src qpreview: data:\">";

// The extensions parts are written with, by content type; every other type gets ".bin". No part
// is ever written as a page (".html").
struct TypeExtension {
    const char* type;
    const wchar_t* extension;
};
constexpr TypeExtension kPartTypes[] = {
    {"image/png", L".png"},    {"image/jpeg", L".jpg"}, {"image/jpg", L".jpg"},   {"image/pjpeg", L".jpg"},
    {"image/gif", L".gif"},    {"image/bmp", L".bmp"},  {"image/webp", L".webp"}, {"image/svg+xml", L".svg"},
    {"image/x-icon", L".ico"}, {"image/tiff", L".tif"}, {"text/css", L".css"},    {"font/woff", L".woff"},
    {"font/woff2", L".woff2"}, {"font/ttf", L".ttf"},   {"font/otf", L".otf"},
};

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

// GMime is started on first use and stopped at exit; it counts its users, so the mail-store
// library's own use of it in the same process is not disturbed.
void EnsureMime() {
    struct MimeUse {
        MimeUse() { g_mime_init(); }
        ~MimeUse() { g_mime_shutdown(); }
    };
    static MimeUse use;
}

std::string Lower(const char* text) {
    std::string lower = text != nullptr ? text : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::wstring PartExtension(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (type == nullptr) return L".bin";
    const std::string mediaType = Lower(g_mime_content_type_get_media_type(type)) + "/" +
                                  Lower(g_mime_content_type_get_media_subtype(type));
    for (const TypeExtension& known : kPartTypes)
        if (mediaType == known.type) return known.extension;
    return L".bin";
}

bool IsText(GMimeObject* part, const char* subtype) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    return type != nullptr && g_mime_content_type_is_type(type, "text", subtype);
}

// Damage that makes the archive unusable: it ends early, or the parser had to skip parts of it.
void NoteParserIssue(gint64, GMimeParserWarning issue, const gchar*, gpointer brokenFlag) {
    switch (issue) {
        case GMIME_WARN_TRUNCATED_MESSAGE:
        case GMIME_CRIT_NESTING_OVERFLOW:
        case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
            *static_cast<bool*>(brokenFlag) = true;
            break;
        default:
            break;
    }
}

// The leaf parts of the tree in order (attached messages are not looked into).
void CollectParts(GMimeObject* object, int depth, std::vector<GMimeObject*>& parts) {
    if (GMIME_IS_MULTIPART(object)) {
        if (depth >= kMaxDepth) return;
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            CollectParts(g_mime_multipart_get_part(multipart, i), depth + 1, parts);
    } else if (GMIME_IS_PART(object)) {
        parts.push_back(object);
    }
}

// The part the page is: the related part's "start" part, else the first HTML part, else the
// first plain text part; null when there is none.
GMimeObject* FindPage(GMimeObject* top, const std::vector<GMimeObject*>& parts) {
    const char* start =
        GMIME_IS_MULTIPART(top) ? g_mime_object_get_content_type_parameter(top, "start") : nullptr;
    if (start != nullptr) {
        std::string id = start;
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
        for (GMimeObject* part : parts) {
            const char* partId = g_mime_object_get_content_id(part);
            if (partId != nullptr && id == partId && (IsText(part, "html") || IsText(part, "plain")))
                return part;
        }
    }
    for (const char* subtype : {"html", "plain"})
        for (GMimeObject* part : parts)
            if (IsText(part, subtype)) return part;
    return nullptr;
}

// The part's content with its transfer encoding undone.
std::string DecodedContent(GMimeObject* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == nullptr) return {};
    GByteArray* bytes = g_byte_array_new();
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));  // owns the array
    if (g_mime_data_wrapper_write_to_stream(content, stream.get()) < 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The text part's content in UTF-8 (from its charset; as it stands without one).
std::string Utf8Text(GMimeObject* part) {
    if (!GMIME_IS_TEXT_PART(part)) return DecodedContent(part);
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    std::string utf8 = text != nullptr ? text : "";
    g_free(text);
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);  // a byte order mark
    return utf8;
}

std::string PreformattedHtml(const std::string& text) {
    std::string html = "<pre>";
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
    return html + "</pre>";
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes, std::wstring& errorText) {
    platform::ReadWriteFile file;
    if (file.Open(path, platform::ReadWriteFile::Mode::CreateAlways) &&
        file.Append(bytes.data(), bytes.size()))
        return true;
    errorText = L"Can not write the file \"" + path + L"\".";
    return false;
}

// A part to be written beside the page.
struct PartFile {
    GMimeObject* part;
    std::wstring path;
};

// The archive and the names of the files made from it.
class Unpacking {
public:
    explicit Unpacking(const std::wstring& mhtPath) : m_mhtPath(mhtPath) {
        const std::wstring name = mhtPath.substr(mhtPath.rfind(L'/') + 1);
        const std::size_t dot = name.rfind(L'.');
        m_folder = platform::ParentFolder(mhtPath);
        m_stem = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
    }

    bool Run(std::wstring& htmlPath, std::wstring& errorText);

private:
    bool Parse(std::wstring& errorText);
    // Names the parts other than the page and gives the references the page makes to them.
    void NameParts(GMimeObject* page, CPreviewPartNames& names);
    void WriteParts();

    std::wstring m_mhtPath;
    std::wstring m_folder;
    std::wstring m_stem;
    std::int64_t m_archiveSize = 0;
    Owned<GMimeMessage> m_message;
    std::vector<GMimeObject*> m_parts;
    std::vector<PartFile> m_files;
};

bool Unpacking::Parse(std::wstring& errorText) {
    errorText = L"The preview file \"" + m_mhtPath + L"\" can not be read.";
    if (!platform::IsAbsolutePath(m_mhtPath)) return false;  // its folder is where the files go
    Owned<GMimeStream> stream(
        g_mime_stream_fs_open(platform::Utf8FromWide(m_mhtPath).c_str(), O_RDONLY | O_CLOEXEC, 0, nullptr));
    if (!stream) return false;
    m_archiveSize = g_mime_stream_length(stream.get());
    if (m_archiveSize <= 0) return false;
    bool broken = false;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, &NoteParserIssue, &broken);
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    m_message.reset(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    GMimeObject* top = m_message ? g_mime_message_get_mime_part(m_message.get()) : nullptr;
    if (broken || top == nullptr) {
        errorText = L"The preview file \"" + m_mhtPath + L"\" is damaged or incomplete.";
        return false;
    }
    CollectParts(top, 0, m_parts);
    return true;
}

void Unpacking::NameParts(GMimeObject* page, CPreviewPartNames& names) {
    for (GMimeObject* part : m_parts) {
        if (part == page || m_files.size() >= kMaxParts) continue;
        const char* id = g_mime_object_get_content_id(part);
        const char* location = g_mime_part_get_content_location(GMIME_PART(part));
        if ((id == nullptr || *id == '\0') && (location == nullptr || *location == '\0')) continue;
        const std::wstring name = m_stem + L"-" + std::to_wstring(m_files.size() + 1) + PartExtension(part);
        m_files.push_back({part, platform::JoinPath(m_folder, name)});
        names.Add(id != nullptr ? id : "", location != nullptr ? location : "",
                  PercentEncoded(platform::Utf8FromWide(name)));
    }
}

// Parts are written while their bytes stay within the archive's size (decoding never makes a
// part larger than its encoded form); a part that would pass it, or can't be written, is left
// out and the page shows it as a missing picture.
void Unpacking::WriteParts() {
    std::int64_t budget = m_archiveSize;
    for (const PartFile& file : m_files) {
        const std::string bytes = DecodedContent(file.part);
        if (static_cast<std::int64_t>(bytes.size()) > budget) continue;
        budget -= static_cast<std::int64_t>(bytes.size());
        std::wstring ignored;
        WriteNewFile(file.path, bytes, ignored);
    }
}

bool Unpacking::Run(std::wstring& htmlPath, std::wstring& errorText) {
    if (!Parse(errorText)) return false;
    GMimeObject* page = FindPage(g_mime_message_get_mime_part(m_message.get()), m_parts);
    if (page == nullptr) {
        errorText = L"The preview file \"" + m_mhtPath + L"\" holds no message body.";
        return false;
    }
    CPreviewPartNames names;
    NameParts(page, names);
    const std::string text = Utf8Text(page);
    const std::string html =
        kPageHead + (IsText(page, "html") ? RewritePartReferences(text, names) : PreformattedHtml(text));
    const std::wstring path = platform::JoinPath(m_folder, m_stem + L".html");
    if (static_cast<std::int64_t>(html.size()) > kPageGrowth * m_archiveSize + kPageAllowance) {
        errorText = L"The message of the preview file \"" + m_mhtPath + L"\" is too large to show.";
        return false;
    }
    if (path == m_mhtPath) {
        errorText = L"Can not write the file \"" + path + L"\".";
        return false;
    }
    WriteParts();
    if (!WriteNewFile(path, html, errorText)) return false;
    htmlPath = path;
    return true;
}

}  // namespace

bool UnpackMhtForPreview(const std::wstring& mhtPath, std::wstring& htmlPath, std::wstring& errorText) {
    EnsureMime();
    htmlPath.clear();
    errorText.clear();
    Unpacking unpacking(mhtPath);
    return unpacking.Run(htmlPath, errorText);
}

std::string PreviewContentTypeOf(const std::wstring& fileName) {
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? L"" : platform::ToLower(fileName.substr(dot));
    if (extension == L".html") return "text/html";
    for (const TypeExtension& known : kPartTypes)
        if (extension == known.extension) return known.type;
    return "application/octet-stream";
}
