// A heap changed in place block by block (see HeapEdit.h). A block's bytes: its header, the
// allocations one after another, padding to an even offset, then the page map (allocation count,
// free count, count + 1 start offsets) whose offset the block's first two bytes give.
#include "MailDll/pst/HeapEdit.h"

#include <stdexcept>
#include <string>

#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/HeapReader.h"

namespace pst {

namespace {

// Edits a heap through a cache of parsed blocks. Load fetches a block through the callback when it
// is first needed and keeps it in m_blocks as a header and a list of allocations. Replace,
// Allocate and Free change that list and mark the block; offsets are worked out again only in
// Serialize. ChangedBlocks comes last: it writes the fill levels, which can mark further blocks,
// and returns the marked ones serialized.
constexpr std::size_t kHeapHeaderSize = 12;    // ibHnpm, bSig, bClientSig, hidUserRoot, rgbFillLevel
constexpr std::size_t kBitmapHeaderSize = 66;  // ibHnpm, rgbFillLevel of 128 blocks
constexpr std::size_t kPageHeaderSize = 2;     // ibHnpm
constexpr std::size_t kHeapFillLevels = 8;     // at byte 8 of block 0
constexpr std::size_t kFirstBitmapBlock = 8;
constexpr std::size_t kBlocksPerBitmap = 128;
constexpr std::size_t kMaxAllocationsPerBlock = 0x7FF;  // the 11 index bits of a HID
constexpr std::size_t kMaxBlocks = 0x10000;             // the 16 block bits of a HID

[[noreturn]] void Damaged(const char* what) { throw std::runtime_error(std::string("heap: ") + what); }

bool IsBitmapBlock(std::size_t index) {
    return index >= kFirstBitmapBlock && (index - kFirstBitmapBlock) % kBlocksPerBitmap == 0;
}

std::size_t HeaderSizeOf(std::size_t index) {
    if (index == 0) return kHeapHeaderSize;
    return IsBitmapBlock(index) ? kBitmapHeaderSize : kPageHeaderSize;
}

// The block whose header holds the fill level of a block, and where that nibble's byte is.
std::pair<std::size_t, std::size_t> FillLevelPlace(std::size_t index) {
    if (index < kFirstBitmapBlock) return {0, kHeapFillLevels + index / 2};
    // Block 139 is 131 past the first bitmap block and 131 % 128 = 3, so its bitmap block is 136
    // and its nibble is in byte 2 + 3 / 2 = 3. Bitmap blocks have even indexes, so WriteFillLevels
    // can pick the nibble by the parity of the index itself.
    const std::size_t bitmap = index - (index - kFirstBitmapBlock) % kBlocksPerBitmap;
    return {bitmap, kPageHeaderSize + (index - bitmap) / 2};
}

}  // namespace

HeapEdit::HeapEdit(std::function<Bytes(std::size_t)> readBlock, std::size_t blockCount)
    : m_readBlock(std::move(readBlock)), m_blockCount(blockCount) {
    if (blockCount == 0 || blockCount > kMaxBlocks) Damaged("no blocks, or more than HIDs name");
}

HeapEdit::Block HeapEdit::Parse(const Bytes& bytes, std::size_t index) {
    const std::size_t map = ReadLittleEndian(bytes, 0, 2);
    const std::size_t count = ReadLittleEndian(bytes, map, 2);
    Block block;
    block.freeCount = ReadLittleEndian(bytes, map + 2, 2);
    std::size_t begin = ReadLittleEndian(bytes, map + 4, 2);
    // Reading the count at map has already shown that map lies within the bytes, so offsets held
    // to map are valid for the iterators below. A header longer than the index calls for is
    // accepted and kept whole.
    if (begin < HeaderSizeOf(index) || begin > map || count > kMaxAllocationsPerBlock)
        Damaged("block header or page map out of place");
    block.header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(begin));
    for (std::size_t i = 1; i <= count; ++i) {
        // Each entry is one allocation's end and the next one's begin. Equal values give an empty
        // allocation, which is kept so that later ones hold their position.
        const std::size_t end = ReadLittleEndian(bytes, map + 4 + 2 * i, 2);
        if (end < begin || end > map) Damaged("allocation outside its block");
        block.allocations.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
    }
    return block;
}

// Must equal the length Serialize produces, since the limit checks and fill levels rely on it. A
// 2-byte header with allocations of 7 and 0 bytes gives 10 + 4 + 6 = 20.
std::size_t HeapEdit::SizeOf(const Block& block) {
    std::size_t used = block.header.size();
    for (const Bytes& allocation : block.allocations) used += allocation.size();
    return (used + 1) / 2 * 2 + 4 + 2 * (block.allocations.size() + 1);
}

HeapEdit::Bytes HeapEdit::Serialize(const Block& block) {
    Bytes bytes = block.header;
    std::vector<std::size_t> starts{bytes.size()};
    for (const Bytes& allocation : block.allocations) {
        bytes.insert(bytes.end(), allocation.begin(), allocation.end());
        starts.push_back(bytes.size());
    }
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    // Replaces the page-map offset carried over in the header, and has to come before the appends
    // move the end.
    PutLittleEndian(bytes, 0, bytes.size(), 2);  // ibHnpm
    AppendLittleEndian(bytes, block.allocations.size(), 2);
    AppendLittleEndian(bytes, block.freeCount, 2);
    for (const std::size_t start : starts) AppendLittleEndian(bytes, start, 2);
    return bytes;
}

HeapEdit::Block& HeapEdit::Load(std::size_t index) {
    if (index >= m_blockCount) Damaged("HID names a block the heap does not have");
    if (const auto found = m_blocks.find(index); found != m_blocks.end()) return found->second;
    // A Parse that throws leaves no entry behind. std::map keeps references valid as it grows, so
    // a returned Block survives the loading of others.
    return m_blocks.emplace(index, Parse(m_readBlock(index), index)).first->second;
}

HeapEdit::Block& HeapEdit::BlockOf(std::uint32_t hid, std::size_t& index) {
    const std::size_t allocation = (hid >> 5) & 0x7FF;
    Block& block = Load(hid >> 16);
    if ((hid & 0x1F) != 0 || allocation == 0 || allocation > block.allocations.size())
        Damaged("no allocation for the HID");
    index = allocation - 1;
    return block;
}

std::uint8_t HeapEdit::ClientSignature() { return Load(0).header.at(3); }

std::uint32_t HeapEdit::UserRoot() { return ReadLittleEndian(Load(0).header, 4, 4); }

HeapEdit::Bytes HeapEdit::Allocation(std::uint32_t hid) {
    std::size_t index = 0;
    return BlockOf(hid, index).allocations[index];
}

bool HeapEdit::Replace(std::uint32_t hid, std::span<const std::uint8_t> bytes) {
    std::size_t index = 0;
    Block& block = BlockOf(hid, index);
    Bytes old(bytes.begin(), bytes.end());
    // The new bytes are swapped in so that SizeOf measures the real result; on failure a second
    // swap restores the old ones.
    old.swap(block.allocations[index]);
    if (SizeOf(block) > kMaxBlockData) {
        old.swap(block.allocations[index]);
        return false;
    }
    block.changed = true;
    return true;
}

std::uint32_t HeapEdit::Allocate(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxHeapAllocation)
        throw std::invalid_argument("heap: allocation size out of range");
    Block* last = &Load(m_blockCount - 1);
    last->allocations.emplace_back(bytes.begin(), bytes.end());
    // The allocation is appended on trial and taken back if it breaks either limit, so the
    // length_error below leaves the last block as it was.
    if (last->allocations.size() > kMaxAllocationsPerBlock || SizeOf(*last) > kMaxBlockData) {
        last->allocations.pop_back();
        if (m_blockCount >= kMaxBlocks) throw std::length_error("heap: no room for another block");
        Block added;
        added.header.assign(HeaderSizeOf(m_blockCount), 0);
        // m_blockCount is the new block's index until this increments it; afterwards m_blockCount
        // - 1 names the target block whether or not one was added.
        last = &m_blocks.emplace(m_blockCount++, std::move(added)).first->second;
        last->allocations.emplace_back(bytes.begin(), bytes.end());
    }
    last->changed = true;
    return MakeHid(static_cast<std::uint32_t>(m_blockCount - 1),
                   static_cast<std::uint32_t>(last->allocations.size()));
}

void HeapEdit::Free(std::uint32_t hid) {
    std::size_t index = 0;
    Block& block = BlockOf(hid, index);
    // An allocation that is already empty must not be counted in freeCount again.
    if (block.allocations[index].empty()) return;
    block.allocations[index].clear();
    ++block.freeCount;
    block.changed = true;
}

// A changed block's fill level is written where the heap keeps it; the block holding it changes
// only when the level does.
void HeapEdit::WriteFillLevels() {
    // Levels are collected before any is written, as writing may load holder blocks and mark them
    // changed. A holder marked that way needs no new level itself, because a nibble doesn't alter
    // its size.
    std::vector<std::pair<std::size_t, std::uint8_t>> levels;
    for (const auto& [index, block] : m_blocks)
        if (block.changed) levels.emplace_back(index, HeapFillLevel(kMaxBlockData - SizeOf(block)));
    for (const auto& [index, level] : levels) {
        const auto [holder, at] = FillLevelPlace(index);
        Block& block = Load(holder);
        if (block.header.size() <= at) Damaged("header too short for its fill levels");
        const int shift = index % 2 == 0 ? 0 : 4;
        // Clears one nibble and keeps the other: level 9 for an odd index turns 0x53 into 0x03 |
        // 0x90 = 0x93.
        const auto updated =
            static_cast<std::uint8_t>((block.header[at] & ~(0x0F << shift)) | (level << shift));
        if (updated == block.header[at]) continue;
        block.header[at] = updated;
        block.changed = true;
    }
}

std::map<std::size_t, HeapEdit::Bytes> HeapEdit::ChangedBlocks() {
    // Must run before the loop, or the holder blocks it marks would be missed. The flags stay set,
    // so a later call returns these blocks again.
    WriteFillLevels();
    std::map<std::size_t, Bytes> changed;
    for (const auto& [index, block] : m_blocks)
        if (block.changed) changed.emplace(index, Serialize(block));
    return changed;
}

}  // namespace pst
