// Property context (PC): the heap with client signature 0xBC whose B-tree-on-heap maps each
// property id to its type and value reference. This part reads the records and tells where each
// value lies: in the record itself, in a heap allocation, or in a subnode of the node. Turning
// them into property values (and spilling subnode values to files) is the parser's part, in
// PropertyContext.cpp.
//
// Validated here: the heap signature, the page map's size, at least three allocation starts,
// the client signature (unless any is accepted), and a BTH header in the first allocation with
// 2-byte keys and 6-byte entries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "shared/PropertyIds.h"

// One 8-byte PC record.
struct PcRecord {
    std::uint16_t id = 0;                     // wPropId
    std::uint16_t type = 0;                   // wPropType
    std::uint32_t hnid = 0;                   // dwValueHnid
    std::span<const std::uint8_t> hnidBytes;  // the 4 bytes of dwValueHnid
};

// Where a record's value lies.
struct PcValue {
    enum class Source { None, Bytes, Subnode };
    Source source = Source::None;
    std::span<const std::uint8_t> bytes;  // Bytes: the value (inside the heap)
    std::uint32_t subnodeNid = 0;         // Subnode: the subnode that holds the value
};

namespace propertycontext {

inline constexpr std::uint16_t kIdTransportHeaders = propid::kTransportMessageHeaders;
inline constexpr std::uint16_t kIdAttachData = propid::kAttachData;
// Node data smaller than this holds no property context.
inline constexpr std::size_t kMinimumSize = 16;

// Types whose value is the 4 bytes of dwValueHnid itself (PT_SHORT, PT_LONG, PT_FLOAT,
// PT_ERROR, PT_BOOLEAN and the types 0 to 2).
bool IsInlineType(std::uint16_t type);

// Splits bytes into whole 8-byte records (a rest shorter than 8 bytes is ignored).
void ReadBthRecords(std::span<const std::uint8_t> bytes, std::vector<PcRecord>& records);

// The records of the heap's property context in BTH order; false (no records) when the heap is
// not a property context. With anyClientSignature the client signature is not checked.
bool ReadRecords(const CHeapOnNode& heap, bool anyClientSignature, std::vector<PcRecord>& records);

// Where the record's value lies: inline types in the record; other types through the HNID
// (0: none; a HID: its allocation, none when it does not resolve; otherwise a subnode).
PcValue LocateValue(const CHeapOnNode& heap, const PcRecord& record);

}  // namespace propertycontext
