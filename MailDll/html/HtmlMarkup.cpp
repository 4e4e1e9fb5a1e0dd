/*
 * Splits HTML into pieces and reduces it to plain text. HtmlScanner::Next moves m_position through
 * the input, leaving markup to Tag and the content of elements such as script to RawText; the
 * pieces follow one another without gaps. HtmlText pulls pieces until the end, decodes the text
 * ones and feeds them to a TextBuilder, which carries its white-space state from piece to piece.
 * Malformed markup is not rejected: a construct that is never closed runs to the end of the input.
 */
#include "MailDll/html/HtmlMarkup.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"

namespace html {

namespace {

// The window includes the semicolon, so a reference can have at most 31 characters between "&" and
// ";".
constexpr std::size_t kMaxEntityLength = 32;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsNameChar(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Only the text is lowered, so the prefix must be given in lower case. Testing the offset first
// keeps the subtraction from wrapping round.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (at > text.size() || prefix.size() > text.size() - at) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

bool IsRawTextElement(std::string_view name) {
    return name == "script" || name == "style" || name == "title" || name == "textarea" || name == "xmp";
}

// The end of a start tag's attributes: the first ">" that is not inside a quoted value.
std::size_t EndOfAttributes(std::string_view html, std::size_t from) {
    // A quote opens a value only after "=", with white space allowed between them. In <a b="x>y">
    // the first ">" is therefore skipped, while the stray quote in <p don't> hides nothing.
    bool afterEquals = false;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '>') return i;
        if ((c == '"' || c == '\'') && afterEquals) {
            const std::size_t close = html.find(c, i + 1);
            // Without a closing quote the rest of the input belongs to the tag.
            if (close == std::string_view::npos) return html.size();
            i = close;
            afterEquals = false;
        } else if (c == '=') {
            afterEquals = true;
        } else if (!IsSpace(c)) {
            afterEquals = false;
        }
    }
    return html.size();
}

struct NamedEntity {
    std::wstring_view name;
    wchar_t character;
};
// Names are compared exactly, case included, so "&AMP;" is left as it stands.
constexpr std::array<NamedEntity, 24> kEntities = {{
    {L"amp", L'&'},        {L"lt", L'<'},          {L"gt", L'>'},         {L"quot", L'"'},
    {L"apos", L'\''},      {L"nbsp", L'\u00A0'},   {L"copy", L'\u00A9'},  {L"reg", L'\u00AE'},
    {L"trade", L'\u2122'}, {L"hellip", L'\u2026'}, {L"mdash", L'\u2014'}, {L"ndash", L'\u2013'},
    {L"lsquo", L'\u2018'}, {L"rsquo", L'\u2019'},  {L"ldquo", L'\u201C'}, {L"rdquo", L'\u201D'},
    {L"bull", L'\u2022'},  {L"middot", L'\u00B7'}, {L"euro", L'\u20AC'},  {L"laquo", L'\u00AB'},
    {L"raquo", L'\u00BB'}, {L"times", L'\u00D7'},  {L"shy", L'\u00AD'},   {L"deg", L'\u00B0'},
}};

// The character of a numeric reference's digits ("#65", "#x41"); U+FFFD when it names none.
wchar_t NumericReference(std::wstring_view reference) {
    const bool hex = reference.size() > 1 && (reference[1] == L'x' || reference[1] == L'X');
    const std::wstring_view digits = reference.substr(hex ? 2 : 1);
    // Eight digits at most keep the value within 32 bits: the largest, FFFFFFFF, just fits. For
    // "#x41" the digits are "41", giving 4, then 4 * 16 + 1 = 65, the letter A.
    if (digits.empty() || digits.size() > 8) return L'\uFFFD';
    std::uint32_t value = 0;
    for (const wchar_t c : digits) {
        std::uint32_t digit = 0;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<std::uint32_t>(c - L'0');
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = static_cast<std::uint32_t>(c - L'a' + 10);
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = static_cast<std::uint32_t>(c - L'A' + 10);
        } else {
            return L'\uFFFD';
        }
        value = value * (hex ? 16 : 10) + digit;
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return L'\uFFFD';
    return static_cast<wchar_t>(value);
}

// The text with character references replaced; a reference that is none stays as it stands.
std::wstring DecodeEntities(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a short window is searched, so that text full of "&" stays linear.
        const std::size_t found =
            text[i] == L'&' ? text.substr(i + 1, kMaxEntityLength).find(L';') : std::wstring_view::npos;
        const std::size_t semicolon = found == std::wstring_view::npos ? found : i + 1 + found;
        // "&;" is turned away here because the code below reads the first character of the
        // reference.
        if (semicolon == std::wstring_view::npos || semicolon == i + 1) {
            out += text[i];
            continue;
        }
        const std::wstring_view reference = text.substr(i + 1, semicolon - i - 1);
        if (reference[0] == L'#') {
            out += NumericReference(reference);
            i = semicolon;
            continue;
        }
        const auto named = std::find_if(kEntities.begin(), kEntities.end(),
                                        [&](const NamedEntity& entity) { return entity.name == reference; });
        if (named == kEntities.end()) {
            // Only the "&" is written and scanning goes on right after it, so a real reference
            // further on is still found: "&x&lt;" becomes "&x<".
            out += text[i];
            continue;
        }
        // The result is not scanned again, so "&amp;lt;" gives the text "&lt;" and not "<".
        out += named->character;
        i = semicolon;
    }
    return out;
}

bool IsBlockElement(std::string_view name) {
    static constexpr std::array<std::string_view, 28> kBlocks = {
        "p",      "div",     "tr",      "li",     "ul",     "ol",   "dl",         "dt",     "dd", "table",
        "h1",     "h2",      "h3",      "h4",     "h5",     "h6",   "blockquote", "pre",    "hr", "address",
        "center", "section", "article", "header", "footer", "form", "fieldset",   "caption"};
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// Builds the text: white space collapsed outside <pre>, line breaks at block boundaries.
class TextBuilder {
public:
    void Text(std::wstring_view text, bool preformatted) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            if (preformatted) {
                if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
                if (c == L'\r' || c == L'\n') {
                    LineBreak();
                } else {
                    Put(c);
                }
            } else if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f') {
                // White space is only noted here and written once a visible character follows. A
                // run thus becomes one space even across tags: "a " and " b" from two pieces give
                // "a b". A no-break space is not in this list and is kept.
                m_pendingSpace = true;
            } else {
                if (m_pendingSpace && !m_atLineStart) Put(L' ');
                Put(c);
            }
        }
    }
    // Adds a line end each time, so two <br> in a row leave an empty line. Spaces before the break
    // are removed.
    void LineBreak() {
        while (!m_out.empty() && m_out.back() == L' ') m_out.pop_back();
        m_out += L'\n';
        m_atLineStart = true;
        m_pendingSpace = false;
    }
    // Does nothing at the start of a line, so "</p><p>" and nested blocks make one break and not
    // several.
    void BlockBreak() {
        if (!m_atLineStart) LineBreak();
    }
    // Puts a tab between cells: a row with cells a and b becomes "a", tab, "b". The pending space
    // is dropped so that the line breaks and indentation between cell tags don't show.
    void Cell() {
        if (!m_atLineStart) Put(L'\t');
        m_pendingSpace = false;
    }
    std::wstring Take() { return platform::Trim(m_out); }

private:
    void Put(wchar_t c) {
        m_out += c;
        m_atLineStart = false;
        m_pendingSpace = false;
    }

    std::wstring m_out;
    // True from the start, so that opening blocks and white space add nothing before the first
    // text.
    bool m_atLineStart = true;
    bool m_pendingSpace = false;
};

}  // namespace

HtmlPiece HtmlScanner::Next() {
    // Tag sets this name when it meets an element such as script, and the very next call must take
    // its content unparsed. The piece is empty for "<style></style>", so an empty piece doesn't
    // mean the end.
    if (!m_rawTextElement.empty()) return RawText(m_position);
    HtmlPiece piece;
    piece.begin = m_position;
    if (m_position >= m_html.size()) {
        piece.end = m_position;
        return piece;
    }
    if (m_html[m_position] == '<') {
        HtmlPiece tag = Tag(m_position);
        // Tag reports Text, without moving m_position, for a "<" that starts no tag. The search
        // below begins one character further on, so the scan still advances: "1 < 2" gives "1 "
        // and "< 2".
        if (tag.kind != HtmlPiece::Kind::Text) return tag;
    }
    // Text runs to the next "<" (a "<" that starts no tag is text of its own).
    std::size_t end = m_html.find('<', m_position + 1);
    if (end == std::string_view::npos) end = m_html.size();
    piece.kind = HtmlPiece::Kind::Text;
    piece.end = m_position = end;
    return piece;
}

HtmlPiece HtmlScanner::Tag(std::size_t begin) {
    HtmlPiece piece;
    piece.begin = begin;
    const std::size_t size = m_html.size();
    // Comments must be tested before other "<!" markup, which ends at the first ">" and would cut
    // a comment that contains one.
    if (StartsWithNoCase(m_html, begin, "<!--")) {
        piece.kind = HtmlPiece::Kind::Other;
        piece.end = m_position = SkipTo(begin + 4, "-->");
        return piece;
    }
    const char next = begin + 1 < size ? m_html[begin + 1] : '\0';
    if (next == '!' || next == '?') {
        piece.kind = HtmlPiece::Kind::Other;
        piece.end = m_position = SkipTo(begin + 2, ">");
        return piece;
    }
    const bool endTag = next == '/';
    std::size_t nameBegin = begin + (endTag ? 2 : 1);
    // A letter must follow "<" or "</"; otherwise the "<" is ordinary text, as in "a < b".
    if (nameBegin >= size || !IsAsciiLetter(m_html[nameBegin])) {
        piece.kind = HtmlPiece::Kind::Text;
        return piece;
    }
    std::size_t nameEnd = nameBegin;
    while (nameEnd < size && IsNameChar(m_html[nameEnd])) piece.name += LowerAscii(m_html[nameEnd++]);
    if (endTag) {
        piece.kind = HtmlPiece::Kind::EndTag;
        piece.end = m_position = SkipTo(nameEnd, ">");
        return piece;
    }
    const std::size_t close = EndOfAttributes(m_html, nameEnd);
    piece.kind = HtmlPiece::Kind::StartTag;
    piece.attributes = m_html.substr(nameEnd, close - nameEnd);
    // EndOfAttributes returns the input's size when there is no ">", and one past that would be
    // out of range.
    piece.end = m_position = std::min(close + 1, size);
    // The attributes stop before ">", so a last "/" marks a self-closed tag such as <script/>,
    // which has no content to skip.
    if (IsRawTextElement(piece.name) && (piece.attributes.empty() || piece.attributes.back() != '/'))
        m_rawTextElement = piece.name;
    return piece;
}

HtmlPiece HtmlScanner::RawText(std::size_t begin) {
    const std::string closing = "</" + m_rawTextElement;
    // Cleared after the closing text is built, so that the next call reads the end tag as an
    // ordinary tag.
    m_rawTextElement.clear();
    std::size_t end = begin;
    for (end = m_html.find('<', begin); end != std::string_view::npos; end = m_html.find('<', end + 1)) {
        // Any other "<" belongs to the content, as in the script text "if (a<b)", and is stepped
        // over.
        if (StartsWithNoCase(m_html, end, closing)) break;
    }
    HtmlPiece piece;
    piece.kind = HtmlPiece::Kind::Other;
    piece.begin = begin;
    // The position stops on the "<" of the end tag, leaving that tag for the next piece.
    piece.end = m_position = end == std::string_view::npos ? m_html.size() : end;
    return piece;
}

std::size_t HtmlScanner::SkipTo(std::size_t from, std::string_view marker) const {
    const std::size_t found = from <= m_html.size() ? m_html.find(marker, from) : std::string_view::npos;
    return found == std::string_view::npos ? m_html.size() : found + marker.size();
}

std::wstring HtmlText(std::string_view html) {
    HtmlScanner scanner(html);
    TextBuilder text;
    bool inHead = false;
    int preformatted = 0;
    for (HtmlPiece piece = scanner.Next(); piece.kind != HtmlPiece::Kind::End; piece = scanner.Next()) {
        const bool start = piece.kind == HtmlPiece::Kind::StartTag;
        if (piece.kind == HtmlPiece::Kind::Text) {
            if (inHead) continue;
            const std::wstring wide =
                platform::WideFromUtf8(html.substr(piece.begin, piece.end - piece.begin));
            // References are decoded only after the tags have been split off, so "&lt;b&gt;" shows
            // as the text "<b>" and is never taken for markup.
            text.Text(DecodeEntities(wide), preformatted > 0);
        } else if (start || piece.kind == HtmlPiece::Kind::EndTag) {
            if (piece.name == "head") inHead = start;
            // Either body tag ends the head too, so a missing </head> doesn't hide the whole text.
            if (piece.name == "body") inHead = false;
            // Counts nested <pre> elements. The floor of zero stops a stray </pre> from cancelling
            // the next <pre>, since -1 + 1 would leave 0.
            if (piece.name == "pre") preformatted = std::max(0, preformatted + (start ? 1 : -1));
            if (piece.name == "br" && start) {
                text.LineBreak();
            } else if ((piece.name == "td" || piece.name == "th") && start) {
                // Only start tags count for cells; the row's own tags bring the line break.
                text.Cell();
            } else if (IsBlockElement(piece.name)) {
                text.BlockBreak();
            }
        }
    }
    return text.Take();
}

}  // namespace html
