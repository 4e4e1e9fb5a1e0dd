// Heap-on-node writing: block headers, allocations, page maps and fill levels (see HeapBuilder.h).
#include "MailDll/pst/HeapBuilder.h"

#include <iterator>
#include <stdexcept>

namespace pst {

namespace {

// Gathers allocations in memory and lays them out as finished heap blocks in one pass. Allocate
// appends to the last block or opens another, and its HIDs stay valid because nothing is moved or
// removed; Overwrite may change contents but not length. Build sizes all blocks, serializes each
// through BlockBytes, then fills in the header fields that BlockBytes leaves zero. BlockSize
// predicts the length BlockBytes produces, so the two must change together.
constexpr std::uint8_t kHeapSignature = 0xEC;
constexpr std::size_t kHeapHeaderSize = 12;    // ibHnpm, bSig, bClientSig, hidUserRoot, rgbFillLevel
constexpr std::size_t kBitmapHeaderSize = 66;  // ibHnpm, rgbFillLevel of 128 blocks
constexpr std::size_t kPageHeaderSize = 2;     // ibHnpm
constexpr std::size_t kFirstBitmapBlock = 8;
constexpr std::size_t kBlocksPerBitmap = 128;
constexpr std::size_t kMaxAllocationsPerBlock = 0x7FF;  // the 11 index bits of a HID
constexpr std::size_t kMaxBlocks = 0x10000;             // the 16 block bits of a HID

bool IsBitmapBlock(std::size_t index) {
    return index >= kFirstBitmapBlock && (index - kFirstBitmapBlock) % kBlocksPerBitmap == 0;
}

std::size_t HeaderSizeOf(std::size_t index) {
    if (index == 0) return kHeapHeaderSize;
    return IsBitmapBlock(index) ? kBitmapHeaderSize : kPageHeaderSize;
}

// Bytes of a block: header, allocations, padding to an even offset, page map of count allocations.
std::size_t BlockSize(std::size_t header, std::size_t used, std::size_t count) {
    // Adding 1 before halving rounds an odd offset up: header 12, used 5 and count 1 give a page
    // map at 18 and a block of 18 + 4 + 4 = 26 bytes.
    const std::size_t pageMap = (header + used + 1) / 2 * 2;
    return pageMap + 4 + 2 * (count + 1);
}

}  // namespace

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
                     std::size_t width) {
    // Growth fills any gap with zeros; a range already inside the vector is overwritten without
    // changing its length. The width must not exceed 8, the bytes of value.
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t width) {
    PutLittleEndian(bytes, bytes.size(), value, width);
}

std::uint8_t HeapFillLevel(std::size_t freeBytes) {
    // Lower bounds of free bytes for levels 0 to 14; below the last one the block is full (15).
    static constexpr std::size_t kAtLeast[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                               512,  256,  128,  64,   32,   16,   8};
    // The bounds fall from level to level, so the first one met is the right one: 300 free bytes
    // miss 512 and meet 256, giving level 9.
    for (std::size_t level = 0; level < std::size(kAtLeast); ++level) {
        if (freeBytes >= kAtLeast[level]) return static_cast<std::uint8_t>(level);
    }
    return 0x0F;
}

HeapBuilder::HeapBuilder(std::uint8_t clientSignature) : m_clientSignature(clientSignature) { AddBlock(); }

bool HeapBuilder::Fits(const Block& block, std::size_t size) const {
    // Counts the candidate's page-map entry as well as its bytes, so a block can be refused
    // although the bytes alone would fit.
    return block.allocations.size() < kMaxAllocationsPerBlock &&
           BlockSize(block.headerSize, block.used + size, block.allocations.size() + 1) <= kMaxBlockData;
}

void HeapBuilder::AddBlock() {
    if (m_blocks.size() >= kMaxBlocks) throw std::length_error("heap: no room for another block");
    Block block;
    // The size before push_back is the new block's index, which decides its header kind.
    block.headerSize = HeaderSizeOf(m_blocks.size());
    m_blocks.push_back(std::move(block));
}

std::uint32_t HeapBuilder::Allocate(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxHeapAllocation)
        throw std::invalid_argument("heap: allocation size out of range");
    // The constructor's AddBlock guarantees a last block. A new block isn't tested again, so
    // kMaxHeapAllocation must fit an empty one even behind the 66-byte header: 66 + 3580 + 4 + 4 =
    // 3654 bytes.
    if (!Fits(m_blocks.back(), bytes.size())) AddBlock();
    Block& block = m_blocks.back();
    block.allocations.emplace_back(bytes.begin(), bytes.end());
    block.used += bytes.size();
    return MakeHid(static_cast<std::uint32_t>(m_blocks.size() - 1),
                   static_cast<std::uint32_t>(block.allocations.size()));
}

void HeapBuilder::Overwrite(std::uint32_t hid, std::span<const std::uint8_t> bytes) {
    const std::size_t blockIndex = hid >> 16;
    const std::size_t index = (hid >> 5) & 0x7FF;
    if ((hid & 0x1F) != 0 || blockIndex >= m_blocks.size() || index == 0 ||
        index > m_blocks[blockIndex].allocations.size())
        throw std::invalid_argument("heap: unknown HID");
    std::vector<std::uint8_t>& allocation = m_blocks[blockIndex].allocations[index - 1];
    // Equal length keeps the block's used count, and so the results of Fits and BlockSize,
    // correct.
    if (allocation.size() != bytes.size()) throw std::invalid_argument("heap: allocation size differs");
    allocation.assign(bytes.begin(), bytes.end());
}

// Fill levels, two to a byte with the lower-numbered block in the low nibble; blocks that do not
// exist stay 0.
void HeapBuilder::WriteFillLevels(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t firstBlock,
                                  std::size_t count, const std::vector<std::size_t>& sizes) const {
    for (std::size_t i = 0; i < count && firstBlock + i < sizes.size(); ++i) {
        const std::uint8_t level = HeapFillLevel(kMaxBlockData - sizes[firstBlock + i]);
        // The OR relies on BlockBytes having zeroed the header. With at 8 and firstBlock 0, block
        // 3 lands in the high nibble of byte 9.
        bytes[at + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? level : level << 4);
    }
}

std::vector<std::uint8_t> HeapBuilder::BlockBytes(std::size_t index) const {
    const Block& block = m_blocks[index];
    std::vector<std::uint8_t> bytes(block.headerSize, 0);
    std::vector<std::uint16_t> starts{static_cast<std::uint16_t>(bytes.size())};
    for (const auto& allocation : block.allocations) {
        bytes.insert(bytes.end(), allocation.begin(), allocation.end());
        starts.push_back(static_cast<std::uint16_t>(bytes.size()));
    }
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    // Has to run before the appends, while the vector's length is still the page map's offset.
    PutLittleEndian(bytes, 0, bytes.size(), 2);              // ibHnpm
    AppendLittleEndian(bytes, block.allocations.size(), 2);  // cAlloc
    AppendLittleEndian(bytes, 0, 2);                         // cFree
    for (std::uint16_t start : starts) AppendLittleEndian(bytes, start, 2);
    return bytes;
}

NodeData HeapBuilder::Build() const {
    // All sizes are needed before the first block is finished, because its fill levels also
    // describe blocks after it.
    std::vector<std::size_t> sizes;
    for (const Block& block : m_blocks)
        sizes.push_back(BlockSize(block.headerSize, block.used, block.allocations.size()));
    NodeData data;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        std::vector<std::uint8_t> bytes = BlockBytes(i);
        if (i == 0) {
            bytes[2] = kHeapSignature;
            bytes[3] = m_clientSignature;
            PutLittleEndian(bytes, 4, m_userRoot, 4);
            WriteFillLevels(bytes, 8, 0, kFirstBitmapBlock, sizes);
        } else if (IsBitmapBlock(i)) {
            WriteFillLevels(bytes, 2, i, kBlocksPerBitmap, sizes);
        }
        data.blocks.push_back(std::move(bytes));
    }
    return data;
}

}  // namespace pst
