/*
 * Gathers the mixed characters of an RTF document into one wide string, and maps font character
 * sets to code pages. Bytes wait in a run until the code page changes, a character of another kind
 * comes or the text is taken; a high surrogate waits for its low half. What waits is settled
 * before later text is appended, which keeps the output in document order. Take comes last, as it
 * converts the final run.
 */
#include "MailDll/rtf/RtfCodePages.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/Text.h"

namespace rtf {

namespace {

// Characters of the symbol fonts that mail uses for list bullets; other bytes are read as
// Windows-1252.
wchar_t SymbolCharacter(std::uint8_t byte) {
    if (byte == 0xB7) return L'\u2022';
    if (byte == 0xA7) return L'\u25AA';
    return 0;
}

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::span<const std::uint8_t> bytes) {
    // Each pass checks one character. Leads 0xC0 and 0xC1 are refused because they could only
    // spell ASCII in two bytes, and a character cut off at the end fails as well.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t lead = bytes[i];
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        if (length == 3) {
            const std::uint8_t second = bytes[i + 1];
            // E0 80 80 would be an overlong form, and ED A0 80 the surrogate U+D800.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) return false;
        }
        if (length == 4) {
            const std::uint8_t second = bytes[i + 1];
            // F0 80 80 80 would be overlong, and F4 90 80 80 would be U+110000, one past the last
            // character.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

// Charset 204 gives 1251, while 1 is not in the table and gives 0. The symbol set gives a negative
// marker that Byte handles itself and that must not reach the conversion.
int CharsetCodePage(int charset) {
    struct CharsetPage {
        int charset;
        int codePage;
    };
    static constexpr std::array<CharsetPage, 18> kCharsets = {{{0, 1252},
                                                               {2, kSymbolCodePage},
                                                               {77, 10000},
                                                               {128, 932},
                                                               {129, 949},
                                                               {134, 936},
                                                               {136, 950},
                                                               {161, 1253},
                                                               {162, 1254},
                                                               {163, 1258},
                                                               {177, 1255},
                                                               {178, 1256},
                                                               {186, 1257},
                                                               {204, 1251},
                                                               {222, 874},
                                                               {238, 1250},
                                                               {254, 437},
                                                               {255, 437}}};
    const auto found = std::find_if(kCharsets.begin(), kCharsets.end(),
                                    [charset](const CharsetPage& entry) { return entry.charset == charset; });
    return found == kCharsets.end() ? 0 : found->codePage;
}

void RtfTextSink::Byte(std::uint8_t byte, int codePage) {
    if (byte == 0) return;  // a NUL carries nothing and would end the run's conversion
    if (codePage == kSymbolCodePage) {
        if (const wchar_t symbol = SymbolCharacter(byte)) return Text(std::wstring_view(&symbol, 1));
        // A symbol byte without a bullet of its own joins the run as Windows-1252 text.
        codePage = kDefaultCodePage;
    }
    // The run goes on while the code page stays the same, so the two bytes of a double-byte
    // character may arrive in separate calls.
    if (!m_pending.empty() && codePage != m_pendingCodePage) Flush();
    m_pendingCodePage = codePage;
    m_pending.push_back(byte);
}

void RtfTextSink::Unit(std::uint16_t unit) {
    // Bytes that came between two surrogate halves break the pair: this flush first turns the
    // waiting high half into U+FFFD, and the low half then counts as lone.
    Flush();
    if (unit >= 0xDC00 && unit <= 0xDFFF && m_highSurrogate != 0) {
        // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The result is stored as one
        // wchar_t, which has to be wide enough for it.
        const char32_t joined = 0x10000 + ((m_highSurrogate - 0xD800u) << 10) + (unit - 0xDC00u);
        m_highSurrogate = 0;
        m_out.push_back(static_cast<wchar_t>(joined));
        return;
    }
    // A high half still waiting here was followed by something other than a low half, so its
    // U+FFFD goes out before this unit.
    DropHighSurrogate();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_highSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        m_out.push_back(L'\uFFFD');
    } else if (unit != 0) {
        m_out.push_back(static_cast<wchar_t>(unit));
    }
}

void RtfTextSink::Text(std::wstring_view text) {
    Flush();
    DropHighSurrogate();
    m_out.append(text);
}

std::wstring RtfTextSink::Take() {
    Flush();
    DropHighSurrogate();
    return std::move(m_out);
}

void RtfTextSink::Flush() {
    if (m_pending.empty()) return;
    // The high half came before these bytes, so its replacement has to be appended ahead of them.
    DropHighSurrogate();
    // A run of pure ASCII is widened directly, without looking at its code page.
    if (std::all_of(m_pending.begin(), m_pending.end(), [](std::uint8_t b) { return b < 0x80; })) {
        m_out.append(m_pending.begin(), m_pending.end());
    } else {
        // Bytes of a UTF-8 document that are no UTF-8 are read as Windows-1252, as its writers meant.
        if (m_pendingCodePage == 65001 && !IsUtf8(m_pending)) m_pendingCodePage = kDefaultCodePage;
        // A code page without a name, such as an unknown number from the document, is read as
        // Windows-1252 instead of losing the run.
        const std::string name = platform::CodePageName(m_pendingCodePage);
        m_out += platform::WideFromCodePage(m_pending,
                                            name.empty() ? platform::CodePageName(kDefaultCodePage) : name);
    }
    m_pending.clear();
}

void RtfTextSink::DropHighSurrogate() {
    if (m_highSurrogate == 0) return;
    m_highSurrogate = 0;
    m_out.push_back(L'\uFFFD');
}

}  // namespace rtf
