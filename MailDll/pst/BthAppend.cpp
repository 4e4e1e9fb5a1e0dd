// Right-edge appends to a stored B-tree on a heap (see BthAppend.h). The 8-byte header: type
// 0xB5, key size, data size, index level count, HID of the top level; index records are a key
// and the 4-byte HID of a node one level down.
#include "MailDll/pst/BthAppend.h"

#include <set>
#include <stdexcept>
#include <string>

#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/HeapReader.h"

namespace pst {

namespace {

constexpr std::uint8_t kBthType = 0xB5;
constexpr std::size_t kBthHeaderSize = 8;
constexpr std::size_t kHidSize = 4;

[[noreturn]] void Damaged(const char* what) { throw std::runtime_error(std::string("B-tree: ") + what); }

// Little-endian keys: the last byte is the most significant.
bool KeyLess(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

}  // namespace

BthAppend::BthAppend(HeapEdit& heap, std::uint32_t headerHid, std::size_t keySize)
    : m_heap(heap), m_headerHid(headerHid), m_keySize(keySize) {
    const auto header = m_heap.Allocation(headerHid);
    if (header.size() < kBthHeaderSize || header[0] != kBthType || header[1] != keySize || header[2] == 0)
        Damaged("not a B-tree of the expected kind");
    m_dataSize = header[2];
    const std::size_t levels = header[3];
    if (levels > kMaxBthLevels) Damaged("too many index levels");
    std::uint32_t hid = ReadLittleEndian(header, 4, kHidSize);
    if (hid == 0) {
        m_edge.push_back({});
        return;
    }
    m_edge.resize(levels + 1);
    std::set<std::uint32_t> seen;
    for (std::size_t level = levels + 1; level-- > 0;) {
        if (!seen.insert(hid).second) Damaged("node met twice on the way down");
        EdgeNode& node = m_edge[level];
        node.hid = hid;
        node.records = m_heap.Allocation(hid);
        const std::size_t step = RecordSize(level);
        if (node.records.empty() || node.records.size() % step != 0) Damaged("node empty or cut short");
        if (level > 0) hid = ReadLittleEndian(node.records, node.records.size() - kHidSize, kHidSize);
    }
    const auto& leaf = m_edge.front().records;
    m_lastKey.emplace(leaf.end() - static_cast<std::ptrdiff_t>(RecordSize(0)),
                      leaf.end() - static_cast<std::ptrdiff_t>(m_dataSize));
}

std::size_t BthAppend::RecordSize(std::size_t level) const {
    return m_keySize + (level == 0 ? m_dataSize : kHidSize);
}

std::optional<std::vector<std::uint8_t>> BthAppend::LastKey() const { return m_lastKey; }

void BthAppend::Add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    if (key.size() != m_keySize || data.size() != m_dataSize)
        throw std::invalid_argument("B-tree: record of the wrong size");
    if (m_lastKey && !KeyLess(*m_lastKey, key)) throw std::invalid_argument("B-tree: key does not sort last");
    std::vector<std::uint8_t> record(key.begin(), key.end());
    record.insert(record.end(), data.begin(), data.end());
    m_lastKey.emplace(key.begin(), key.end());
    Push(0, std::move(record));
}

// A node holds the records that fit in the largest allocation.
void BthAppend::Push(std::size_t level, std::vector<std::uint8_t> record) {
    const std::size_t capacity = kMaxHeapAllocation / RecordSize(level) * RecordSize(level);
    EdgeNode& node = m_edge[level];
    if (!node.records.empty() && node.records.size() + record.size() > capacity) {
        Split(level, std::span<const std::uint8_t>(record).first(m_keySize));
    }
    EdgeNode& open = m_edge[level];
    open.records.insert(open.records.end(), record.begin(), record.end());
    open.changed = true;
}

// The node at the level is closed (stored, its parent's last record naming it) and an empty one
// takes its place, named in the level above by the key its first record will have.
void BthAppend::Split(std::size_t level, std::span<const std::uint8_t> firstKeyOfNext) {
    const std::uint32_t hid = Store(m_edge[level]);
    if (level + 1 == m_edge.size()) {
        if (m_edge.size() > kMaxBthLevels) throw std::length_error("B-tree: too many index levels");
        std::vector<std::uint8_t> top(m_edge[level].records.begin(),
                                      m_edge[level].records.begin() + static_cast<std::ptrdiff_t>(m_keySize));
        AppendLittleEndian(top, hid, kHidSize);
        m_edge.push_back({std::nullopt, std::move(top), true});
    } else {
        PointLastRecordAt(level + 1, hid);
    }
    m_edge[level] = {};
    std::vector<std::uint8_t> index(firstKeyOfNext.begin(), firstKeyOfNext.end());
    AppendLittleEndian(index, 0, kHidSize);  // named once the node is stored
    Push(level + 1, std::move(index));
}

void BthAppend::PointLastRecordAt(std::size_t level, std::uint32_t hid) {
    EdgeNode& parent = m_edge[level];
    const std::size_t at = parent.records.size() - kHidSize;
    if (ReadLittleEndian(parent.records, at, kHidSize) == hid) return;
    PutLittleEndian(parent.records, at, hid, kHidSize);
    parent.changed = true;
}

std::uint32_t BthAppend::Store(EdgeNode& node) {
    if (node.hid && !node.changed) return *node.hid;
    if (node.hid && m_heap.Replace(*node.hid, node.records)) {
        node.changed = false;
        return *node.hid;
    }
    const std::uint32_t hid = m_heap.Allocate(node.records);
    if (node.hid) m_heap.Free(*node.hid);
    node.hid = hid;
    node.changed = false;
    return hid;
}

void BthAppend::Finish() {
    std::uint32_t root = 0;
    for (std::size_t level = 0; level < m_edge.size(); ++level) {
        if (m_edge[level].records.empty()) break;  // a tree still without records
        const std::uint32_t hid = Store(m_edge[level]);
        if (level + 1 < m_edge.size())
            PointLastRecordAt(level + 1, hid);
        else
            root = hid;
    }
    std::vector<std::uint8_t> header{kBthType, static_cast<std::uint8_t>(m_keySize),
                                     static_cast<std::uint8_t>(m_dataSize),
                                     static_cast<std::uint8_t>(m_edge.size() - 1)};
    AppendLittleEndian(header, root, kHidSize);
    if (m_heap.Allocation(m_headerHid) != header && !m_heap.Replace(m_headerHid, header))
        throw std::runtime_error("B-tree: header does not fit its block");
}

}  // namespace pst
