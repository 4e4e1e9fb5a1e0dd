// Page trailers: ptype, ptypeRepeat and wSig, then in the 64-bit layout dwCRC before the 8-byte
// bid, in the 32-bit layout the 4-byte bid before dwCRC.
#include "MailDll/pst/PageTrailer.h"

#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreChecksums.h"

namespace pst {

void SealPage(std::span<std::uint8_t> page, const StoreForm& form, std::uint8_t type, std::uint64_t offset,
              std::uint64_t id, bool sign) {
    const std::size_t at = kPageSize - form.pageTrailerSize;
    page[at] = type;
    page[at + 1] = type;
    StoreLe(page, at + 2, sign ? StoreSignature(offset, id) : 0, 2);
    const std::uint32_t crc = StoreCrc(page.first(at));
    if (form.ansi) {
        StoreLe(page, at + 4, id, 4);
        StoreLe(page, at + 8, crc, 4);
    } else {
        StoreLe(page, at + 4, crc, 4);
        StoreLe(page, at + 8, id, 8);
    }
}

}  // namespace pst
