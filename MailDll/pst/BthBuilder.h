// Writes a B-tree on a heap: records of a fixed key size and data size, sorted by key (keys
// compare as little-endian unsigned numbers). The 8-byte header (type 0xB5, key size, data size,
// index level count, HID of the top level) is allocated when the builder is made, so it comes
// before the records in the heap. Leaf records are packed into allocations of at most
// kMaxHeapAllocation bytes; when there is more than one, an index level of (first key, HID)
// records points at them, repeated until one allocation holds the top level. A tree without
// records has a top-level HID of 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "MailDll/pst/HeapBuilder.h"

namespace pst {

class BthBuilder {
public:
    // Allocates the header in the heap, which must outlive the builder. Throws
    // std::invalid_argument unless keySize is 2, 4, 8 or 16 and dataSize 1 to 32.
    BthBuilder(HeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize);

    std::uint32_t HeaderHid() const { return m_header; }

    // Adds a record. Throws std::invalid_argument when key or data has another size.
    void Add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

    // Allocates the records and index levels and writes the header. Throws std::invalid_argument
    // when two records have the same key.
    void Finish();

private:
    std::vector<std::vector<std::uint8_t>> PlaceLevel(const std::vector<std::vector<std::uint8_t>>& records);

    HeapBuilder& m_heap;
    std::uint8_t m_keySize;
    std::uint8_t m_dataSize;
    std::uint32_t m_header = 0;
    std::vector<std::vector<std::uint8_t>> m_records;  // key then data
};

}  // namespace pst
