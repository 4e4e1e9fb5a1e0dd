// The name-to-id map (node 0x61): every record of its entry stream is listed, with the same name
// kind, GUID index and property index, in the hash bucket its key selects, and every bucket record
// lies in the bucket its key selects. A record's key is its numeric id, or for a string name the
// CRC of the name's UTF-16 bytes in the string stream; its bucket is (key xor the 16-bit
// kind-and-GUID field) modulo the bucket count.
#include <optional>
#include <set>
#include <tuple>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "bench/pstcheck/NodeData.h"

namespace pstcheck {

namespace {
constexpr std::uint32_t kNameMapNid = 0x61;
constexpr std::uint16_t kBucketCount = 0x0001, kEntryStream = 0x0003, kStringStream = 0x0004,
                        kFirstBucket = 0x1000;
constexpr std::uint32_t kMaxBuckets = 0x7000;  // bucket properties fit below the named range
const std::string kWhere = "name-to-id map";

using Key = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;  // key, kind-and-GUID, index

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class NameMap {
public:
    NameMap(const NodeReader& reader)
        : reader_(reader), blocks_(reader.Blocks(kNameMapNid)), heap_(blocks_) {}

    bool Open() { return heap_.IsValid() && propertycontext::ReadRecords(heap_, false, records_); }

    std::optional<std::uint32_t> Inline(std::uint16_t id) const {
        for (const auto& r : records_)
            if (r.id == id && propertycontext::IsInlineType(r.type)) return r.hnid;
        return std::nullopt;
    }

    // A binary property's bytes (from the heap or a subnode); empty when absent.
    std::vector<std::uint8_t> Binary(std::uint16_t id) const {
        for (const auto& r : records_) {
            if (r.id != id) continue;
            const auto value = propertycontext::LocateValue(heap_, r);
            if (value.source == PcValue::Source::Bytes) return {value.bytes.begin(), value.bytes.end()};
            if (value.source != PcValue::Source::Subnode) return {};
            std::vector<std::uint8_t> joined;
            for (const auto& block : reader_.SubnodeBlocks(kNameMapNid, value.subnodeNid))
                joined.insert(joined.end(), block.begin(), block.end());
            return joined;
        }
        return {};
    }

private:
    const NodeReader& reader_;
    HeapBlockList blocks_;
    CHeapOnNode heap_;
    std::vector<PcRecord> records_;
};

// The bucket records, each checked to lie in its own bucket.
std::set<Key> ReadBuckets(StoreImage& s, const NameMap& map, std::uint32_t count) {
    std::set<Key> listed;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto bucket = map.Binary(static_cast<std::uint16_t>(kFirstBucket + i));
        for (std::size_t at = 0; at + 8 <= bucket.size(); at += 8) {
            const Key key{Le32(bucket, at), Le16(bucket, at + 4), Le16(bucket, at + 6)};
            if ((std::get<0>(key) ^ std::get<1>(key)) % count != i)
                s.Find(kWhere, "record " + Hex(std::get<2>(key)) + " lies in bucket " + std::to_string(i) +
                                   ", not in the bucket of its key");
            listed.insert(key);
        }
    }
    return listed;
}

// The hash key of an entry stream record: the numeric id, or the CRC of the string name.
std::optional<std::uint32_t> EntryKey(const std::vector<std::uint8_t>& strings, std::uint32_t id,
                                      bool named) {
    if (!named) return id;
    if (std::uint64_t{id} + 4 > strings.size()) return std::nullopt;
    const std::uint32_t length = Le32(strings, id);
    if (length > strings.size() - id - 4) return std::nullopt;
    return Crc32(strings.data() + id + 4, length);
}
}  // namespace

void CheckNameMap(StoreImage& store) {
    const NodeReader reader(store);
    if (!reader.Exists(kNameMapNid)) return store.Find(kWhere, "node 0x61 is missing");
    NameMap map(reader);
    const auto count = map.Open() ? map.Inline(kBucketCount) : std::nullopt;
    if (!count || *count == 0 || *count > kMaxBuckets)
        return store.Find(kWhere, "not a property context with a usable bucket count");
    const auto listed = ReadBuckets(store, map, *count);
    const auto entries = map.Binary(kEntryStream), strings = map.Binary(kStringStream);
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
        const std::uint16_t field = Le16(entries, at + 4), index = Le16(entries, at + 6);
        const auto key = EntryKey(strings, Le32(entries, at), field & 1);
        if (!key)
            store.Find(kWhere, "entry " + Hex(index) + " names a string outside the string stream");
        else if (!listed.count({*key, field, index}))
            store.Find(kWhere, "entry " + Hex(index) + " is not listed in its hash bucket");
    }
}

}  // namespace pstcheck
