#include "MailDll/rtf/RtfDeencapsulation.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "MailDll/rtf/RtfCodePages.h"
#include "MailDll/rtf/RtfTokenizer.h"
#include "platform/Text.h"

namespace rtf {

namespace {

// Groups nested deeper than this are read as if they were not there.
constexpr std::size_t kMaxDepth = 256;
// The header keyword that names the source format comes within this many tokens.
constexpr int kHeaderTokens = 10;
// A \ucN larger than this is taken as this: no writer puts more bytes behind a character.
constexpr int kMaxUnicodeSkip = 8;
// Fonts a font table defines at most; a hostile table with more adds nothing.
constexpr std::size_t kMaxFonts = 4096;

// Destinations whose text is no part of what the document shows, besides every {\* ...} group.
constexpr std::string_view kHiddenDestinations[] = {
    // tables and information of the header
    "fonttbl", "filetbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl",
    "info", "generator", "themedata", "colorschememapping", "datastore", "latentstyles", "pgdsctbl",
    "xmlnstbl", "template", "userprops",
    // pictures and objects
    "pict", "nonshppict", "object", "objdata",
    // page headers and footers, notes, index and contents entries, field instructions
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
    "annotation", "xe", "tc", "txe", "fldinst", "pntxta", "pntxtb"};

bool IsHiddenDestination(std::string_view word) {
    return std::find(std::begin(kHiddenDestinations), std::end(kHiddenDestinations), word) !=
           std::end(kHiddenDestinations);
}

// Control words that stand for one character.
struct NamedCharacter {
    std::string_view word;
    wchar_t character;
};
constexpr std::array<NamedCharacter, 12> kNamedCharacters = {{{"lquote", L'\u2018'},
                                                              {"rquote", L'\u2019'},
                                                              {"ldblquote", L'\u201C'},
                                                              {"rdblquote", L'\u201D'},
                                                              {"bullet", L'\u2022'},
                                                              {"endash", L'\u2013'},
                                                              {"emdash", L'\u2014'},
                                                              {"enspace", L'\u2002'},
                                                              {"emspace", L'\u2003'},
                                                              {"qmspace", L'\u2005'},
                                                              {"zwj", L'\u200D'},
                                                              {"zwnj", L'\u200C'}}};

enum class Output { Html, Text };

struct GroupState {
    enum class Destination : std::uint8_t { Body, HtmlTag, FontTable, Hidden };
    Destination destination = Destination::Body;
    bool htmlRtf = false;    // inside an \htmlrtf region: RTF that was not in the HTML
    bool atStart = true;     // no token of the group read yet: a destination word may come
    bool starred = false;    // the group began with \*
    int unicodeSkip = 1;     // \ucN: fallback characters after each \uN
    std::int32_t font = -1;  // \fN in effect; -1 for the document's default font
};

// The code pages the font table gives its fonts, by font number.
class FontCodePages {
public:
    void Take(const RtfToken& token) {
        if (token.kind != RtfToken::Kind::ControlWord || !token.hasParameter) return;
        if (token.word == "f") {
            m_font = token.parameter;
        } else if (token.word == "fcharset" || token.word == "cpg") {
            if (m_fonts.size() >= kMaxFonts && m_fonts.find(m_font) == m_fonts.end()) return;
            Entry& entry = m_fonts[m_font];
            (token.word == "cpg" ? entry.codePage : entry.charsetCodePage) =
                token.word == "cpg" ? token.parameter : CharsetCodePage(token.parameter);
        }
    }
    // The font's code page; 0 when the table gives it none.
    int Of(std::int32_t font) const {
        const auto found = m_fonts.find(font);
        if (found == m_fonts.end()) return 0;
        return found->second.codePage != 0 ? found->second.codePage : found->second.charsetCodePage;
    }

private:
    struct Entry {
        int charsetCodePage = 0;  // from \fcharsetN
        int codePage = 0;         // from \cpgN, which wins
    };
    std::map<std::int32_t, Entry> m_fonts;
    std::int32_t m_font = 0;  // the font whose entry the table is at
};

// Reads the document's tokens once, following groups on a bounded stack, and sends what the
// chosen output keeps to a text sink.
class RtfReader {
public:
    RtfReader(std::span<const std::uint8_t> rtf, Output output) : m_tokens(rtf), m_output(output) {
        m_stack.emplace_back();
        m_stack.back().atStart = false;
    }

    std::wstring Read() {
        for (RtfToken token = m_tokens.Next(); token.kind != RtfToken::Kind::End && !m_finished;
             token = m_tokens.Next()) {
            Take(token);
        }
        return m_sink.Take();
    }

private:
    void Take(const RtfToken& token) {
        if (token.kind == RtfToken::Kind::GroupStart) return OpenGroup();
        if (token.kind == RtfToken::Kind::GroupEnd) return CloseGroup();
        if (m_tooDeep > 0) return;
        GroupState& group = m_stack.back();
        if (group.atStart && !DecideDestination(group, token)) return;
        if (group.destination == GroupState::Destination::FontTable) return m_fonts.Take(token);
        if (group.destination == GroupState::Destination::Hidden) return;
        if (m_fallbackLeft > 0) {  // the fallback of the last \uN: one token is one character
            if (token.kind == RtfToken::Kind::Text) return SkipFallbackText(group, token);
            --m_fallbackLeft;
            return;
        }
        Content(group, token);
    }

    void OpenGroup() {
        m_fallbackLeft = 0;
        if (m_tooDeep > 0 || m_stack.size() >= kMaxDepth) {
            ++m_tooDeep;
            return;
        }
        GroupState inner = m_stack.back();
        inner.atStart = true;
        inner.starred = false;
        m_stack.push_back(inner);
    }

    void CloseGroup() {
        m_fallbackLeft = 0;
        if (m_tooDeep > 0) {
            --m_tooDeep;
        } else if (m_stack.size() > 1) {
            m_stack.pop_back();
            m_finished = m_stack.size() == 1;  // what follows the document's closing brace is not read
        }
    }

    // The first tokens of a group say what it is. False when the token is used up here (\*).
    bool DecideDestination(GroupState& group, const RtfToken& token) {
        if (token.kind == RtfToken::Kind::ControlSymbol && token.byte == '*' && !group.starred) {
            group.starred = true;
            return false;
        }
        group.atStart = false;
        if (group.destination == GroupState::Destination::FontTable) return true;  // a font's own group
        if (group.starred) {
            const bool htmlTag = token.Is("htmltag") && m_output == Output::Html;
            group.destination = htmlTag ? GroupState::Destination::HtmlTag : GroupState::Destination::Hidden;
        } else if (token.Is("fonttbl")) {
            group.destination = GroupState::Destination::FontTable;
        } else if (token.kind == RtfToken::Kind::ControlWord && IsHiddenDestination(token.word)) {
            group.destination = GroupState::Destination::Hidden;
        }
        return true;
    }

    void SkipFallbackText(GroupState& group, const RtfToken& token) {
        const std::size_t skipped =
            std::min<std::size_t>(static_cast<std::size_t>(m_fallbackLeft), token.data.size());
        m_fallbackLeft -= static_cast<int>(skipped);
        RtfToken rest = token;
        rest.data = token.data.subspan(skipped);
        Content(group, rest);
    }

    // Whether text at this point belongs to the output.
    bool Shown(const GroupState& group) const {
        if (group.destination == GroupState::Destination::HtmlTag) return true;
        return m_output == Output::Text || !group.htmlRtf;
    }

    // The code page of text bytes: the document's inside \htmltag groups, else the current font's.
    int CodePageOf(const GroupState& group) const {
        if (group.destination == GroupState::Destination::HtmlTag) return m_codePage;
        const int fontCodePage = m_fonts.Of(group.font >= 0 ? group.font : m_defaultFont);
        return fontCodePage != 0 ? fontCodePage : m_codePage;
    }

    void Content(GroupState& group, const RtfToken& token) {
        switch (token.kind) {
            case RtfToken::Kind::Text:
                if (Shown(group)) {
                    for (const std::uint8_t byte : token.data) m_sink.Byte(byte, CodePageOf(group));
                }
                return;
            case RtfToken::Kind::HexByte:
                if (Shown(group)) m_sink.Byte(token.byte, CodePageOf(group));
                return;
            case RtfToken::Kind::ControlSymbol:
                if (Shown(group)) Symbol(group, token.byte);
                return;
            case RtfToken::Kind::ControlWord:
                return Word(group, token);
            default:
                return;  // \bin data is no text
        }
    }

    void Symbol(const GroupState& group, std::uint8_t symbol) {
        switch (symbol) {
            case '\\':
            case '{':
            case '}':
                return m_sink.Byte(symbol, CodePageOf(group));
            case '~':
                return m_sink.Text(L"\u00A0");
            case '_':
                return m_sink.Text(L"\u2011");
            case '\r':
            case '\n':  // a backslash before a line end is a paragraph mark
                return m_sink.Text(L"\r\n");
            default:
                return;  // \- (optional hyphen), \| , \: and the rest show nothing
        }
    }

    void Word(GroupState& group, const RtfToken& token) {
        const std::string_view word = token.word;
        if (word == "uc") {
            group.unicodeSkip = token.hasParameter ? std::clamp(token.parameter, 0, kMaxUnicodeSkip) : 1;
        } else if (word == "htmlrtf") {
            group.htmlRtf = !token.hasParameter || token.parameter != 0;
        } else if (word == "f" && token.hasParameter) {
            group.font = token.parameter;
        } else if (word == "plain") {
            group.font = -1;
        } else if (word == "u") {
            if (Shown(group) && token.hasParameter) m_sink.Unit(static_cast<std::uint16_t>(token.parameter));
            m_fallbackLeft = group.unicodeSkip;
        } else if (!DocumentWord(token) && Shown(group)) {
            WordText(word);
        }
    }

    // Words of the document's header: its code page and default font. False for other words.
    bool DocumentWord(const RtfToken& token) {
        if (token.Is("ansicpg") && token.hasParameter) {
            m_codePage = token.parameter;
        } else if (token.Is("mac") || token.Is("pc") || token.Is("pca")) {
            m_codePage = token.Is("mac") ? 10000 : token.Is("pc") ? 437 : 850;
        } else if (token.Is("deff") && token.hasParameter) {
            m_defaultFont = token.parameter;
        } else {
            return false;
        }
        return true;
    }

    void WordText(std::string_view word) {
        if (word == "par" || word == "line") return m_sink.Text(L"\r\n");
        if (word == "tab") return m_sink.Text(L"\t");
        for (const NamedCharacter& named : kNamedCharacters) {
            if (named.word == word) return m_sink.Text(std::wstring_view(&named.character, 1));
        }
        if (m_output != Output::Text) return;
        if (word == "cell") return m_sink.Text(L"\t");
        if (word == "row" || word == "page" || word == "sect") return m_sink.Text(L"\r\n");
    }

    RtfTokenizer m_tokens;
    Output m_output;
    RtfTextSink m_sink;
    FontCodePages m_fonts;
    int m_codePage = kDefaultCodePage;  // \ansicpgN
    std::int32_t m_defaultFont = 0;     // \deffN
    std::vector<GroupState> m_stack;    // the enclosing groups; the first stands for the outside
    std::size_t m_tooDeep = 0;          // groups open beyond the depth cap
    int m_fallbackLeft = 0;             // characters still to skip after a \uN
    bool m_finished = false;            // the document's outermost group has closed
};

}  // namespace

Encapsulation EncapsulationOf(std::span<const std::uint8_t> rtf) {
    RtfTokenizer tokens(rtf);
    if (tokens.Next().kind != RtfToken::Kind::GroupStart || !tokens.Next().Is("rtf"))
        return Encapsulation::None;
    for (int i = 2; i < kHeaderTokens; ++i) {
        const RtfToken token = tokens.Next();
        if (token.Is("fromhtml") && (!token.hasParameter || token.parameter == 1)) return Encapsulation::Html;
        if (token.Is("fromtext")) return Encapsulation::Text;
        if (token.kind == RtfToken::Kind::End) break;
    }
    return Encapsulation::None;
}

std::optional<std::string> EncapsulatedHtml(std::span<const std::uint8_t> rtf) {
    if (EncapsulationOf(rtf) != Encapsulation::Html) return std::nullopt;
    return platform::Utf8FromWide(RtfReader(rtf, Output::Html).Read());
}

std::wstring RtfPlainText(std::span<const std::uint8_t> rtf) { return RtfReader(rtf, Output::Text).Read(); }

}  // namespace rtf
