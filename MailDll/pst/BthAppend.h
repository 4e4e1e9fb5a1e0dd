// Records added at the right edge of a B-tree on a heap that is already stored, for keys above
// every key it holds: only the header, the index records on the way down to the last leaf and
// that leaf are read; the last leaf grows, and a full one is followed by a new leaf whose first
// key goes into the level above, which grows or splits the same way, up to a new top level when
// the top splits. Nodes hold as many records as a builder-made tree's do (those fitting in
// kMaxHeapAllocation bytes). A node whose block can't hold its grown allocation moves to a new
// allocation, and the record or header naming it follows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "MailDll/pst/HeapEdit.h"

namespace pst {

class BthAppend {
public:
    // Reads the header at headerHid and the right edge. Throws std::runtime_error when it is not a
    // B-tree with keys of keySize, has more than kMaxBthLevels index levels, or a node on the way
    // is empty, cut short or met twice.
    BthAppend(HeapEdit& heap, std::uint32_t headerHid, std::size_t keySize);

    std::size_t DataSize() const { return m_dataSize; }
    // The largest key (little-endian bytes); none for an empty tree.
    std::optional<std::vector<std::uint8_t>> LastKey() const;
    // Adds a record. Throws std::invalid_argument when the key does not sort after the last one or
    // key or data has another size.
    void Add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
    // Stores the changed nodes and the header in the heap.
    void Finish();

private:
    struct EdgeNode {
        std::optional<std::uint32_t> hid;  // none for a node not yet in the heap
        std::vector<std::uint8_t> records;
        bool changed = false;
    };

    std::size_t RecordSize(std::size_t level) const;
    void Push(std::size_t level, std::vector<std::uint8_t> record);
    void Split(std::size_t level, std::span<const std::uint8_t> firstKeyOfNext);
    std::uint32_t Store(EdgeNode& node);
    void PointLastRecordAt(std::size_t level, std::uint32_t hid);

    HeapEdit& m_heap;
    std::uint32_t m_headerHid;
    std::size_t m_keySize;
    std::size_t m_dataSize = 0;
    std::vector<EdgeNode> m_edge;  // the leaf first, the top level last
    std::optional<std::vector<std::uint8_t>> m_lastKey;
};

}  // namespace pst
