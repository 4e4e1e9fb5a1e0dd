#include "app/model/PreviewReferences.h"

#include <algorithm>

namespace {

// The longest reference looked for; a longer "reference" is left as it stands.
constexpr std::size_t kMaxReference = 2048;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
    return lower;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Characters that end a reference that is not in quotes (and a content id anywhere).
bool EndsBareReference(char c) {
    return IsSpace(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == '<' || c == '>';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of a bare reference that starts at begin (at most kMaxReference characters).
std::size_t BareEnd(std::string_view html, std::size_t begin) {
    const std::size_t limit = std::min(html.size(), begin + kMaxReference);
    std::size_t end = begin;
    while (end < limit && !EndsBareReference(html[end])) ++end;
    return end;
}

bool StartsWithCid(std::string_view html, std::size_t at) {
    return html.size() - at >= 4 && LowerAscii(html[at]) == 'c' && LowerAscii(html[at + 1]) == 'i' &&
           LowerAscii(html[at + 2]) == 'd' && html[at + 3] == ':';
}

// A URL that the character at `at` opens: the text in quotes, or after "(" or "=" the bare text
// up to its end. False when none is there (an unclosed quote, a quote after "(" or "=", whose
// own scan takes the URL).
bool UrlOpenedAt(std::string_view html, std::size_t at, std::size_t& begin, std::size_t& end) {
    const char open = html[at];
    begin = at + 1;
    if (open == '"' || open == '\'') {
        const std::size_t limit = std::min(html.size(), begin + kMaxReference);
        const std::size_t close = html.substr(0, limit).find(open, begin);
        if (close == std::string_view::npos) return false;
        end = close;
        return true;
    }
    if (open != '(' && open != '=') return false;
    if (open == '(') {
        while (begin < html.size() && IsSpace(html[begin])) ++begin;
    }
    if (begin >= html.size() || EndsBareReference(html[begin])) return false;
    end = BareEnd(html, begin);
    return true;
}

}  // namespace

void CPreviewPartNames::Add(std::string_view contentId, std::string_view location, const std::string& name) {
    if (!contentId.empty()) m_byContentId.emplace(LowerAscii(contentId), name);
    if (!location.empty()) m_byLocation.emplace(std::string(location), name);
}

const std::string* CPreviewPartNames::ForContentId(std::string_view id) const {
    auto found = m_byContentId.find(LowerAscii(id));
    if (found != m_byContentId.end()) return &found->second;
    std::string decoded;
    if (!PercentDecoded(id, decoded)) return nullptr;
    found = m_byContentId.find(LowerAscii(decoded));
    return found != m_byContentId.end() ? &found->second : nullptr;
}

const std::string* CPreviewPartNames::ForLocation(std::string_view url) const {
    auto found = m_byLocation.find(std::string(url));
    if (found != m_byLocation.end()) return &found->second;
    if (url.find("&amp;") == std::string_view::npos) return nullptr;
    std::string plain;
    for (std::size_t i = 0; i < url.size(); ++i) {
        plain += url[i];
        if (url.substr(i, 5) == "&amp;") i += 4;
    }
    found = m_byLocation.find(plain);
    return found != m_byLocation.end() ? &found->second : nullptr;
}

// One pass: a "cid:" reference is looked up and, found or not, copied or replaced whole; a
// quoted URL that is no part's location is left for the scan to go on inside it (a style
// attribute holds "url(...)"); a bare one is copied whole. So every character is looked at a
// bounded number of times.
std::string RewritePartReferences(std::string_view html, const CPreviewPartNames& names) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        if (StartsWithCid(html, i)) {
            const std::size_t end = BareEnd(html, i + 4);
            const std::string* name = names.ForContentId(html.substr(i + 4, end - i - 4));
            out += name != nullptr ? std::string_view(*name) : html.substr(i, end - i);
            i = end;
            continue;
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        if (UrlOpenedAt(html, i, begin, end)) {
            const std::string* name = names.ForLocation(html.substr(begin, end - begin));
            const bool quoted = html[i] == '"' || html[i] == '\'';
            if (name != nullptr || !quoted) {
                out += html.substr(i, begin - i);
                // A bare text that starts with "cid:" is the content id scan's.
                if (name == nullptr && StartsWithCid(html, begin)) {
                    i = begin;
                    continue;
                }
                out += name != nullptr ? std::string_view(*name) : html.substr(begin, end - begin);
                i = end;
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

std::string PercentEncoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

bool PercentDecoded(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}
