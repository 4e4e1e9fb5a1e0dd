// The store walker's line format (see WalkFormat.h).
#include "bench/WalkFormat.h"

#include <cstdio>
#include <ctime>

#include "platform/Text.h"

namespace storewalk {

std::string EscapeField(std::wstring_view text) {
    const std::string utf8 = platform::Utf8FromWide(text);
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

std::string IsoUtcFromFileTime(std::uint64_t fileTime) {
    // Seconds from 1601-01-01 to 1970-01-01, and the FILETIME of 10000-01-01.
    constexpr std::int64_t kEpochDeltaSeconds = 11644473600LL;
    constexpr std::uint64_t kYear10000 = 2650467744000000000ULL;
    if (fileTime == 0 || fileTime >= kYear10000) return {};
    const auto unixSeconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - kEpochDeltaSeconds;
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        line += fields[i];
    }
    return line;
}

std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.emplace_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace storewalk
