// Fuzz target: RTF bodies on hostile input. The compressed RTF reader may not crash or read past
// the body, and what it gives never passes the size the header announces. What it gives, and
// the input taken as RTF itself, then go through the reading of encapsulated HTML and of plain
// text, which may not crash, loop or give more output than the input can stand for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "MailDll/rtf/CompressedRtf.h"
#include "MailDll/rtf/RtfDeencapsulation.h"

namespace {

void ReadRtf(std::span<const std::uint8_t> rtf) {
    (void)rtf::EncapsulationOf(rtf);
    // One character of output for at most one byte of input, besides "\r\n" for a 4-byte \par
    // and the 3 UTF-8 bytes of a character that one byte stands for.
    if (const auto html = rtf::EncapsulatedHtml(rtf); html && html->size() > 3 * rtf.size()) std::abort();
    if (rtf::RtfPlainText(rtf).size() > rtf.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> rtf;
    std::wstring error;
    const bool read = rtf::DecompressRtf({data, size}, rtf, error);
    if (read && size >= 8) {
        const std::uint32_t rawSize =
            data[4] | data[5] << 8 | data[6] << 16 | static_cast<std::uint32_t>(data[7]) << 24;
        if (rtf.size() > rawSize) std::abort();
    }
    if (!read && (error.empty() || !rtf.empty())) std::abort();
    if (read) ReadRtf(rtf);
    ReadRtf({data, size});
    return 0;
}
