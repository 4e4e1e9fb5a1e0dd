// Block placement, encoding and trailers. The trailer holds cb and wSig, then in the 64-bit
// layout dwCRC before the 8-byte bid, in the 32-bit layout the 4-byte bid before dwCRC; the CRC
// covers the stored (encoded) bytes and the signature mixes the block's offset and id.
#include "MailDll/pst/BlockWriter.h"

#include "MailDll/pst/StoreChecksums.h"
#include "shared/PstCrypt.h"

namespace pst {

std::uint64_t BlockWriter::WriteData(std::span<const std::uint8_t> plain) {
    Bytes stored(plain.begin(), plain.end());
    if (m_encoding == BlockEncoding::Permute) pstcrypt::PermuteEncode(stored.data(), stored.size());
    return Write(stored, false);
}

std::uint64_t BlockWriter::WriteInternal(std::span<const std::uint8_t> bytes) { return Write(bytes, true); }

std::uint64_t BlockWriter::Write(std::span<const std::uint8_t> stored, bool internal) {
    const std::uint64_t bid = (m_nextIndex++ << 2) | (internal ? 2u : 0u);
    const std::size_t total =
        (stored.size() + m_form.blockTrailerSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    const std::uint64_t offset = m_target.Place(total);

    Bytes block(total, 0);
    std::copy(stored.begin(), stored.end(), block.begin());
    const std::size_t at = total - m_form.blockTrailerSize;
    StoreLe(block, at, stored.size(), 2);
    StoreLe(block, at + 2, StoreSignature(offset, bid), 2);
    const std::uint32_t crc = StoreCrc(stored);
    if (m_form.ansi) {
        StoreLe(block, at + 4, bid, 4);
        StoreLe(block, at + 8, crc, 4);
    } else {
        StoreLe(block, at + 4, crc, 4);
        StoreLe(block, at + 8, bid, 8);
    }
    m_target.Put(offset, block);
    m_blocks.push_back({bid, offset, static_cast<std::uint16_t>(stored.size())});
    return bid;
}

}  // namespace pst
