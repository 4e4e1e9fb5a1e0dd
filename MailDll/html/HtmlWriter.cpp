#include "MailDll/html/HtmlWriter.h"

#include <algorithm>

#include "MailDll/html/HtmlMarkup.h"
#include "MailDll/message/MessageFacts.h"
#include "MailDll/message/NewFile.h"
#include "MailDll/rtf/RtfDeencapsulation.h"
#include "MailDll/rtf/RtfWriter.h"
#include "platform/Text.h"

namespace html {

namespace {

constexpr const char* kHeaderTableStyle =
    "border-collapse:collapse;font-family:Arial,Helvetica,sans-serif;font-size:10pt;margin:0 0 8px 0";
constexpr const char* kLabelStyle =
    "text-align:left;vertical-align:top;padding:1px 12px 1px 0;white-space:nowrap;font-weight:bold";
constexpr const char* kValueStyle = "vertical-align:top;padding:1px 0";

bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
    const auto found = std::search(
        text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
    return found != text.end();
}

// The iconv name of a body's character set as the message names it ("utf-8", "windows-1251",
// "iso-8859-2", "us-ascii"); Windows-1252 for one that is not known.
std::string IconvCharset(const std::string& charset) {
    const std::wstring lower = platform::ToLower(platform::WideFromUtf8(charset));
    auto number = [&](std::wstring_view prefix) {
        if (lower.size() <= prefix.size() || lower.size() > prefix.size() + 5 ||
            lower.compare(0, prefix.size(), prefix) != 0)
            return -1;
        const std::wstring digits = lower.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
            return -1;
        return std::stoi(digits);
    };
    std::string name;
    if (lower == L"utf-8" || lower == L"utf8") name = platform::CodePageName(65001);
    if (lower == L"us-ascii") name = platform::CodePageName(20127);
    if (const int windows = number(L"windows-"); windows > 0) name = platform::CodePageName(windows);
    if (const int iso = number(L"iso-8859-"); iso > 0 && iso <= 16)
        name = platform::CodePageName(28590 + iso);
    return name.empty() ? platform::CodePageName(1252) : name;
}

// Text as HTML: escaped, line breaks as <br>.
std::string TextAsHtml(std::wstring_view text) {
    std::string out;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != L'\n' && text[i] != L'\r') continue;
        if (lineStart > 0) out += "<br>";
        out += EscapeHtml(text.substr(lineStart, i - lineStart));
        if (i + 1 < text.size() && text[i] == L'\r' && text[i + 1] == L'\n') ++i;
        lineStart = i + 1;
    }
    return out;
}

std::string HeadContent(const mail::MailMessage& message) {
    return "<meta charset=\"utf-8\">\n<title>" + EscapeHtml(message.properties.GetText(mail::pid::kSubject)) +
           "</title>\n";
}

// A change to the body's HTML: at an offset, bytes removed and text put in.
struct Edit {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string text;
};

// The places in a document where the head and the header block go, and its charset declarations.
struct Landmarks {
    std::optional<std::size_t> afterHtmlTag, afterHeadTag, afterHeadEnd, afterBodyTag, afterDoctype;
    std::vector<std::pair<std::size_t, std::size_t>> charsetMetas;  // begin, end
};

Landmarks FindLandmarks(std::string_view document) {
    Landmarks marks;
    HtmlScanner scanner(document);
    bool first = true;
    for (HtmlPiece piece = scanner.Next(); piece.kind != HtmlPiece::Kind::End; piece = scanner.Next()) {
        const std::string_view bytes = document.substr(piece.begin, piece.end - piece.begin);
        if (first && piece.kind == HtmlPiece::Kind::Other && ContainsNoCase(bytes.substr(0, 9), "<!doctype"))
            marks.afterDoctype = piece.end;
        const bool blank =
            piece.kind == HtmlPiece::Kind::Text && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                return c == ' ' || c == '\t' || c == '\r' || c == '\n';
            });
        if (!blank) first = false;
        if (piece.kind == HtmlPiece::Kind::StartTag) {
            if (piece.name == "html" && !marks.afterHtmlTag) marks.afterHtmlTag = piece.end;
            if (piece.name == "head" && !marks.afterHeadTag) marks.afterHeadTag = piece.end;
            if (piece.name == "body" && !marks.afterBodyTag) marks.afterBodyTag = piece.end;
            if (piece.name == "meta" && ContainsNoCase(piece.attributes, "charset"))
                marks.charsetMetas.emplace_back(piece.begin, piece.end);
        }
        if (piece.kind == HtmlPiece::Kind::EndTag && piece.name == "head" && !marks.afterHeadEnd)
            marks.afterHeadEnd = piece.end;
    }
    return marks;
}

// The body's HTML with our head content (UTF-8 charset, title) and the header block put in and
// its own charset declarations taken out.
std::string SpliceDocument(std::string_view document, const std::string& head,
                           const std::string& headerBlock) {
    const Landmarks marks = FindLandmarks(document);
    std::vector<Edit> edits;
    std::size_t headAt = 0;
    if (marks.afterHeadTag) {
        headAt = *marks.afterHeadTag;
        edits.push_back({headAt, 0, "\n" + head});
    } else {
        headAt = marks.afterHtmlTag.value_or(marks.afterDoctype.value_or(0));
        edits.push_back({headAt, 0, "<head>\n" + head + "</head>\n"});
    }
    const std::size_t headerAt = marks.afterBodyTag.value_or(marks.afterHeadEnd.value_or(headAt));
    edits.push_back({headerAt, 0, headerBlock});
    for (const auto& [begin, end] : marks.charsetMetas) edits.push_back({begin, end - begin, {}});
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::string out;
    out.reserve(document.size() + head.size() + headerBlock.size() + 64);
    std::size_t cursor = 0;
    for (const Edit& edit : edits) {
        if (edit.at > cursor) out.append(document.substr(cursor, edit.at - cursor));
        out += edit.text;
        cursor = std::max(cursor, edit.at + edit.removed);
    }
    if (cursor < document.size()) out.append(document.substr(cursor));
    return out;
}

std::string TextDocument(const std::string& head, const std::string& headerBlock, std::wstring_view text) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n" + head + "</head>\n<body>\n" + headerBlock;
    if (!platform::Trim(text).empty()) {
        out += "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:inherit\">";
        out += EscapeHtml(text);
        out += "</pre>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

// The message's body as HTML to splice the header into, or as text; the first that is there of
// the HTML body, the HTML its RTF body encapsulates, the RTF body's text and the text body.
struct Body {
    std::optional<std::string> html;
    std::wstring text;
};

Body ChooseBody(const mail::PropertyBag& properties) {
    Body body;
    if ((body.html = HtmlBodyUtf8(properties))) return body;
    if (const auto rtf = rtf::DecompressedRtfBody(properties)) {
        if ((body.html = rtf::EncapsulatedHtml(*rtf))) return body;
        body.text = rtf::RtfPlainText(*rtf);
        if (!platform::Trim(body.text).empty()) return body;
    }
    body.text = properties.GetText(mail::pid::kBody);
    return body;
}

}  // namespace

std::string EscapeHtml(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;  // characters that need no reference are converted a run at a time
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char* reference = nullptr;
        if (i < text.size()) {
            switch (text[i]) {
                case L'&':
                    reference = "&amp;";
                    break;
                case L'<':
                    reference = "&lt;";
                    break;
                case L'>':
                    reference = "&gt;";
                    break;
                case L'"':
                    reference = "&quot;";
                    break;
                case L'\'':
                    reference = "&#39;";
                    break;
                default:
                    continue;
            }
        }
        out += platform::Utf8FromWide(text.substr(runStart, i - runStart));
        if (reference != nullptr) out += reference;
        runStart = i + 1;
    }
    return out;
}

std::string HeaderBlockHtml(const std::vector<mail::HeaderField>& fields) {
    if (fields.empty()) return {};
    std::string out = std::string("<table style=\"") + kHeaderTableStyle + "\">\n";
    for (const mail::HeaderField& field : fields) {
        out += std::string("<tr><th style=\"") + kLabelStyle + "\">" + EscapeHtml(field.label) +
               ":</th><td style=\"" + kValueStyle + "\">" + TextAsHtml(field.value) + "</td></tr>\n";
    }
    out += "</table>\n<hr>\n";
    return out;
}

std::optional<std::string> HtmlBodyUtf8(const mail::PropertyBag& properties) {
    std::string bytes;
    std::string charset;
    if (!mail::HtmlBody(properties, bytes, charset)) return std::nullopt;
    const std::string name = IconvCharset(charset);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::wstring wide = name == "UTF-8" ? platform::WideFromUtf8(bytes)
                                        : platform::WideFromCodePage({data, bytes.size()}, name);
    if (!wide.empty() && wide.front() == L'\uFEFF') wide.erase(0, 1);
    return platform::Utf8FromWide(wide);
}

bool WriteHtml(const mail::MailMessage& message, std::string& out, std::wstring& errorText) {
    errorText.clear();
    const std::string head = HeadContent(message);
    const std::string headerBlock = HeaderBlockHtml(mail::HeaderFields(message));
    const Body body = ChooseBody(message.properties);
    out = body.html ? SpliceDocument(*body.html, head, headerBlock)
                    : TextDocument(head, headerBlock, body.text);
    return true;
}

bool WriteHtmlFile(const mail::MailMessage& message, const std::wstring& path, std::wstring& errorText) {
    std::string document;
    if (!WriteHtml(message, document, errorText)) return false;
    return mail::WriteNewFile(path, document, errorText);
}

}  // namespace html
