// Property context writing, multi-valued layouts and value placement (see PropertyContextBuilder.h).
#include "MailDll/pst/PropertyContextBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "MailDll/pst/BthBuilder.h"

namespace pst {

namespace {

// The heap's client signature, which marks its content as a property context.
constexpr std::uint8_t kClientPropertyContext = 0xBC;
constexpr std::size_t kInlineLimit = 4;

bool IsVariableType(std::uint16_t type) { return type == 0x001E || type == 0x001F || type == 0x0102; }

// Types whose values are the 4 bytes of the record's value reference.
bool IsInlineType(std::uint16_t type) {
    // The variable-type test is needed because FixedValueSize returns 0 for those types, which
    // would pass the size limit.
    return !IsMultiValued(type) && !IsVariableType(type) && FixedValueSize(type) <= kInlineLimit;
}

// Two bytes of type and four of reference: the 6-byte data size the tree is created with.
std::vector<std::uint8_t> RecordData(std::uint16_t type, std::uint32_t reference) {
    std::vector<std::uint8_t> data;
    AppendLittleEndian(data, type, 2);
    AppendLittleEndian(data, reference, 4);
    return data;
}

// The first byte becomes the lowest, so storing the reference little-endian gives back the value's
// bytes: 34 12 becomes 0x1234 and is stored as 34 12 00 00. Takes at most 4 bytes, as a longer
// value would shift past 32 bits.
std::uint32_t InlineReference(std::span<const std::uint8_t> value) {
    std::uint32_t reference = 0;
    for (std::size_t i = 0; i < value.size(); ++i) reference |= std::uint32_t{value[i]} << (8 * i);
    return reference;
}

}  // namespace

std::size_t FixedValueSize(std::uint16_t type) {
    // The multi-valued flag is masked off, so 0x101F is looked up as 0x001F.
    switch (type & ~0x1000) {
        case 0x000B:
            return 1;  // boolean
        case 0x0002:
            return 2;  // 16-bit integer
        case 0x0003:
        case 0x0004:
        case 0x000A:
            return 4;  // 32-bit integer, float, error
        case 0x0005:
        case 0x0006:
        case 0x0007:
        case 0x0014:
        case 0x0040:
            return 8;  // doubles, 64-bit, time
        case 0x0048:
            return 16;  // GUID
        case 0x001E:
        case 0x001F:
        case 0x0102:
            return 0;  // strings, binary
        default:
            throw std::invalid_argument("property type not supported");
    }
}

std::vector<std::uint8_t> EncodeMultiValued(std::uint16_t type,
                                            const std::vector<std::vector<std::uint8_t>>& items) {
    if (!IsMultiValued(type) || type == 0x100B) throw std::invalid_argument("not a multi-valued type");
    const std::size_t itemSize = FixedValueSize(type);
    std::vector<std::uint8_t> bytes;
    // Fixed-size items get no count; it follows from the length divided by the item size.
    if (itemSize != 0) {
        for (const auto& item : items) {
            if (item.size() != itemSize) throw std::invalid_argument("multi-valued item of the wrong size");
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        return bytes;
    }
    AppendLittleEndian(bytes, items.size(), 4);
    // The first item starts after the count and the offset table. Two items of 3 and 5 bytes get
    // offsets 12 and 15, 20 bytes in all.
    std::size_t offset = 4 + 4 * items.size();
    for (const auto& item : items) {
        AppendLittleEndian(bytes, offset, 4);
        offset += item.size();
    }
    for (const auto& item : items) bytes.insert(bytes.end(), item.begin(), item.end());
    return bytes;
}

NodeData CutIntoBlocks(std::span<const std::uint8_t> bytes) {
    NodeData data;
    // 10000 bytes become blocks of 8176 and 1824.
    for (std::size_t at = 0; at < bytes.size(); at += kMaxBlockData) {
        const auto part = bytes.subspan(at, std::min(kMaxBlockData, bytes.size() - at));
        data.blocks.emplace_back(part.begin(), part.end());
    }
    return data;
}

std::uint32_t ValuePlacer::Place(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    if (bytes.size() <= kMaxHeapAllocation) return m_heap.Allocate(bytes);
    return AddSubnode(CutIntoBlocks(bytes));
}

std::uint32_t ValuePlacer::AddSubnode(NodeData data) {
    SubnodeContent subnode;
    // Index 1 gives NID 0x3F, index 2 gives 0x5F; the index advances with each subnode, so NIDs do
    // not repeat within one placer.
    subnode.nid = MakeValueSubnodeNid(m_nextIndex++);
    subnode.data = std::move(data);
    m_subnodes.push_back(std::move(subnode));
    return m_subnodes.back().nid;
}

// The tree and the small values share one heap, while the placer appends large values straight to
// content.subnodes.
NodeContent BuildPropertyContext(std::span<const PcProperty> properties, std::uint32_t firstSubnodeIndex) {
    NodeContent content;
    HeapBuilder heap(kClientPropertyContext);
    BthBuilder tree(heap, 2, 6);  // the header is the first allocation
    heap.SetUserRoot(tree.HeaderHid());
    ValuePlacer placer(heap, firstSubnodeIndex, content.subnodes);
    for (const PcProperty& property : properties) {
        const std::size_t size = FixedValueSize(property.type);
        // Multi-valued types are exempt, as their length depends on the item count. For inline
        // types this check also guarantees the 4-byte limit InlineReference needs.
        const bool sized = size != 0 && !IsMultiValued(property.type);
        if (sized && property.value.size() != size)
            throw std::invalid_argument("fixed-size value of the wrong size");
        const std::uint32_t reference =
            IsInlineType(property.type) ? InlineReference(property.value) : placer.Place(property.value);
        std::vector<std::uint8_t> key;
        AppendLittleEndian(key, property.id, 2);
        tree.Add(key, RecordData(property.type, reference));
    }
    // The tree lives in the heap, so it is finished before the heap is turned into blocks.
    tree.Finish();
    content.data = heap.Build();
    return content;
}

}  // namespace pst
