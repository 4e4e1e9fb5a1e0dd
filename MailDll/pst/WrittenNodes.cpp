// Changing a property context this writer built. A heap block starts with the offset of its page map
// (allocation count, free count, then count + 1 start offsets); the heap header in block 0 names
// the user root at byte 4. A property context's B-tree header (type, key size, data
// size, index levels, root HID) leads to 8-byte records: id, type, value or value reference.
#include "MailDll/pst/WrittenNodes.h"

#include <stdexcept>
#include <utility>

#include "MailDll/pst/HeapBuilder.h"

namespace pst {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t ReadLe(const Bytes& bytes, std::size_t at, std::size_t width) {
    if (at + width > bytes.size()) throw std::runtime_error("written node too short");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// Where an allocation lies: its block and its start in the block.
std::pair<std::size_t, std::size_t> AllocationPlace(const NodeData& data, std::uint32_t hid) {
    const std::size_t blockIndex = hid >> 16, index = (hid >> 5) & 0x7FF;
    if (blockIndex >= data.blocks.size() || index == 0 || (hid & 0x1F) != 0)
        throw std::runtime_error("no heap allocation for the reference");
    const Bytes& block = data.blocks[blockIndex];
    const std::size_t map = ReadLe(block, 0, 2);
    if (index > ReadLe(block, map, 2)) throw std::runtime_error("no heap allocation for the reference");
    return {blockIndex, ReadLe(block, map + 4 + 2 * (index - 1), 2)};
}

Bytes HeapAllocation(const NodeData& data, std::uint32_t hid) {
    const std::size_t blockIndex = hid >> 16, index = (hid >> 5) & 0x7FF;
    if (blockIndex >= data.blocks.size() || index == 0 || (hid & 0x1F) != 0)
        throw std::runtime_error("no heap allocation for the reference");
    const Bytes& block = data.blocks[blockIndex];
    const std::size_t map = ReadLe(block, 0, 2);
    if (index > ReadLe(block, map, 2)) throw std::runtime_error("no heap allocation for the reference");
    const std::size_t begin = ReadLe(block, map + 4 + 2 * (index - 1), 2);
    const std::size_t end = ReadLe(block, map + 4 + 2 * index, 2);
    if (begin > end || end > block.size()) throw std::runtime_error("bad heap allocation");
    return Bytes(block.begin() + static_cast<std::ptrdiff_t>(begin),
                 block.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes UserRoot(const NodeData& data) {
    if (data.blocks.empty()) throw std::runtime_error("written node without data");
    return HeapAllocation(data, ReadLe(data.blocks[0], 4, 4));
}

}  // namespace

void ChangePropertyType(NodeData& data, std::uint16_t id, std::uint16_t oldType, std::uint16_t newType) {
    const Bytes header = UserRoot(data);
    if (ReadLe(header, 3, 1) != 0) throw std::runtime_error("property context with index levels");
    const std::uint32_t root = ReadLe(header, 4, 4);
    const std::size_t count = root == 0 ? 0 : HeapAllocation(data, root).size() / 8;
    const auto [blockIndex, start] =
        root == 0 ? std::pair<std::size_t, std::size_t>{} : AllocationPlace(data, root);
    Bytes& block = data.blocks[blockIndex];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = start + 8 * i;
        if (ReadLe(block, at, 2) == id && ReadLe(block, at + 2, 2) == oldType) {
            PutLittleEndian(block, at + 2, newType, 2);
            return;
        }
    }
    throw std::runtime_error("property to change not found");
}

}  // namespace pst
