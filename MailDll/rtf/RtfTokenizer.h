// The tokens of an RTF document: group marks, control words with their optional signed
// parameter, control symbols, \'hh bytes, runs of text and the data of \binN. Nothing is
// interpreted beyond that; every token says where it starts and ends so that callers can splice
// the document. Hostile input never makes the tokenizer read past the end: a control word keeps at
// most 32 letters, a parameter saturates, \bin data is cut at the end of the input, and a broken
// escape is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rtf {

struct RtfToken {
    enum class Kind {
        GroupStart,     // {
        GroupEnd,       // }
        ControlWord,    // \word or \wordN; the delimiting space belongs to the token
        ControlSymbol,  // \ and one character that is not a letter (\\, \{, \*, \~ ...)
        HexByte,        // \'hh
        Text,           // a run of bytes without { } \ or line ends
        Binary,         // the data of \binN
        End,            // no more input
    };
    Kind kind = Kind::End;
    std::string_view word;               // ControlWord: its letters
    bool hasParameter = false;           // ControlWord: whether a parameter follows the letters
    std::int32_t parameter = 0;          // ControlWord: the parameter, saturated to 32 bits
    std::uint8_t byte = 0;               // ControlSymbol: the character; HexByte: the byte
    std::span<const std::uint8_t> data;  // Text and Binary: the bytes
    std::size_t begin = 0;               // offset of the token's first byte
    std::size_t end = 0;                 // offset just past the token

    bool Is(std::string_view name) const { return kind == Kind::ControlWord && word == name; }
};

class RtfTokenizer {
public:
    explicit RtfTokenizer(std::span<const std::uint8_t> rtf) : m_rtf(rtf) {}
    // The next token; End (again and again) once the input is used up.
    RtfToken Next();

private:
    // The token of a backslash at begin; none for a broken \'hh, which is skipped.
    std::optional<RtfToken> Escape(std::size_t begin);
    RtfToken ControlWord(std::size_t begin);
    RtfToken BinaryData(std::size_t begin, std::size_t length);

    std::span<const std::uint8_t> m_rtf;
    std::size_t m_position = 0;
    std::size_t m_pendingBinary = 0;  // bytes of \bin data that follow the current position
    bool m_binaryPending = false;
};

}  // namespace rtf
