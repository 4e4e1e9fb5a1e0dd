// Parsing of EWS and Autodiscover answers with libxml2 into XmlElement trees, and the escaping
// of texts put into requests. The parser runs with XML_PARSE_NONET and without XML_PARSE_NOENT
// or DTD loading; answers that carry a document type declaration are refused before parsing,
// since a SOAP or Autodiscover answer never has one and entity tricks start there.
#include "MailDll/live/EwsXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

#include "platform/Text.h"

namespace live::ews {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string LocalName(const xmlChar* name) { return name ? reinterpret_cast<const char*>(name) : ""; }

// Copies the element, its attributes, its own text and its child elements; false when the
// element cap is reached.
bool CopyElement(const xmlNode* node, XmlElement& out, std::size_t& count) {
    if (++count > kMaxAnswerElements) return false;
    out.name = LocalName(node->name);
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        std::string value;
        for (const xmlNode* part = attribute->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE && part->content)
                value += reinterpret_cast<const char*>(part->content);
        }
        out.attributes.emplace_back(LocalName(attribute->name), std::move(value));
    }
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            out.children.emplace_back();
            if (!CopyElement(child, out.children.back(), count)) return false;
        } else if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
                   child->content) {
            out.text += reinterpret_cast<const char*>(child->content);
        }
    }
    return true;
}

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// bytes there are not one.
std::size_t DecodeOne(std::string_view text, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > text.size()) return 0;
    code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool XmlCanHold(char32_t code) {
    if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
    return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

const XmlElement* XmlElement::Child(std::string_view local) const {
    for (const XmlElement& child : children) {
        if (child.name == local) return &child;
    }
    return nullptr;
}

const XmlElement* XmlElement::Find(std::string_view local) const {
    for (const XmlElement& child : children) {
        if (child.name == local) return &child;
        if (const XmlElement* below = child.Find(local)) return below;
    }
    return nullptr;
}

std::string XmlElement::ChildText(std::string_view local) const {
    const XmlElement* child = Child(local);
    return child ? child->text : std::string();
}

std::string XmlElement::Attribute(std::string_view local) const {
    for (const auto& [key, value] : attributes) {
        if (key == local) return value;
    }
    return {};
}

std::optional<XmlElement> ParseXml(std::string_view bytes) {
    if (bytes.size() > kMaxAnswerBytes || bytes.find("<!DOCTYPE") != std::string_view::npos)
        return std::nullopt;
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "answer.xml", nullptr, options));
    if (!doc || doc->intSubset || doc->extSubset) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) return std::nullopt;
    XmlElement tree;
    std::size_t count = 0;
    if (!CopyElement(root, tree, count)) return std::nullopt;
    return tree;
}

std::string Escape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t code = 0;
        const std::size_t length = DecodeOne(utf8, code);
        if (length == 0) {
            utf8.remove_prefix(1);
            continue;
        }
        switch (code) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (XmlCanHold(code)) out.append(utf8.substr(0, length));
        }
        utf8.remove_prefix(length);
    }
    return out;
}

std::string Escape(std::wstring_view text) { return Escape(platform::Utf8FromWide(text)); }

}  // namespace live::ews
