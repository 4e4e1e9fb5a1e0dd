/*
 * Cuts a byte span into RTF tokens on demand, moving one position forward through the input. A
 * backslash is passed on to the escape code, which yields a word, a symbol or a byte; braces and
 * text runs are handled directly. A \bin word leaves a pending length behind, so the call after it
 * returns the raw data. Tokens point into the caller's bytes, which must outlive them, and a
 * copied tokenizer can read ahead without moving the first.
 */
#include "MailDll/rtf/RtfTokenizer.h"

#include <algorithm>
#include <limits>

namespace rtf {

namespace {

constexpr std::size_t kMaxWordLetters = 32;

bool IsLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// Line ends and NUL bytes carry nothing in RTF outside \bin data.
bool IsIgnored(std::uint8_t c) { return c == '\r' || c == '\n' || c == 0; }

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

RtfToken RtfTokenizer::Next() {
    // This comes before line ends and NUL bytes are skipped, since in binary data those bytes
    // count, as do braces and backslashes.
    if (m_binaryPending) {
        m_binaryPending = false;
        return BinaryData(m_position, m_pendingBinary);
    }
    // A broken escape gives no token; the loop goes on with what follows it.
    for (;;) {
        while (m_position < m_rtf.size() && IsIgnored(m_rtf[m_position])) ++m_position;
        if (m_position >= m_rtf.size() || m_rtf[m_position] != '\\') break;
        if (auto escape = Escape(m_position)) return *escape;
    }
    // A new token has kind End, so at the end of the input only the offsets need setting, and
    // repeated calls give the same result.
    RtfToken token;
    token.begin = m_position;
    if (m_position >= m_rtf.size()) {
        token.end = m_position;
        return token;
    }
    const std::uint8_t c = m_rtf[m_position];
    if (c == '{' || c == '}') {
        token.kind = c == '{' ? RtfToken::Kind::GroupStart : RtfToken::Kind::GroupEnd;
        token.end = ++m_position;
        return token;
    }
    // The byte here is no brace, backslash or ignored byte, so the run holds at least one byte and
    // the position moves on. A line end splits text into two tokens.
    std::size_t end = m_position;
    while (end < m_rtf.size()) {
        const std::uint8_t b = m_rtf[end];
        if (b == '{' || b == '}' || b == '\\' || IsIgnored(b)) break;
        ++end;
    }
    token.kind = RtfToken::Kind::Text;
    token.data = m_rtf.subspan(m_position, end - m_position);
    token.end = m_position = end;
    return token;
}

std::optional<RtfToken> RtfTokenizer::Escape(std::size_t begin) {
    RtfToken token;
    token.begin = begin;
    // The token keeps kind End but begins at the backslash; later End tokens begin at the size of
    // the input.
    if (begin + 1 >= m_rtf.size()) {  // a lone backslash at the end
        token.end = m_position = m_rtf.size();
        return token;
    }
    const std::uint8_t next = m_rtf[begin + 1];
    if (IsLetter(next)) return ControlWord(begin);
    if (next == '\'') {
        const int high = begin + 2 < m_rtf.size() ? HexValue(m_rtf[begin + 2]) : -1;
        const int low = begin + 3 < m_rtf.size() ? HexValue(m_rtf[begin + 3]) : -1;
        if (high < 0 || low < 0) {  // a broken escape is dropped; what follows is read as it stands
            // Only the backslash and the quote are passed over: \'g1 yields no token, and "g1" is
            // then read as text.
            m_position = begin + 2;
            return std::nullopt;
        }
        token.kind = RtfToken::Kind::HexByte;
        // For \'e9 this is 14 * 16 + 9 = 233.
        token.byte = static_cast<std::uint8_t>(high * 16 + low);
        token.end = m_position = begin + 4;
        return token;
    }
    // An escaped brace or backslash ends up here, so callers never see it as a group mark.
    token.kind = RtfToken::Kind::ControlSymbol;
    token.byte = next;
    token.end = m_position = begin + 2;
    return token;
}

RtfToken RtfTokenizer::ControlWord(std::size_t begin) {
    RtfToken token;
    token.kind = RtfToken::Kind::ControlWord;
    token.begin = begin;
    std::size_t position = begin + 1;
    while (position < m_rtf.size() && IsLetter(m_rtf[position])) ++position;
    // Only the stored word is cut at 32 letters; the position has already passed them all, so the
    // rest does not turn into text.
    const std::size_t letters = std::min(position - (begin + 1), kMaxWordLetters);
    token.word = std::string_view(reinterpret_cast<const char*>(m_rtf.data()) + begin + 1, letters);
    // A minus sign belongs to the word only when a digit follows; in \b-x the "-x" is left as
    // text.
    const bool negative =
        position + 1 < m_rtf.size() && m_rtf[position] == '-' && IsDigit(m_rtf[position + 1]);
    if (negative) ++position;
    std::int64_t value = 0;
    while (position < m_rtf.size() && IsDigit(m_rtf[position])) {
        token.hasParameter = true;
        // Capping at every digit keeps the product within 64 bits however long the number is. The
        // cap is 2147483648, one above the largest value, so that -2147483648 survives; the
        // positive case is cut to 2147483647 below.
        value = std::min<std::int64_t>(value * 10 + (m_rtf[position] - '0'),
                                       std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
        ++position;
    }
    if (negative) value = -value;
    value = std::max<std::int64_t>(value, std::numeric_limits<std::int32_t>::min());
    value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
    token.parameter = static_cast<std::int32_t>(value);
    // Just one space is the delimiter; a second one is text.
    if (position < m_rtf.size() && m_rtf[position] == ' ') ++position;
    token.end = m_position = position;
    // Zero, negative or absent lengths leave nothing pending, so no Binary token follows them.
    if (token.word == "bin" && token.hasParameter && token.parameter > 0) {
        m_binaryPending = true;
        m_pendingBinary = static_cast<std::size_t>(token.parameter);
    }
    return token;
}

RtfToken RtfTokenizer::BinaryData(std::size_t begin, std::size_t length) {
    RtfToken token;
    token.kind = RtfToken::Kind::Binary;
    token.begin = begin;
    // A declared length beyond the input is cut: \bin100 with 3 bytes left gives 3 bytes, and End
    // comes next.
    const std::size_t available = m_rtf.size() - std::min(begin, m_rtf.size());
    token.data = m_rtf.subspan(begin, std::min(length, available));
    token.end = m_position = begin + token.data.size();
    return token;
}

}  // namespace rtf
