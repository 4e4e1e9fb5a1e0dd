// Fuzz target: the compressed RTF reader on hostile bodies. Nothing may crash or read past the
// body, and what it gives never passes the size the header announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MailDll/rtf/CompressedRtf.h"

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
    return 0;
}
