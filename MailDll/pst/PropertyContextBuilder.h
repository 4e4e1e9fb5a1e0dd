// Writes a property context: a heap with client signature 0xBC whose B-tree (2-byte property id
// keys, 6-byte data: type and value reference) lists the properties. Values of at most 4 bytes
// (16- and 32-bit integers, 32-bit floats, error codes, booleans) sit in the record itself,
// zero-padded; other values go to a heap allocation, or to a subnode of the node when they are
// longer than kMaxHeapAllocation; an empty value has the reference 0.
//
// Also here, shared with the table context writer: the byte layout of multi-valued values, the
// sizes of fixed-size types and the placing of values in the heap or in subnodes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/NodeContent.h"

namespace pst {

// Node id type of the subnodes that hold large values (bits 0-4 of their NIDs).
inline constexpr std::uint32_t kValueSubnodeType = 0x1F;
constexpr std::uint32_t MakeValueSubnodeNid(std::uint32_t index) { return (index << 5) | kValueSubnodeType; }

// Bytes of one value of a fixed-size type (also the item size of its multi-valued form), 0 for
// variable-length types. Throws std::invalid_argument for a type not written here.
std::size_t FixedValueSize(std::uint16_t type);
inline bool IsMultiValued(std::uint16_t type) { return (type & 0x1000) != 0; }

// The bytes of a multi-valued value: items of fixed-size types one after another; strings and
// binaries as a 4-byte count, one 4-byte offset per item (from the value's start), then the items.
// Throws std::invalid_argument for a type that is not multi-valued or an item of the wrong size.
std::vector<std::uint8_t> EncodeMultiValued(std::uint16_t type,
                                            const std::vector<std::vector<std::uint8_t>>& items);

// Bytes cut into data blocks of at most kMaxBlockData bytes each (none for no bytes).
NodeData CutIntoBlocks(std::span<const std::uint8_t> bytes);

// Puts values in a heap or, when too large for it, in new subnodes numbered from a first index up.
class ValuePlacer {
public:
    ValuePlacer(HeapBuilder& heap, std::uint32_t firstSubnodeIndex, std::vector<SubnodeContent>& subnodes)
        : m_heap(heap), m_nextIndex(firstSubnodeIndex), m_subnodes(subnodes) {}

    // The reference of the value: 0 when empty, a HID, or the NID of a new subnode.
    std::uint32_t Place(std::span<const std::uint8_t> bytes);
    // A new subnode holding data; returns its NID.
    std::uint32_t AddSubnode(NodeData data);

private:
    HeapBuilder& m_heap;
    std::uint32_t m_nextIndex;
    std::vector<SubnodeContent>& m_subnodes;
};

struct PcProperty {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> value;  // multi-valued types: as EncodeMultiValued lays them out
};

// The node data and subnodes of a property context (nid and parentNid are left 0). Subnode NIDs
// use indexes firstSubnodeIndex, firstSubnodeIndex + 1, ... Throws std::invalid_argument for an
// unknown type, a fixed-size value of the wrong size or two properties with the same id.
NodeContent BuildPropertyContext(std::span<const PcProperty> properties, std::uint32_t firstSubnodeIndex = 1);

}  // namespace pst
