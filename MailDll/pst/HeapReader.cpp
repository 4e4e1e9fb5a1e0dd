// Heap allocations, B-trees on heaps and value references of nodes read back (see HeapReader.h).
#include "MailDll/pst/HeapReader.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace pst {

namespace {

// Resolves HIDs in stored heap blocks to checked views and flattens the trees built on them.
// HeapAllocationBytes finds an allocation through its block's page map, and the tree code goes
// through it for the header and for each level. ReadBthRecords checks the tree header, then
// WalkLevel descends to the leaves. The records hold spans into the NodeData, which must outlive
// them, while ResolveValueReference returns a copy.
constexpr std::uint8_t kHeapSignature = 0xEC;
constexpr std::uint8_t kBthType = 0xB5;
constexpr std::size_t kBthHeaderSize = 8;
constexpr std::size_t kHidIndexSize = 4;

// Being noreturn lets ResolveValueReference end in a call to this without a return value.
[[noreturn]] void Damaged(const char* what) { throw std::runtime_error(std::string("heap: ") + what); }

// Follows one level down; each allocation may be visited once, so a tree whose index records loop
// or share a child cannot make the walk run long.
void WalkLevel(const NodeData& data, std::uint32_t hid, int level, std::size_t keySize, std::size_t dataSize,
               std::set<std::uint32_t>& visited, std::vector<BthRecord>& out) {
    if (!visited.insert(hid).second) Damaged("B-tree level reached twice");
    const auto bytes = HeapAllocationBytes(data, hid);
    // Leaf records are key plus data, index records key plus a 4-byte HID: with keySize 2 and
    // dataSize 6 the step is 8 at level 0 and 6 above it.
    const std::size_t step = keySize + (level == 0 ? dataSize : kHidIndexSize);
    if (bytes.size() % step != 0) Damaged("B-tree records cut short");
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const auto key = bytes.subspan(at, keySize);
        if (level == 0) {
            out.push_back({key, bytes.subspan(at + keySize, dataSize)});
        } else {
            // Each child is walked to its leaves before the next record is read, so out keeps the
            // stored order. The level falls by one per call, which bounds the recursion depth.
            WalkLevel(data, ReadLittleEndian(bytes, at + keySize, kHidIndexSize), level - 1, keySize,
                      dataSize, visited, out);
        }
    }
}

}  // namespace

std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    // Testing the offset first keeps the unsigned subtraction from wrapping. The width must be at
    // most 4, the bytes of value.
    if (at > bytes.size() || width > bytes.size() - at) Damaged("read past the end");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

std::span<const std::uint8_t> HeapAllocationBytes(const NodeData& data, std::uint32_t hid) {
    const std::size_t blockIndex = hid >> 16, index = (hid >> 5) & 0x7FF;
    if ((hid & 0x1F) != 0 || index == 0 || blockIndex >= data.blocks.size())
        Damaged("no allocation for the HID");
    const std::span<const std::uint8_t> block = data.blocks[blockIndex];
    const std::size_t map = ReadLittleEndian(block, 0, 2);
    if (index > ReadLittleEndian(block, map, 2)) Damaged("HID index past the page map");
    // HID 0x00010040 means block 1, index 2: its begin is read at map + 6 and its end, which is
    // the next entry, at map + 8.
    const std::size_t begin = ReadLittleEndian(block, map + 4 + 2 * (index - 1), 2);
    const std::size_t end = ReadLittleEndian(block, map + 4 + 2 * index, 2);
    if (begin > end || end > map) Damaged("allocation outside its block");
    return block.subspan(begin, end - begin);
}

std::uint32_t HeapUserRoot(const NodeData& data, std::uint8_t clientSignature) {
    if (data.blocks.empty()) Damaged("node without data");
    const std::span<const std::uint8_t> first = data.blocks[0];
    if (ReadLittleEndian(first, 2, 1) != kHeapSignature || ReadLittleEndian(first, 3, 1) != clientSignature)
        Damaged("not a heap of the expected kind");
    return ReadLittleEndian(first, 4, 4);
}

std::vector<BthRecord> ReadBthRecords(const NodeData& data, std::uint32_t headerHid, std::size_t keySize,
                                      std::span<const std::size_t> dataSizes) {
    const auto header = HeapAllocationBytes(data, headerHid);
    if (header.size() < kBthHeaderSize || header[0] != kBthType || header[1] != keySize)
        Damaged("not a B-tree of the expected kind");
    const std::size_t dataSize = header[2];
    const int levels = header[3];
    if (std::find(dataSizes.begin(), dataSizes.end(), dataSize) == dataSizes.end() || levels > kMaxBthLevels)
        Damaged("B-tree data size or depth out of range");
    std::vector<BthRecord> records;
    std::set<std::uint32_t> visited;
    const std::uint32_t root = ReadLittleEndian(header, 4, 4);
    // A root of 0 is an empty tree and gives no records. With levels 0 the root allocation holds
    // the leaf records itself.
    if (root != 0) WalkLevel(data, root, levels, keySize, dataSize, visited, records);
    return records;
}

std::vector<std::uint8_t> ResolveValueReference(const NodeContent& node, std::uint32_t reference) {
    // Zero also has its low five bits clear, so it must be handled before the HID test;
    // HeapAllocationBytes would throw for its index 0.
    if (reference == 0) return {};
    if ((reference & 0x1F) == 0) {
        const auto bytes = HeapAllocationBytes(node.data, reference);
        return {bytes.begin(), bytes.end()};
    }
    for (const SubnodeContent& subnode : node.subnodes) {
        if (subnode.nid != reference) continue;
        std::vector<std::uint8_t> joined;
        for (const auto& block : subnode.data.blocks) joined.insert(joined.end(), block.begin(), block.end());
        return joined;
    }
    Damaged("value reference names no subnode");
}

}  // namespace pst
