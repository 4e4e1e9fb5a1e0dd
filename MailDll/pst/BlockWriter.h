// Blocks of a new store: each gets the next block id (data blocks plain, data and subnode tree
// blocks with the internal bit), is encoded when it is a data block and the store encodes, and
// is placed on a 64-byte boundary with its trailer at the end of its aligned size. Every block
// written is remembered for the block B-tree.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "MailDll/pst/AllocationMaps.h"
#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

struct WrittenBlock {
    std::uint64_t bid = 0;
    std::uint64_t offset = 0;
    std::uint16_t size = 0;  // cb: bytes before the padding and trailer
};

class BlockWriter {
public:
    BlockWriter(const StoreForm& form, BlockEncoding encoding, FileImage& image, FileSpace& space)
        : m_form(form), m_encoding(encoding), m_image(image), m_space(space) {}

    // The bytes as one data block (at most kMaxBlockData); returns its id.
    std::uint64_t WriteData(std::span<const std::uint8_t> plain);
    // A data tree or subnode tree block, never encoded; returns its id (internal bit set).
    std::uint64_t WriteInternal(std::span<const std::uint8_t> bytes);

    const StoreForm& Form() const { return m_form; }
    const std::vector<WrittenBlock>& Blocks() const { return m_blocks; }
    // bidNextB: the id the next block would get.
    std::uint64_t NextBid() const { return m_nextIndex << 2; }

private:
    std::uint64_t Write(std::span<const std::uint8_t> stored, bool internal);

    const StoreForm& m_form;
    BlockEncoding m_encoding;
    FileImage& m_image;
    FileSpace& m_space;
    std::uint64_t m_nextIndex = 1;  // block ids count in steps of 4 (bits 0 and 1 are flags)
    std::vector<WrittenBlock> m_blocks;
};

}  // namespace pst
