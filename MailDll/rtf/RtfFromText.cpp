#include "MailDll/rtf/RtfFromText.h"

#include <algorithm>
#include <array>

#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfTokenizer.h"
#include "platform/Text.h"

namespace rtf {

namespace {

// Where the label column ends and the values start, in twips (1.75 inches).
constexpr int kValueIndent = 2520;

// The characters Windows-1252 holds in 0x80-0x9F, by byte.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character; 0 when it has none.
std::uint8_t Windows1252Byte(char32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        // A 0 in the table marks a byte without a character, so it must not match. U+2019 sits at
        // index 18 and gives 0x80 + 18 = 0x92.
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return 0;
}

void AppendHex(std::string& out, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\'";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// One UTF-16 unit as \uN (N is signed 16-bit) with its fallback.
void AppendUnit(std::string& out, std::uint16_t unit, std::uint8_t fallback) {
    out += "\\u" + std::to_string(static_cast<std::int16_t>(unit));
    if (fallback != 0) {
        AppendHex(out, fallback);
    } else {
        out += '?';
    }
}

void AppendCharacter(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c <= 0xFFFF) return AppendUnit(out, static_cast<std::uint16_t>(c), Windows1252Byte(c));
    const char32_t offset = c - 0x10000;
    AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (offset >> 10)), 0);
    AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)), 0);
}

// The prefix must be given in lower case, as only the text is folded, and only its ASCII letters.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    // The first test keeps the subtraction from wrapping below zero, and subtracting rather than
    // adding keeps the sum from overflowing.
    if (at > text.size() || prefix.size() > text.size() - at) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[at + i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

// Whether the bytes hold a <body> start tag.
bool HoldsBodyTag(std::string_view bytes) {
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        if (!StartsWithNoCase(bytes, at, "<body")) continue;
        const std::size_t after = at + 5;
        // A later "<" would have even fewer bytes after it, so the search can end here.
        if (after >= bytes.size()) return false;
        // The character after the name must end it, so that a longer name such as <bodyx> does not
        // count.
        const char next = bytes[after];
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n')
            return true;
    }
    return false;
}

std::string_view Bytes(std::span<const std::uint8_t> rtf, std::size_t begin, std::size_t end) {
    return std::string_view(reinterpret_cast<const char*>(rtf.data()) + begin, end - begin);
}

// The offset just past the first {\*\htmltag} group that holds the encapsulated <body> tag.
std::optional<std::size_t> AfterBodyTag(std::span<const std::uint8_t> rtf) {
    RtfTokenizer tokens(rtf);
    std::size_t depth = 0;
    std::size_t tagDepth = 0;  // depth of the open \htmltag group; 0 when none is open
    std::size_t tagBegin = 0;
    RtfToken previous[2];  // the two tokens before the current one
    for (RtfToken token = tokens.Next(); token.kind != RtfToken::Kind::End; token = tokens.Next()) {
        // The depth is raised before the \htmltag test and lowered only after the closing test, so
        // a group's opening and closing brace see the same number. In {\rtf1{\*\htmltag <body>}}
        // the tag opens at depth 2 and its brace closes at depth 2.
        if (token.kind == RtfToken::Kind::GroupStart) ++depth;
        if (token.kind == RtfToken::Kind::GroupEnd && depth > 0) {
            if (tagDepth == depth) {
                if (HoldsBodyTag(Bytes(rtf, tagBegin, token.end))) return token.end;
                tagDepth = 0;
            }
            --depth;
        }
        // Matches the three tokens "{", \* and \htmltag in a row; tagBegin then points at the
        // brace. While a tag group is open, another one inside it is not looked at.
        if (tagDepth == 0 && token.Is("htmltag") && previous[1].kind == RtfToken::Kind::ControlSymbol &&
            previous[1].byte == '*' && previous[0].kind == RtfToken::Kind::GroupStart) {
            tagDepth = depth;
            tagBegin = previous[0].begin;
        }
        previous[0] = previous[1];
        previous[1] = token;
    }
    return std::nullopt;
}

// Header destinations that come before a document's content without a \* in front.
bool IsHeaderDestination(const RtfToken& token) {
    static constexpr std::array<std::string_view, 9> kHeaderDestinations = {
        "fonttbl",           "filetbl", "colortbl", "stylesheet", "listtable",
        "listoverridetable", "revtbl",  "rsidtbl",  "info"};
    // Any group that opens with \* counts, whatever destination word comes after it.
    if (token.kind == RtfToken::Kind::ControlSymbol) return token.byte == '*';
    return token.kind == RtfToken::Kind::ControlWord &&
           std::find(kHeaderDestinations.begin(), kHeaderDestinations.end(), token.word) !=
               kHeaderDestinations.end();
}

// Control words that show something (a character, a break) rather than set formatting.
bool ShowsSomething(const RtfToken& token) {
    static constexpr std::array<std::string_view, 22> kShowing = {
        "par",     "line",    "tab",       "u",         "cell",   "row",    "page",   "sect",
        "lquote",  "rquote",  "ldblquote", "rdblquote", "bullet", "endash", "emdash", "enspace",
        "emspace", "qmspace", "zwj",       "zwnj",      "bin",    "chdate"};
    return std::find(kShowing.begin(), kShowing.end(), token.word) != kShowing.end();
}

// Skips the rest of a group whose start the tokenizer has just passed.
void SkipGroup(RtfTokenizer& tokens) {
    // Starts at 1 for the brace already read. Counting tokens rather than bytes keeps escaped
    // braces and braces inside \bin data out of the depth.
    std::size_t depth = 1;
    for (RtfToken token = tokens.Next(); token.kind != RtfToken::Kind::End; token = tokens.Next()) {
        if (token.kind == RtfToken::Kind::GroupStart) ++depth;
        if (token.kind == RtfToken::Kind::GroupEnd && --depth == 0) return;
    }
}

// The offset of the first top-level token of the document that shows something. None when the
// bytes do not start an RTF document.
std::optional<std::size_t> BeforeContent(std::span<const std::uint8_t> rtf) {
    RtfTokenizer tokens(rtf);
    // The operands run left to right, so the second Next reads the token after the brace. The
    // digits of \rtf1 are its parameter, so the word compares equal to "rtf".
    if (tokens.Next().kind != RtfToken::Kind::GroupStart || !tokens.Next().Is("rtf")) return std::nullopt;
    for (;;) {
        const RtfToken token = tokens.Next();
        switch (token.kind) {
            case RtfToken::Kind::End:
            case RtfToken::Kind::GroupEnd:
                // With nothing visible, the offset is that of the document's closing brace, or the
                // end of the input when the brace is absent, so inserted text still lands inside
                // the group.
                return token.begin;
            case RtfToken::Kind::GroupStart: {
                // Peeks with a copy, so that the real tokenizer stays just past the brace, where
                // SkipGroup has to start. For any other group the offset of its brace is returned,
                // which keeps the insertion outside that group.
                RtfTokenizer lookahead = tokens;
                if (!IsHeaderDestination(lookahead.Next())) return token.begin;
                SkipGroup(tokens);
                break;
            }
            case RtfToken::Kind::ControlWord:
                if (ShowsSomething(token)) return token.begin;
                break;
            case RtfToken::Kind::ControlSymbol:
                if (token.byte != '*') return token.begin;
                break;
            default:
                return token.begin;
        }
    }
}

}  // namespace

// Walks the text once and picks a form for each character: "a{b" followed by CRLF and "c" becomes
// a\{b, then lineBreak, then c. A lineBreak that ends in a control word needs a trailing space or
// line end, or the next letters would join the word.
std::string EscapeRtfText(std::wstring_view text, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        if (c == '\r' || c == '\n') {
            // CRLF counts as one line end, while LF followed by CR counts as two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            out += lineBreak;
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            // Codes below 0x20 other than tab and line ends, and 0x7F, match no branch and are
            // dropped.
            AppendCharacter(out, c);
        }
    }
    return out;
}

std::string RtfDocumentFromText(std::wstring_view text) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
        "\\uc1\\pard\\plain\\f0\\fs20 ";
    out += EscapeRtfText(text);
    out += "\r\n}";
    return out;
}

// The result must begin with "{", because PutHeaderInFront replaces that first character to add
// \htmlrtf.
std::string HeaderParagraphs(std::span<const HeaderLine> lines) {
    const std::string indent = std::to_string(kValueIndent);
    // A left indent of 2520 with a first-line indent of -2520 puts labels at the margin, and the
    // tab stop at 2520 lines values up with their wrapped lines.
    std::string out = "{\\pard\\plain\\uc1\\fs20\\li" + indent + "\\fi-" + indent + "\\tx" + indent + "\r\n";
    for (const HeaderLine& line : lines) {
        // A line end in a label becomes a space, but in a value it becomes \line, which stays in
        // the paragraph and so keeps the indent.
        out += "{\\b " + EscapeRtfText(line.label, " ") + ":}\\tab " + EscapeRtfText(line.value, "\\line ") +
               "\\par\r\n";
    }
    out += "\\pard\\plain\\fs20\\par}\r\n";
    return out;
}

std::optional<std::string> PutHeaderInFront(std::span<const std::uint8_t> rtf,
                                            std::span<const HeaderLine> lines, std::string_view headerHtml) {
    const std::optional<std::size_t> start = BeforeContent(rtf);
    // Tested before the empty case, so bytes that are not RTF give none even without header lines.
    if (!start) return std::nullopt;
    if (lines.empty()) return std::string(reinterpret_cast<const char*>(rtf.data()), rtf.size());
    const bool fromHtml = EncapsulationOf(rtf) == Encapsulation::Html;
    std::optional<std::size_t> at = fromHtml ? AfterBodyTag(rtf) : std::nullopt;
    std::string header = HeaderParagraphs(lines);
    if (fromHtml) {
        // The word goes inside the header's own group, so its effect ends with that group's
        // closing brace.
        header = "{\\htmlrtf" + header.substr(1);
        if (at) {
            header += "{\\*\\htmltag0\\uc1 " + EscapeRtfText(platform::WideFromUtf8(headerHtml), "\\par ") +
                      "}\r\n";
        }
    }
    // Without a body tag the header goes before the first content. For a document made from HTML
    // it then sits in the \htmlrtf group alone, with no HTML copy.
    const std::size_t offset = at.value_or(*start);
    std::string out(reinterpret_cast<const char*>(rtf.data()), offset);
    out += header;
    out.append(reinterpret_cast<const char*>(rtf.data()) + offset, rtf.size() - offset);
    return out;
}

}  // namespace rtf
