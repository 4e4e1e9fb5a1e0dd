// RTF made from plain text, and header lines (a bold label, a tab, the value) put in front of an
// RTF document's content. Characters beyond ASCII are written as \uN with one fallback
// character (its Windows-1252 byte as \'hh, else "?"), so that every reader shows them whatever
// code page it assumes.
//
// Where the header goes in an existing document: after its header groups (font, colour and style
// tables, document information, generator and other ignorable destinations) and the formatting
// words that follow them, just before the first thing that shows. A document made from HTML
// keeps its HTML whole: there the header goes right after the encapsulated <body> tag, its RTF
// inside an \htmlrtf group (shown by RTF readers, left out when the HTML is taken back out) and
// followed by an {\*\htmltag} group that carries the same header as HTML, so that both readings
// of the document show it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rtf {

struct HeaderLine {
    std::wstring label;  // shown in bold, followed by ":"
    std::wstring value;  // line breaks in it become line breaks within the paragraph
};

// The text as RTF: "\", "{" and "}" escaped, tabs as \tab, each line end (CRLF, CR or LF) as
// lineBreak, other control characters left out.
std::string EscapeRtfText(std::wstring_view text, std::string_view lineBreak = "\\par\r\n");

// A whole RTF document that shows the text in a plain font.
std::string RtfDocumentFromText(std::wstring_view text);

// The header lines as a group of paragraphs with a hanging indent, followed by an empty one.
std::string HeaderParagraphs(std::span<const HeaderLine> lines);

// The document with the header in front of its content (unchanged when there are no lines).
// headerHtml is the header as HTML, used only for a document made from HTML. None when the bytes
// are not an RTF document.
std::optional<std::string> PutHeaderInFront(std::span<const std::uint8_t> rtf,
                                            std::span<const HeaderLine> lines, std::string_view headerHtml);

}  // namespace rtf
