/*
 * Unpacks a stored RTF body into plain RTF bytes, and wraps plain RTF in the uncompressed form.
 * Decoding checks the sizes first, then the form and, for compressed data, the CRC, before it
 * reads a token. Output and dictionary advance together: a byte put out is also written to the
 * dictionary, where later references find it. Nothing is kept between calls but the CRC table.
 */
#include "MailDll/rtf/CompressedRtf.h"

#include <array>
#include <cstring>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace rtf {

namespace {

constexpr std::uint32_t kCompressed = 0x75465A4C;    // "LZFu"
constexpr std::uint32_t kUncompressed = 0x414C454D;  // "MELA"
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDictionarySize = 4096;
// A body larger than this is refused as damage rather than allocated.
constexpr std::size_t kMaxRawSize = std::size_t{256} << 20;

// References count offsets into this text, so changing a single character would garble bodies that
// point into it.
constexpr char kPrefix[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

// Each entry is the CRC of one byte, shifted out lowest bit first: 128 reaches 1 after seven
// shifts, and the eighth gives 0xEDB88320.
std::array<std::uint32_t, 256> CrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        table[i] = value;
    }
    return table;
}

}  // namespace

std::uint32_t RtfCrc(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = CrcTable();
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool DecompressRtf(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& rtf,
                   std::wstring& errorText) {
    rtf.clear();
    const ByteReader header(stored);
    if (!header.Has(0, kHeaderSize)) {
        errorText = L"The RTF body is shorter than its header.";
        return false;
    }
    const std::uint32_t compressedSize = header.U32(0);
    const std::uint32_t rawSize = header.U32(4);
    const std::uint32_t form = header.U32(8);
    const std::uint32_t crc = header.U32(12);
    // Checked before the reserve below, which takes this number from the header as it stands.
    if (rawSize > kMaxRawSize) {
        errorText = L"The RTF body announces more data than a body can hold.";
        return false;
    }
    // The data ends where the header says, or with the property when that is shorter (padding
    // after the end counts for nothing).
    const std::size_t dataEnd =
        std::min<std::size_t>(stored.size(), compressedSize >= 12 ? std::size_t{compressedSize} + 4 : 0);
    // The stored bytes hold a whole header by now, so only a size field below 12 gets here. The
    // field counts the bytes after itself: 45 means 49 in all, 33 of them data.
    if (dataEnd < kHeaderSize) {
        errorText = L"The RTF body's size field is damaged.";
        return false;
    }
    const std::span<const std::uint8_t> data = stored.subspan(kHeaderSize, dataEnd - kHeaderSize);
    // This form skips the CRC check; UncompressedRtfBody writes 0 there.
    if (form == kUncompressed) {
        rtf.assign(data.begin(),
                   data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), rawSize)));
        return true;
    }
    if (form != kCompressed) {
        errorText = L"The RTF body is in a form that is not known.";
        return false;
    }
    if (RtfCrc(data) != crc) {
        errorText = L"The RTF body is damaged: its check value does not match.";
        return false;
    }

    std::array<std::uint8_t, kDictionarySize> dictionary{};
    const std::size_t prefixLength = std::strlen(kPrefix);
    std::memcpy(dictionary.data(), kPrefix, prefixLength);
    // Writing starts right behind the prefix, without its terminating NUL; a shifted start would
    // make offsets and the end mark miss.
    std::size_t write = prefixLength;
    rtf.reserve(rawSize);
    std::size_t at = 0;
    while (at < data.size()) {
        const std::uint8_t control = data[at++];
        // Flags are read from the lowest bit up: a control byte of 0x05 makes the first and third
        // tokens references and the others literals.
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= data.size()) break;
            if ((control & (1 << bit)) == 0) {
                if (rtf.size() >= rawSize) return true;
                const std::uint8_t literal = data[at++];
                rtf.push_back(literal);
                dictionary[write] = literal;
                write = (write + 1) % kDictionarySize;
                continue;
            }
            if (at + 1 >= data.size()) {
                errorText = L"The RTF body ends inside a reference.";
                return false;
            }
            // The high byte comes first: 0x12 0x34 gives offset 0x123 and length 4 + 2 = 6.
            // Lengths run from 2 to 17.
            const std::uint16_t reference = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
            at += 2;
            std::size_t offset = reference >> 4;
            const std::size_t length = (reference & 0xF) + 2;
            if (offset == write) return true;  // the end of the data
            // Copied byte by byte because source and target may overlap: an offset one behind the
            // write position repeats the last byte, which a block copy would not do.
            for (std::size_t i = 0; i < length; ++i) {
                if (rtf.size() >= rawSize) return true;
                const std::uint8_t byte = dictionary[offset];
                rtf.push_back(byte);
                dictionary[write] = byte;
                write = (write + 1) % kDictionarySize;
                offset = (offset + 1) % kDictionarySize;
            }
        }
    }
    // Data that ran out without its end mark gives what it held, when that is the announced size.
    if (rtf.size() == rawSize) return true;
    errorText = L"The RTF body ends before its announced size.";
    rtf.clear();
    return false;
}

// For 100 bytes of RTF the size fields are 112 and 100, the 12 being the header bytes after the
// first field.
std::vector<std::uint8_t> UncompressedRtfBody(std::span<const std::uint8_t> rtf) {
    std::vector<std::uint8_t> body;
    ByteWriter(body)
        .U32(static_cast<std::uint32_t>(rtf.size() + 12))
        .U32(static_cast<std::uint32_t>(rtf.size()))
        .U32(kUncompressed)
        .U32(0)
        .Bytes(rtf);
    return body;
}

}  // namespace rtf
