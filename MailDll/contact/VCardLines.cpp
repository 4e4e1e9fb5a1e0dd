#include "MailDll/contact/VCardLines.h"

#include "platform/Text.h"

namespace contact {

namespace {

constexpr std::size_t kMaxLineOctets = 75;

// Characters no vCard value carries: the C0 and C1 controls and DEL. Tabs are kept; line
// breaks are handled by the caller.
bool IsDropped(wchar_t c) { return (c < 0x20 && c != L'\t') || (c >= 0x7F && c <= 0x9F); }

// Calls lineBreak at each line break (CRLF, CR or LF) and character for every other character
// that is kept.
template <typename OnChar, typename OnBreak>
void ForEachCharacter(std::wstring_view text, OnChar character, OnBreak lineBreak) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            lineBreak();
        } else if (!IsDropped(c)) {
            character(c);
        }
    }
}

// A parameter value with carets, line breaks and quotes written as ^^, ^n and ^', quoted when
// it holds a character that ends an unquoted value.
std::string ParameterValue(std::wstring_view value) {
    std::wstring written;
    ForEachCharacter(
        value,
        [&](wchar_t c) {
            if (c == L'^') {
                written += L"^^";
            } else if (c == L'"') {
                written += L"^'";
            } else {
                written += c;
            }
        },
        [&] { written += L"^n"; });
    const bool quoted = written.find_first_of(L";:,") != std::wstring::npos;
    const std::string utf8 = platform::Utf8FromWide(written);
    return quoted ? "\"" + utf8 + "\"" : utf8;
}

bool IsBlankText(std::wstring_view text) { return platform::Trim(text).empty(); }

}  // namespace

std::string EscapeText(std::wstring_view text) {
    std::wstring written;
    written.reserve(text.size());
    ForEachCharacter(
        text,
        [&](wchar_t c) {
            if (c == L'\\' || c == L',' || c == L';') written += L'\\';
            written += c;
        },
        [&] { written += L"\\n"; });
    return platform::Utf8FromWide(written);
}

std::string FoldLine(std::string_view line) {
    std::string folded;
    folded.reserve(line.size() + line.size() / 24 + 2);
    std::size_t start = 0;
    bool first = true;
    do {
        const std::size_t room = first ? kMaxLineOctets : kMaxLineOctets - 1;
        std::size_t end = start + room;
        if (end >= line.size()) {
            end = line.size();
        } else {
            // Back up to the first octet of a UTF-8 sequence so that none is split.
            while (end > start + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        }
        if (!first) folded += ' ';
        folded.append(line.substr(start, end - start));
        folded += "\r\n";
        start = end;
        first = false;
    } while (start < line.size());
    return folded;
}

void VCardLines::Add(std::string_view name, const Parameters& parameters, std::string_view value) {
    std::string line(name);
    for (const Parameter& parameter : parameters) {
        line += ';';
        line += parameter.name;
        line += '=';
        for (std::size_t i = 0; i < parameter.values.size(); ++i) {
            if (i > 0) line += ',';
            line += ParameterValue(parameter.values[i]);
        }
    }
    line += ':';
    line += value;
    m_lines += FoldLine(line);
}

void VCardLines::AddText(std::string_view name, std::wstring_view text, const Parameters& parameters) {
    if (IsBlankText(text)) return;
    Add(name, parameters, EscapeText(platform::Trim(text)));
}

void VCardLines::AddTextList(std::string_view name, const std::vector<std::wstring>& texts) {
    std::string value;
    for (const std::wstring& text : texts) {
        if (IsBlankText(text)) continue;
        if (!value.empty()) value += ',';
        value += EscapeText(platform::Trim(text));
    }
    if (!value.empty()) Add(name, {}, value);
}

void VCardLines::AddStructured(std::string_view name, const std::vector<std::wstring>& components,
                               const Parameters& parameters, bool keepWhenBlank) {
    std::string value;
    bool blank = true;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) value += ';';
        value += EscapeText(platform::Trim(components[i]));
        blank = blank && IsBlankText(components[i]);
    }
    if (!blank || keepWhenBlank) Add(name, parameters, value);
}

std::string VCardLines::Card() const { return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + m_lines + "END:VCARD\r\n"; }

}  // namespace contact
