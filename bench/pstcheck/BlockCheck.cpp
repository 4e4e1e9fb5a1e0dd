// Blocks: every block B-tree leaf entry's block lies inside the file and its trailer (stored size,
// signature, CRC over the data, id) matches the entry. Then every reference is followed from the
// node B-tree: each node's data and subnode blocks exist; data trees (one or two levels of id
// lists, type 0x01) and subnode trees (leaf and intermediate lists, type 0x02) are well formed and
// their stated totals add up; no entry's reference count is below the references found.
#include <map>
#include <set>

#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
constexpr std::uint64_t kMaxBlockSize = 8192;
constexpr unsigned kMaxSubnodeNesting = 32;
constexpr std::uint64_t kInternalBit = 2;
constexpr int kAnyLevel = -1;

std::string BlockName(std::uint64_t bid) { return "block " + Hex(bid); }

void CheckBlockTrailer(StoreImage& s, std::uint64_t bid, BbtEntry& e) {
    const Layout& l = s.layout;
    const std::string where = BlockName(bid) + " at " + Hex(e.offset);
    const std::uint64_t size = (e.size + l.blockTrailerSize + 63) / 64 * 64;
    if (size > kMaxBlockSize)
        return s.Find(where, "size " + std::to_string(e.size) + " too large for a block");
    if (e.offset % 64 != 0 || !s.Has(e.offset, size) || e.offset + size > s.fileEof)
        return s.Find(where, "block does not lie aligned inside the file");
    s.live.push_back({e.offset, size, where});
    const std::uint64_t t = e.offset + size - l.blockTrailerSize;
    const auto cb = s.U16(t), sig = s.U16(t + 2);
    const std::uint64_t crc = l.unicode ? s.U32(t + 4) : s.U32(t + 8);
    const std::uint64_t id = l.unicode ? s.U64(t + 8) : s.U32(t + 4);
    const std::size_t before = s.report->findings.size();
    if (cb != e.size)
        s.Find(where, "trailer size " + std::to_string(cb) + ", entry says " + std::to_string(e.size));
    if (sig != Signature(e.offset, bid))
        s.Find(where, "trailer signature " + Hex(sig) + ", expected " + Hex(Signature(e.offset, bid)));
    const auto want = Crc32(s.bytes.data() + e.offset, e.size);
    if (crc != want) s.Find(where, "trailer CRC " + Hex(crc) + ", computed " + Hex(want));
    if (id != bid) s.Find(where, "trailer block id " + Hex(id) + " differs from the entry");
    e.trailerOk = s.report->findings.size() == before;
}

// Follows references from nodes, counting them per block and checking the trees of blocks.
class ReferenceWalk {
public:
    explicit ReferenceWalk(StoreImage& s) : s_(s) {}

    void Run() {
        for (const auto& node : s_.nbt) {
            const std::string where = "node " + Hex(node.nid);
            if (node.dataBid != 0) Data(node.dataBid, where, kAnyLevel);
            if (node.subBid != 0) Subnodes(node.subBid, where, 0, 1);
        }
        for (const auto& [bid, e] : s_.bbt)
            if (e.refCount < refs_[bid])
                s_.Find(BlockName(bid), "reference count " + std::to_string(e.refCount) + " below the " +
                                            std::to_string(refs_[bid]) + " references found");
    }

private:
    // Counts one reference; returns the entry when the block exists with a sound trailer. The
    // lowest bit of a referencing id is reserved and ignored in the lookup.
    const BbtEntry* Reference(std::uint64_t bid, const std::string& from) {
        bid &= ~std::uint64_t{1};
        ++refs_[bid];
        const auto it = s_.bbt.find(bid);
        if (it == s_.bbt.end()) {
            s_.Find(from, BlockName(bid) + " is not in the block B-tree");
            return nullptr;
        }
        return it->second.trailerOk ? &it->second : nullptr;
    }

    // Returns the byte total of the data (tree) at bid, or -1 when unknown. wantLevel is the
    // tree level expected there: 0 a data block, 1 or 2 an id list, kAnyLevel any of them.
    std::int64_t Data(std::uint64_t bid, const std::string& from, int wantLevel) {
        const BbtEntry* e = Reference(bid, from);
        if (!e) return -1;
        if (!(bid & kInternalBit)) {
            if (wantLevel > 0)
                s_.Find(from, BlockName(bid) + " is a data block where an id list was expected");
            return e->size;
        }
        if (wantLevel == 0) {
            s_.Find(from, BlockName(bid) + " is an id list where a data block was expected");
            return -1;
        }
        if (const auto it = dataTotals_.find(bid); it != dataTotals_.end()) return it->second;
        dataTotals_[bid] = -1;  // guards against cycles
        return dataTotals_[bid] = IdList(bid, *e, wantLevel);
    }

    std::int64_t IdList(std::uint64_t bid, const BbtEntry& e, int wantLevel) {
        const std::string where = BlockName(bid);
        const auto type = s_.U8(e.offset), level = s_.U8(e.offset + 1);
        const auto count = s_.U16(e.offset + 2), total = s_.U32(e.offset + 4);
        const unsigned w = s_.layout.idSize;
        if (type != 1 || level < 1 || level > 2 ||
            (wantLevel != kAnyLevel && level != static_cast<std::uint64_t>(wantLevel)) ||
            8 + count * w > e.size) {
            s_.Find(where, "malformed data tree block (type " + Hex(type) + ", level " +
                               std::to_string(level) + ")");
            return -1;
        }
        std::int64_t sum = 0;
        for (unsigned i = 0; i < count; ++i) {
            const auto part = Data(s_.Id(e.offset + 8 + i * w), where, static_cast<int>(level) - 1);
            sum = (sum < 0 || part < 0) ? -1 : sum + part;
        }
        if (sum >= 0 && static_cast<std::uint64_t>(sum) != total)
            s_.Find(where, "data tree total " + std::to_string(total) + " but its parts add up to " +
                               std::to_string(sum));
        return total;
    }

    void Subnodes(std::uint64_t bid, const std::string& from, unsigned nesting, int wantLevel) {
        const BbtEntry* e = Reference(bid, from);
        if (!e || nesting > kMaxSubnodeNesting || !subnodesSeen_.insert(bid).second) return;
        const std::string where = BlockName(bid);
        const auto type = s_.U8(e->offset), level = s_.U8(e->offset + 1), count = s_.U16(e->offset + 2);
        const unsigned w = s_.layout.idSize, first = s_.layout.unicode ? 8 : 4;
        const unsigned entry = level == 0 ? 3 * w : 2 * w;
        if (!(bid & kInternalBit) || type != 2 || level > 1 || (wantLevel == 0 && level != 0) ||
            first + count * entry > e->size) {
            s_.Find(where, "malformed subnode tree block (type " + Hex(type) + ", level " +
                               std::to_string(level) + ")");
            return;
        }
        std::uint64_t previous = 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t at = e->offset + first + i * entry;
            const auto nid = s_.Id(at) & 0xFFFFFFFFu;
            if (i > 0 && nid <= previous)
                s_.Find(where, "subnode entries not in key order at entry " + std::to_string(i));
            previous = nid;
            if (level == 1) {
                Subnodes(s_.Id(at + w), where, nesting, 0);
                continue;
            }
            const std::string sub = where + " subnode " + Hex(nid);
            if (s_.Id(at + w) != 0) Data(s_.Id(at + w), sub, kAnyLevel);
            if (s_.Id(at + 2 * w) != 0) Subnodes(s_.Id(at + 2 * w), sub, nesting + 1, 1);
        }
    }

    StoreImage& s_;
    std::map<std::uint64_t, std::uint64_t> refs_;
    std::map<std::uint64_t, std::int64_t> dataTotals_;
    std::set<std::uint64_t> subnodesSeen_;
};
}  // namespace

void CheckBlocks(StoreImage& store) {
    for (auto& [bid, entry] : store.bbt) CheckBlockTrailer(store, bid, entry);
    ReferenceWalk(store).Run();
}

}  // namespace pstcheck
