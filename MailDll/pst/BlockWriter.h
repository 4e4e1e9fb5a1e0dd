// Blocks of a store: each gets the next block id (data blocks plain, data and subnode tree
// blocks with the internal bit), is encoded when it is a data block and the store encodes, and
// is placed on a 64-byte boundary with its trailer at the end of its aligned size. Every block
// written is remembered for the block B-tree. Where a block goes is up to its target: the image
// of a new store, or free space of an existing store file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "MailDll/pst/AllocationMaps.h"
#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"
#include "MailDll/pst/StoreIo.h"

namespace pst {

struct WrittenBlock {
    std::uint64_t bid = 0;
    std::uint64_t offset = 0;
    std::uint16_t size = 0;  // cb: bytes before the padding and trailer
};

// Where blocks are put: space for a block of `size` bytes (a multiple of 64, trailer included)
// on a 64-byte boundary, and its bytes stored there.
class BlockTarget {
public:
    virtual ~BlockTarget() = default;
    virtual std::uint64_t Place(std::size_t size) = 0;
    virtual void Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// The image of a new store, laid out by its file space.
class ImageBlockTarget final : public BlockTarget {
public:
    ImageBlockTarget(FileImage& image, FileSpace& space) : m_image(image), m_space(space) {}
    std::uint64_t Place(std::size_t size) override { return m_space.Place(size, kBlockAlignment); }
    void Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        m_image.Put(offset, bytes);
    }

private:
    FileImage& m_image;
    FileSpace& m_space;
};

// An existing store file: space its allocation maps give out. Throws StoreIoError as the file does.
class StoreIoBlockTarget final : public BlockTarget {
public:
    explicit StoreIoBlockTarget(StoreIo& io) : m_io(io) {}
    std::uint64_t Place(std::size_t size) override { return m_io.AllocateBlock(size); }
    void Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        m_io.Write(offset, bytes);
    }

private:
    StoreIo& m_io;
};

class BlockWriter {
public:
    // Writes to the target; `firstIndex` is the index of the first block id (block ids count in
    // steps of 4: an existing store continues from its bidNextB shifted right by 2).
    BlockWriter(const StoreForm& form, BlockEncoding encoding, BlockTarget& target,
                std::uint64_t firstIndex = 1)
        : m_form(form), m_encoding(encoding), m_target(target), m_nextIndex(firstIndex) {}
    // Writes into the image of a new store.
    BlockWriter(const StoreForm& form, BlockEncoding encoding, FileImage& image, FileSpace& space)
        : m_form(form),
          m_encoding(encoding),
          m_ownTarget(std::make_unique<ImageBlockTarget>(image, space)),
          m_target(*m_ownTarget) {}

    // The bytes as one data block (at most kMaxBlockData); returns its id.
    std::uint64_t WriteData(std::span<const std::uint8_t> plain);
    // A data tree or subnode tree block, never encoded; returns its id (internal bit set).
    std::uint64_t WriteInternal(std::span<const std::uint8_t> bytes);

    const StoreForm& Form() const { return m_form; }
    const std::vector<WrittenBlock>& Blocks() const { return m_blocks; }
    // The blocks written since the last call (or the start), handed over and forgotten.
    std::vector<WrittenBlock> TakeBlocks() { return std::exchange(m_blocks, {}); }
    // bidNextB: the id the next block would get.
    std::uint64_t NextBid() const { return m_nextIndex << 2; }

private:
    std::uint64_t Write(std::span<const std::uint8_t> stored, bool internal);

    const StoreForm& m_form;
    BlockEncoding m_encoding;
    std::unique_ptr<BlockTarget> m_ownTarget;
    BlockTarget& m_target;
    std::uint64_t m_nextIndex = 1;  // block ids count in steps of 4 (bits 0 and 1 are flags)
    std::vector<WrittenBlock> m_blocks;
};

}  // namespace pst
