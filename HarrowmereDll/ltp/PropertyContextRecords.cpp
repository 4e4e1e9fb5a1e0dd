// Property context records and value locations (see PropertyContext.h).
#include "HarrowmereDll/ltp/PropertyContext.h"
#include "platform/ByteReader.h"

namespace propertycontext {

namespace {

// Accepts or rejects a heap as a property context, cuts the record data of its B-tree into
// records, and finds the value of a single record. ReadRecords checks the first block step by
// step, then passes each collected span to ReadBthRecords; LocateValue later takes one of those
// records with the same heap. Record and value bytes are views, not copies, so the data they point
// into must outlive them.
constexpr std::size_t kRecordSize = 8;
constexpr std::uint8_t kKeySize = 2;
constexpr std::uint8_t kEntrySize = 6;
constexpr std::size_t kMinimumStarts = 3;

}  // namespace

bool IsInlineType(std::uint16_t type) { return type <= 0x0004 || type == 0x000A || type == 0x000B; }

void ReadBthRecords(std::span<const std::uint8_t> bytes, std::vector<PcRecord>& records) {
    const ByteReader reader(bytes);
    // With 20 bytes, records are read at 0 and 8; at 16 only 4 bytes remain and the loop ends.
    for (std::size_t offset = 0; reader.Has(offset, kRecordSize); offset += kRecordSize) {
        PcRecord record;
        record.id = reader.U16(offset);
        record.type = reader.U16(offset + 2);
        record.hnid = reader.U32(offset + 4);
        record.hnidBytes = reader.Slice(offset + 4, 4);
        records.push_back(record);
    }
}

bool ReadRecords(const CHeapOnNode& heap, bool anyClientSignature, std::vector<PcRecord>& records) {
    const ByteReader reader(heap.FirstBlock());
    if (reader.U8(2) != heap::kHeapSignature) return false;
    const std::uint16_t pageMap = reader.U16(0);
    if (!reader.Has(pageMap, 4)) return false;
    const std::size_t allocations = reader.U16(pageMap);
    // A 4-byte head, then one 2-byte offset more than there are allocations: 3 allocations need 4
    // + 8 = 12 bytes.
    if (!reader.Has(pageMap, 2 * allocations + 6)) return false;

    std::vector<std::uint16_t> starts;
    heap::ReadHeapPageMap(reader.Slice(pageMap + 4, 2 * allocations + 2), allocations + 1, pageMap, starts);
    if (starts.size() < kMinimumStarts) return false;
    if (!anyClientSignature && heap.ClientSignature() != heap::kClientPropertyContext) return false;

    // The BTH header is the first allocation.
    heap::BthHeader header;
    if (!heap::ReadBthHeader(reader.Slice(starts.front(), heap::kBthHeaderSize), header)) return false;
    if (header.keySize != kKeySize || header.entrySize != kEntrySize) return false;

    std::vector<std::span<const std::uint8_t>> spans;
    heap.CollectBthRecords(header, spans);
    for (const auto& span : spans) ReadBthRecords(span, records);
    return true;
}

PcValue LocateValue(const CHeapOnNode& heap, const PcRecord& record) {
    PcValue value;
    // The type is tested before the HNID because an inline value can have any bits: a PT_LONG of 0
    // is a value here, not a missing one.
    if (IsInlineType(record.type)) {
        value.source = PcValue::Source::Bytes;
        value.bytes = record.hnidBytes;
    } else if (heap::IsSubnodeId(record.hnid)) {
        value.source = PcValue::Source::Subnode;
        value.subnodeNid = record.hnid;
    } else if (record.hnid != 0) {
        value.bytes = heap.Allocation(record.hnid);
        if (!value.bytes.empty()) value.source = PcValue::Source::Bytes;
    }
    return value;
}

}  // namespace propertycontext
