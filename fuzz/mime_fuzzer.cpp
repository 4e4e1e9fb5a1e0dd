// Fuzz target: the Internet message reader on hostile text. Nothing may crash or hang, and a
// message read back writes again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MailDll/mime/MimeReader.h"
#include "MailDll/mime/MimeWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mail::MailMessage message;
    std::wstring error;
    if (mime::ReadMime(std::string(reinterpret_cast<const char*>(data), size), message, error)) {
        std::string again;
        mime::WriteMime(message, again, error);
    }
    return 0;
}
