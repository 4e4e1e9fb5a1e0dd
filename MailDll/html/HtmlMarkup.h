// Reading HTML as mail bodies have it, tolerantly and in one pass: the pieces of a document
// (text, start tags with their attributes, end tags), with comments, declarations and the
// contents of script, style, title, textarea and xmp elements kept out of the text; and the text
// a reader sees, with entities decoded and block elements as line breaks. Broken markup never
// makes the scanner go back or read past the end: an unclosed tag or comment runs to the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

struct HtmlPiece {
    enum class Kind { Text, StartTag, EndTag, Other, End };
    Kind kind = Kind::End;
    std::string name;             // tags: the element name in lower case
    std::string_view attributes;  // start tags: what follows the name, up to the closing ">"
    std::size_t begin = 0;        // offset of the piece's first byte
    std::size_t end = 0;          // offset just past it
};

class HtmlScanner {
public:
    explicit HtmlScanner(std::string_view html) : m_html(html) {}
    // The next piece; End once the document is used up. The contents of a raw-text element
    // (script, style ...) come as one Other piece after its start tag.
    HtmlPiece Next();

private:
    HtmlPiece Tag(std::size_t begin);
    HtmlPiece RawText(std::size_t begin);
    std::size_t SkipTo(std::size_t from, std::string_view marker) const;

    std::string_view m_html;
    std::size_t m_position = 0;
    std::string m_rawTextElement;  // the raw-text element whose contents come next
};

// The text of an HTML document (UTF-8) as a reader sees it, lines ending in "\n".
std::wstring HtmlText(std::string_view html);

}  // namespace html
