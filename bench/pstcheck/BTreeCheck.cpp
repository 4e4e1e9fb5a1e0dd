// The node and block B-trees: every page reached from the two roots. Each page's trailer (type,
// repeated type, signature, CRC, id equal to the reference that led to it); its level, entry
// count and entry size; keys strictly ascending; each intermediate entry's key equal to the first
// key of its child; children exactly one level below (so all leaves lie at one depth); no page
// reached twice; no node whose id has index 0. Leaf entries are collected for the block and
// allocation checks.
#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
constexpr unsigned kMaxLevel = 8;  // deeper trees than this are not followed

struct PageRef {
    std::uint64_t id, offset;
    int level;  // expected level, -1 for the root
    std::uint64_t firstKey;
    bool keyKnown;
};

struct PageHead {
    unsigned count, max, entrySize, level;
};

std::string PageName(bool nbt, std::uint64_t offset) {
    return std::string(nbt ? "NBT" : "BBT") + " page at " + Hex(offset);
}

// The key of entry i; node ids are 32-bit even where the key field is wider.
std::uint64_t KeyAt(const StoreImage& s, std::uint64_t entry, bool nbt) {
    const auto key = s.Id(entry);
    return nbt ? key & 0xFFFFFFFFu : key;
}

bool CheckHead(StoreImage& s, const PageRef& ref, const PageHead& h, bool nbt) {
    const Layout& l = s.layout;
    const std::string where = PageName(nbt, ref.offset);
    bool ok = true;
    if (h.level > kMaxLevel || (ref.level >= 0 && h.level != static_cast<unsigned>(ref.level))) {
        s.Find(where, "level " + std::to_string(h.level) + ", expected " + std::to_string(ref.level));
        return false;
    }
    const unsigned want = h.level > 0 ? l.intermediateEntry : nbt ? l.nbtLeafEntry : l.bbtLeafEntry;
    if (h.entrySize != want) {
        s.Find(where, "entry size " + std::to_string(h.entrySize) + ", expected " + std::to_string(want));
        return false;
    }
    if (h.max != l.entriesBytes / want)
        s.Find(where, "maximum entry count " + std::to_string(h.max) + ", expected " +
                          std::to_string(l.entriesBytes / want)),
            ok = false;
    if (h.count > l.entriesBytes / want) {
        s.Find(where, "entry count " + std::to_string(h.count) + " exceeds the page");
        return false;
    }
    if (h.count == 0 && ref.level >= 0) s.Find(where, "non-root page has no entries"), ok = false;
    return ok;
}

void CollectLeaf(StoreImage& s, std::uint64_t entry, bool nbt) {
    const unsigned w = s.layout.idSize;
    if (nbt) {
        s.nbt.push_back({static_cast<std::uint32_t>(s.U32(entry)), s.Id(entry + w), s.Id(entry + 2 * w),
                         static_cast<std::uint32_t>(s.U32(entry + 3 * w))});
        return;
    }
    const auto bid = s.Id(entry);
    s.bbt[bid] = {s.Id(entry + w), static_cast<std::uint16_t>(s.U16(entry + 2 * w)),
                  static_cast<std::uint16_t>(s.U16(entry + 2 * w + 2)), false};
}

void WalkPage(StoreImage& s, const PageRef& ref, bool nbt);

void WalkEntries(StoreImage& s, const PageRef& ref, const PageHead& h, bool nbt) {
    const std::string where = PageName(nbt, ref.offset);
    for (unsigned i = 0; i < h.count; ++i) {
        const std::uint64_t entry = ref.offset + std::uint64_t{i} * h.entrySize;
        const auto key = KeyAt(s, entry, nbt);
        if (i == 0 && ref.keyKnown && key != ref.firstKey)
            s.Find(where, "first key " + Hex(key) + " differs from the parent's key " + Hex(ref.firstKey));
        if (i > 0 && key <= KeyAt(s, entry - h.entrySize, nbt))
            s.Find(where, "entries not in key order at entry " + std::to_string(i));
        if (h.level == 0) {
            if (nbt && (key >> 5) == 0) s.Find(where, "node id " + Hex(key) + " has index 0");
            CollectLeaf(s, entry, nbt);
            continue;
        }
        const unsigned w = s.layout.idSize;
        WalkPage(s, {s.Id(entry + w), s.Id(entry + 2 * w), static_cast<int>(h.level) - 1, key, true}, nbt);
    }
}

void WalkPage(StoreImage& s, const PageRef& ref, bool nbt) {
    const std::string where = PageName(nbt, ref.offset);
    if (ref.offset % kPageSize != 0 || !s.Has(ref.offset, kPageSize)) {
        s.Find(where, "page is not aligned inside the file");
        return;
    }
    if (!s.pagesSeen.insert(ref.offset).second) {
        s.Find(where, "page reached twice");
        return;
    }
    s.live.push_back({ref.offset, kPageSize, where});
    CheckPageTrailer(s, ref.offset, nbt ? kNbtPage : kBbtPage, true, ref.id, where);
    const std::uint64_t at = ref.offset + s.layout.entriesBytes;
    const PageHead h{static_cast<unsigned>(s.U8(at)), static_cast<unsigned>(s.U8(at + 1)),
                     static_cast<unsigned>(s.U8(at + 2)), static_cast<unsigned>(s.U8(at + 3))};
    if (CheckHead(s, ref, h, nbt)) WalkEntries(s, ref, h, nbt);
}
}  // namespace

void CheckBTrees(StoreImage& store) {
    WalkPage(store, {store.nbtRootBid, store.nbtRootOffset, -1, 0, false}, true);
    WalkPage(store, {store.bbtRootBid, store.bbtRootOffset, -1, 0, false}, false);
}

}  // namespace pstcheck
