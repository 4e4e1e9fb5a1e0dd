// B-tree-on-heap writing: sorting, leaf packing and index levels (see BthBuilder.h).
#include "MailDll/pst/BthBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace pst {

namespace {

// Builds the tree from the bottom up: records are only collected until the final step sorts them,
// rejects repeated keys and packs them into leaf allocations. The packing step hands back one
// index record per allocation, and that list goes through the same step again until a single
// record is left, whose HID becomes the root. The header's allocation is made first as zeros and
// filled in last, since the root and level count are known only then.
constexpr std::uint8_t kBthType = 0xB5;
constexpr std::size_t kBthHeaderSize = 8;
constexpr std::size_t kHidSize = 4;

// Little-endian keys: the last byte is the most significant.
bool KeyLess(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t keySize) {
    // Byte 1 outranks byte 0: key FF 00 (255) sorts before 00 01 (256), though a comparison from
    // the front would put it after.
    for (std::size_t i = keySize; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

}  // namespace

BthBuilder::BthBuilder(HeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize)
    : m_heap(heap), m_keySize(keySize), m_dataSize(dataSize) {
    if ((keySize != 2 && keySize != 4 && keySize != 8 && keySize != 16) || dataSize == 0 || dataSize > 32)
        throw std::invalid_argument("BTH: key or data size out of range");
    const std::vector<std::uint8_t> placeholder(kBthHeaderSize, 0);
    m_header = m_heap.Allocate(placeholder);
}

void BthBuilder::Add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    if (key.size() != m_keySize || data.size() != m_dataSize)
        throw std::invalid_argument("BTH: record of the wrong size");
    std::vector<std::uint8_t> record(key.begin(), key.end());
    record.insert(record.end(), data.begin(), data.end());
    m_records.push_back(std::move(record));
}

// Packs one level's records into allocations; returns an index record (first key, HID) for each.
std::vector<std::vector<std::uint8_t>> BthBuilder::PlaceLevel(
    const std::vector<std::vector<std::uint8_t>>& records) {
    // Rounding down keeps each record whole within one allocation. The list must not be empty,
    // because its first record gives the size; Finish calls this only when there are records.
    const std::size_t perAllocation = kMaxHeapAllocation / records.front().size();
    std::vector<std::vector<std::uint8_t>> index;
    for (std::size_t first = 0; first < records.size(); first += perAllocation) {
        const std::size_t last = std::min(records.size(), first + perAllocation);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = first; i < last; ++i)
            bytes.insert(bytes.end(), records[i].begin(), records[i].end());
        std::vector<std::uint8_t> entry(records[first].begin(), records[first].begin() + m_keySize);
        AppendLittleEndian(entry, m_heap.Allocate(bytes), kHidSize);
        index.push_back(std::move(entry));
    }
    return index;
}

void BthBuilder::Finish() {
    const std::size_t keySize = m_keySize;
    std::sort(m_records.begin(), m_records.end(),
              [keySize](const auto& a, const auto& b) { return KeyLess(a, b, keySize); });
    // After the sort equal keys are neighbours, so a pair that is not strictly ascending is a
    // repeat.
    for (std::size_t i = 1; i < m_records.size(); ++i) {
        if (!KeyLess(m_records[i - 1], m_records[i], keySize))
            throw std::invalid_argument("BTH: duplicate key");
    }
    std::uint32_t root = 0;
    std::uint8_t levels = 0;
    if (!m_records.empty()) {
        std::vector<std::vector<std::uint8_t>> level = PlaceLevel(m_records);
        // One leaf allocation leaves levels at 0 and the root names the leaf itself; three leaves
        // whose index records fit one allocation give levels 1.
        while (level.size() > 1) {
            level = PlaceLevel(level);
            ++levels;
        }
        root = static_cast<std::uint32_t>(level.front()[keySize] | level.front()[keySize + 1] << 8 |
                                          level.front()[keySize + 2] << 16 |
                                          static_cast<std::uint32_t>(level.front()[keySize + 3]) << 24);
    }
    std::vector<std::uint8_t> header{kBthType, m_keySize, m_dataSize, levels};
    AppendLittleEndian(header, root, kHidSize);
    m_heap.Overwrite(m_header, header);
}

}  // namespace pst
