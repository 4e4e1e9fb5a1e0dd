// The compressed form in which messages keep their RTF body: a 16-byte header (sizes, the form
// and a CRC of the compressed data) followed by runs of a control byte and up to eight tokens,
// each a literal byte or a 12-bit offset and 4-bit length into a 4096-byte dictionary that starts
// with a fixed RTF prefix. An uncompressed form carries the RTF as it stands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rtf {

// The RTF of a compressed body. False with the error text when the header is not one of the two
// forms, the CRC does not match, or the data ends or runs past its announced size.
bool DecompressRtf(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& rtf,
                   std::wstring& errorText);
// The uncompressed form of RTF, as a body property holds it.
std::vector<std::uint8_t> UncompressedRtfBody(std::span<const std::uint8_t> rtf);
// The CRC the header carries: the bytes through the reflected 0xEDB88320 table, starting at 0
// and without a final inversion.
std::uint32_t RtfCrc(std::span<const std::uint8_t> bytes);

}  // namespace rtf
