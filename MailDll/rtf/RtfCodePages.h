// The code pages RTF text is written in, and the collecting of text from RTF's three kinds of
// character: 8-bit bytes in a code page (the document's \ansicpgN or the current font's
// \fcharsetN/\cpgN), UTF-16 units of \uN, and characters that control words stand for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtf {

// Stands for the symbol character set (\fcharset2), whose bytes are glyph numbers, not text.
inline constexpr int kSymbolCodePage = -2;
inline constexpr int kDefaultCodePage = 1252;

// The code page of a font's \fcharsetN; 0 when the character set names none (the document's
// code page applies then).
int CharsetCodePage(int charset);

// Collects text: bytes are converted in runs of one code page, so that double-byte code pages
// read whole characters; \uN surrogate halves are paired, a lone half becomes U+FFFD.
class RtfTextSink {
public:
    void Byte(std::uint8_t byte, int codePage);
    void Unit(std::uint16_t unit);
    void Text(std::wstring_view text);
    std::wstring Take();

private:
    void Flush();
    void DropHighSurrogate();

    std::vector<std::uint8_t> m_pending;  // bytes not converted yet, all in m_pendingCodePage
    int m_pendingCodePage = kDefaultCodePage;
    std::uint16_t m_highSurrogate = 0;
    std::wstring m_out;
};

}  // namespace rtf
