// What an RTF body carries besides its formatting: whether its header marks it as made from HTML
// (\fromhtml1) or from plain text (\fromtext), the HTML it then keeps (the content of its
// {\*\htmltag} groups and the text outside \htmlrtf regions, with {\*\mhtmltag} groups left out
// because the \htmltag group after each carries the same tag with its original links), and the
// plain text any RTF shows. Text bytes and \'hh escapes are read in the code page of the current
// font (its \fcharsetN or \cpgN in the font table), else in the document's \ansicpgN; inside
// \htmltag groups always in the document's. \uN characters skip their \ucN fallback. Groups are
// followed on an explicit stack whose depth is capped: content nested deeper is dropped, and
// hostile input never crashes or loops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rtf {

enum class Encapsulation { None, Html, Text };

// What the header of the document says it was made from (looked for in its first ten tokens).
Encapsulation EncapsulationOf(std::span<const std::uint8_t> rtf);

// The HTML the document encapsulates, in UTF-8, line ends of \par as CRLF; none when the document
// does not say it was made from HTML.
std::optional<std::string> EncapsulatedHtml(std::span<const std::uint8_t> rtf);

// The text RTF readers show of the document, lines ending in CRLF: header tables, pictures,
// fields' instructions and ignorable destinations are left out. For a document made from plain
// text this is that text.
std::wstring RtfPlainText(std::span<const std::uint8_t> rtf);

}  // namespace rtf
