// Property and table contexts read back from their heaps (see ContextReader.h).
#include "MailDll/pst/ContextReader.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "MailDll/pst/HeapReader.h"

namespace pst {

namespace {

// Turns a node's heap into a property list or table rows. Both readers start at the heap's user
// root and walk a B-tree of small records, then take values from the record or row itself, or
// through a reference that a ValueReader follows while counting bytes against one budget per
// context. For a table the layout comes first, because it checks the header length later reads
// depend on and gives the width for cutting the matrix; the row index then decides which rows are
// returned and in what order.
constexpr std::uint8_t kClientPropertyContext = 0xBC;
constexpr std::uint8_t kClientTableContext = 0x7C;
constexpr std::uint8_t kTableSignature = 0x7C;
constexpr std::size_t kTableHeaderSize = 22;
constexpr std::size_t kColumnDescriptorSize = 8;

// Bytes of a known fixed-size type's value, 0 for variable-length and unknown types.
std::size_t KnownFixedSize(std::uint16_t type) {
    try {
        return FixedValueSize(type);
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

// Bytes of a property context value kept in the record itself; 0: the record holds a reference.
std::size_t InlineValueSize(std::uint16_t type) {
    const std::size_t size = IsMultiValued(type) ? 0 : KnownFixedSize(type);
    // A 2-byte type gives 2; an 8-byte type and an unknown one both give 0 and are read through a
    // reference.
    return size <= 4 ? size : 0;
}

// Whether a table cell holds a reference: every type but the known fixed-size ones of up to 8 bytes.
bool CellHoldsReference(std::uint16_t type) {
    // The limit differs from a property record's: an 8-byte value sits in the table cell itself
    // but is referenced from a property context.
    const std::size_t size = IsMultiValued(type) ? 0 : KnownFixedSize(type);
    return size == 0 || size > 8;
}

[[noreturn]] void Damaged(const char* what) { throw std::runtime_error(std::string("context: ") + what); }

// Reads the values references name. Each allocation or subnode holds one value, so all values
// together never exceed the bytes of the node and its subnodes: a context whose records all name
// one large subnode cannot make the reading allocate without bound.
class ValueReader {
public:
    explicit ValueReader(const NodeContent& node) : m_node(node) {
        for (const auto& block : node.data.blocks) m_left += block.size();
        for (const auto& subnode : node.subnodes)
            for (const auto& block : subnode.data.blocks) m_left += block.size();
    }

    std::vector<std::uint8_t> Read(std::uint32_t reference) {
        std::vector<std::uint8_t> value = ResolveValueReference(m_node, reference);
        // Checking before subtracting keeps the unsigned count from wrapping. With 100 bytes in
        // the node, a 60-byte value named twice passes once, leaving 40, and throws the second
        // time.
        if (value.size() > m_left) Damaged("values add up to more than the node holds");
        m_left -= value.size();
        return value;
    }

private:
    const NodeContent& m_node;
    std::size_t m_left = 0;
};

std::vector<std::uint8_t> PropertyValue(ValueReader& values, std::uint16_t type,
                                        std::span<const std::uint8_t> record) {
    const std::size_t inlineSize = InlineValueSize(type);
    // Bytes 0 and 1 hold the type, so a 2-byte value is bytes 2 and 3 and the rest of the field is
    // dropped.
    if (inlineSize != 0) return {record.begin() + 2, record.begin() + 2 + inlineSize};
    return values.Read(ReadLittleEndian(record, 2, 4));
}

// Each row's bytes, in matrix order, from one heap allocation or a subnode of whole-row blocks.
std::vector<std::span<const std::uint8_t>> MatrixRows(const NodeContent& node, std::uint32_t reference,
                                                      std::size_t width) {
    // The spans point into the node's own bytes, so the node must outlive them.
    std::vector<std::span<const std::uint8_t>> rows;
    const auto cut = [&](std::span<const std::uint8_t> bytes) {
        // The offset grows only while a full row remains, so the subtraction can't wrap. With
        // width 30 a 100-byte block gives rows at 0, 30 and 60; the last 10 bytes are skipped and
        // the next block starts a new row.
        for (std::size_t at = 0; width != 0 && bytes.size() - at >= width; at += width)
            rows.push_back(bytes.subspan(at, width));
    };
    if (reference == 0) return rows;
    // A HID has its low five bits clear; a set bit among them marks the reference as a subnode's
    // NID.
    if ((reference & 0x1F) == 0) {
        cut(HeapAllocationBytes(node.data, reference));
        return rows;
    }
    const auto subnode = std::find_if(node.subnodes.begin(), node.subnodes.end(),
                                      [&](const SubnodeContent& s) { return s.nid == reference; });
    if (subnode == node.subnodes.end()) Damaged("row matrix subnode missing");
    for (const auto& block : subnode->data.blocks) cut(block);
    return rows;
}

// (row position, row id) of every row index record, by position; notes the width of a position.
std::vector<std::pair<std::uint32_t, std::uint32_t>> RowIndex(const NodeData& data, std::uint32_t hid,
                                                              TcRowLayout& layout) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
    if (hid == 0) return positions;
    static constexpr std::array<std::size_t, 2> kPositionSizes{2, 4};
    const auto records = ReadBthRecords(data, hid, 4, kPositionSizes);
    layout.rowPositionSize = static_cast<std::uint8_t>(HeapAllocationBytes(data, hid)[2]);
    // 2-byte row positions are the ANSI stores' form, whose blocks hold 4 bytes more.
    if (layout.rowPositionSize == 2) layout.matrixBlockBytes = kMaxAnsiBlockData;
    for (const BthRecord& record : records)
        positions.emplace_back(ReadLittleEndian(record.data, 0, record.data.size()),
                               ReadLittleEndian(record.key, 0, 4));
    // Pairs order by position first, so two rows claiming one position end up side by side for the
    // check below, whatever their ids.
    std::sort(positions.begin(), positions.end());
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i].first == positions[i - 1].first) Damaged("two rows at one position");
    return positions;
}

TcRow ReadRow(ValueReader& values, const TcRowLayout& layout, std::uint32_t id,
              std::span<const std::uint8_t> bytes) {
    TcRow row{id, {}};
    for (const TcCellPlace& cell : layout.cells) {
        // The id is already in row.id, so row.cells gets no entry for this column and its indexes
        // fall one behind layout.cells from here on.
        if (cell.id == kRowIdColumn && cell.type == kRowIdType) continue;
        const std::uint8_t bits = bytes[layout.endOf1ByteCells + cell.bit / 8];
        // Bits count from the high end of each bitmap byte: bit 10 is tested in byte 1 with mask
        // 0x20. A clear bit still adds an empty entry, which keeps later cells lined up with their
        // columns.
        if ((bits & (0x80u >> (cell.bit % 8))) == 0) {
            row.cells.emplace_back();
        } else if (CellHoldsReference(cell.type)) {
            row.cells.emplace_back(values.Read(ReadLittleEndian(bytes, cell.offset, 4)));
        } else {
            row.cells.emplace_back(std::vector<std::uint8_t>(bytes.begin() + cell.offset,
                                                             bytes.begin() + cell.offset + cell.size));
        }
    }
    return row;
}

}  // namespace

TcRowLayout ReadTableLayout(std::span<const std::uint8_t> header) {
    if (header.size() < kTableHeaderSize || header[0] != kTableSignature) Damaged("not a table header");
    const std::size_t count = header[1];
    // Three columns need 22 + 3 * 8 = 46 bytes; with this settled, the loop below can't read past
    // the header.
    if (header.size() < kTableHeaderSize + count * kColumnDescriptorSize) Damaged("table header cut short");
    TcRowLayout layout;
    layout.endOf4ByteCells = static_cast<std::uint16_t>(ReadLittleEndian(header, 2, 2));
    layout.endOf2ByteCells = static_cast<std::uint16_t>(ReadLittleEndian(header, 4, 2));
    layout.endOf1ByteCells = static_cast<std::uint16_t>(ReadLittleEndian(header, 6, 2));
    layout.rowWidth = static_cast<std::uint16_t>(ReadLittleEndian(header, 8, 2));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kTableHeaderSize + i * kColumnDescriptorSize;
        const std::uint32_t tag = ReadLittleEndian(header, at, 4);
        layout.cells.push_back({static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag),
                                static_cast<std::uint16_t>(ReadLittleEndian(header, at + 4, 2)),
                                header[at + 6], header[at + 7]});
    }
    // ReadRow uses these offsets without checking them again, so a bad layout has to stop here.
    if (!IsValidRowLayout(layout)) Damaged("table layout out of the row");
    return layout;
}

std::vector<PcProperty> ReadPropertyContext(const NodeContent& node) {
    static constexpr std::array<std::size_t, 1> kRecordSize{6};
    const std::uint32_t root = HeapUserRoot(node.data, kClientPropertyContext);
    ValueReader values(node);
    std::vector<PcProperty> properties;
    for (const BthRecord& record : ReadBthRecords(node.data, root, 2, kRecordSize)) {
        const auto type = static_cast<std::uint16_t>(ReadLittleEndian(record.data, 0, 2));
        properties.push_back({static_cast<std::uint16_t>(ReadLittleEndian(record.key, 0, 2)), type,
                              PropertyValue(values, type, record.data)});
    }
    return properties;
}

StoredTable ReadTableContext(const NodeContent& node) {
    const auto header = HeapAllocationBytes(node.data, HeapUserRoot(node.data, kClientTableContext));
    StoredTable table{ReadTableLayout(header), {}};
    // Must follow ReadTableLayout, which has made sure that the header reaches past offsets 10 and
    // 14; the call also corrects the position width in table.layout.
    const auto positions = RowIndex(node.data, ReadLittleEndian(header, 10, 4), table.layout);
    const auto rows = MatrixRows(node, ReadLittleEndian(header, 14, 4), table.layout.rowWidth);
    ValueReader values(node);
    for (const auto& [position, id] : positions) {
        // Matrix rows that no index record names are left out, while a record without a matrix row
        // ends the reading, as when the matrix reference is 0.
        if (position >= rows.size()) Damaged("row matrix shorter than the row index");
        table.rows.push_back(ReadRow(values, table.layout, id, rows[position]));
    }
    return table;
}

}  // namespace pst
