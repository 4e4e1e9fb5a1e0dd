// Heap-on-node page maps, HID resolution and B-tree-on-heap records (see HeapOnNode.h).
#include "HarrowmereDll/ltp/HeapOnNode.h"

#include "platform/ByteReader.h"

namespace heap {

void ReadHeapPageMap(std::span<const std::uint8_t> rgibAlloc, std::size_t count, std::uint16_t limit,
                     std::vector<std::uint16_t>& starts) {
    const ByteReader reader(rgibAlloc);
    for (std::size_t i = 0; i < count; ++i) {
        if (!reader.Has(i * 2, 2)) break;
        const std::uint16_t entry = reader.U16(i * 2);
        if (entry <= limit) starts.push_back(entry);
    }
}

bool ResolveHid(std::span<const std::uint8_t> block, std::uint32_t hid, std::size_t& start,
                std::size_t& end) {
    start = 0;
    end = 0;
    const ByteReader reader(block);
    const std::size_t index = HidIndex(hid);
    if (index == 0 || !reader.Has(0, 2)) return false;
    const std::size_t pageMap = reader.U16(0);
    // HNPAGEMAP: cAlloc, cFree, then cAlloc + 1 entries of rgibAlloc.
    if (!reader.Has(pageMap, 4) || index > reader.U16(pageMap)) return false;
    const std::size_t entry = pageMap + 4 + (index - 1) * 2;
    if (!reader.Has(entry, 4)) return false;
    const std::size_t first = reader.U16(entry);
    const std::size_t last = reader.U16(entry + 2);
    if (first >= last || last > block.size()) return false;
    start = first;
    end = last;
    return true;
}

bool ReadBthHeader(std::span<const std::uint8_t> bytes, BthHeader& header) {
    const ByteReader reader(bytes);
    if (!reader.Has(0, kBthHeaderSize)) return false;
    header.type = reader.U8(0);
    header.keySize = reader.U8(1);
    header.entrySize = reader.U8(2);
    header.levels = reader.U8(3);
    header.hidRoot = reader.U32(4);
    return true;
}

}  // namespace heap

bool CHeapOnNode::IsValid() const {
    const ByteReader reader(FirstBlock());
    if (!reader.Has(0, heap::kHeapHeaderSize) || reader.U8(2) != heap::kHeapSignature) return false;
    return reader.Has(reader.U16(0), 4);
}

std::span<const std::uint8_t> CHeapOnNode::FirstBlock() const {
    return m_blocks.empty() ? std::span<const std::uint8_t>()
                            : std::span<const std::uint8_t>(m_blocks.front());
}

std::uint8_t CHeapOnNode::ClientSignature() const { return ByteReader(FirstBlock()).U8(3); }

std::uint32_t CHeapOnNode::UserRoot() const { return ByteReader(FirstBlock()).U32(4); }

std::span<const std::uint8_t> CHeapOnNode::Allocation(std::uint32_t hid) const {
    if (!heap::IsHid(hid)) return {};
    const std::size_t blockIndex = heap::HidBlockIndex(hid);
    if (blockIndex >= m_blocks.size()) return {};
    const std::span<const std::uint8_t> block(m_blocks[blockIndex]);
    std::size_t start = 0;
    std::size_t end = 0;
    if (!heap::ResolveHid(block, hid, start, end)) return {};
    return block.subspan(start, end - start);
}

void CHeapOnNode::CollectBthRecords(const heap::BthHeader& header,
                                    std::vector<std::span<const std::uint8_t>>& records) const {
    if (heap::HidIndex(header.hidRoot) == 0 || header.keySize == 0) return;
    if (header.levels > heap::kMaxBthLevels) return;
    // A sound tree visits each allocation once, so it never reads more bytes than the heap holds;
    // index records that point at the same allocations again run out of this budget.
    std::size_t budget = 0;
    for (const auto& block : m_blocks) budget += block.size();
    CollectBthLevel(header.hidRoot, header.levels, header, budget, records);
}

void CHeapOnNode::CollectBthLevel(std::uint32_t hid, int level, const heap::BthHeader& header,
                                  std::size_t& budget,
                                  std::vector<std::span<const std::uint8_t>>& records) const {
    const std::span<const std::uint8_t> allocation = Allocation(hid);
    if (allocation.size() > budget) return;
    budget -= allocation.size();
    // Leaf records carry the data; index records a key and the HID of the level below.
    const std::size_t recordSize =
        level == 0 ? std::size_t{header.keySize} + header.entrySize : std::size_t{header.keySize} + 4;
    if (recordSize == 0) return;
    for (std::size_t offset = 0; offset + recordSize <= allocation.size(); offset += recordSize) {
        const std::span<const std::uint8_t> record = allocation.subspan(offset, recordSize);
        if (level == 0) {
            records.push_back(record);
        } else {
            CollectBthLevel(ByteReader(record).U32(header.keySize), level - 1, header, budget, records);
        }
    }
}
