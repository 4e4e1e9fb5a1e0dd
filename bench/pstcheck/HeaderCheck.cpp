// The file header: magic "!BDN", client magic "SM"/"SO", the format version that picks the width,
// the partial CRC (471 bytes from offset 8) and, for Unicode, the full CRC (516 bytes from offset
// 8), the sentinel byte, the node counters (within the 27 bits of a node index), and the root
// structure: file end, last AMap offset, AMap free bytes, the AMap-valid flag and the two B-tree
// root references. A flag of 0 (maps stale) is no fault: the map checks are skipped then, and the
// file may be longer than the committed file end.
#include "bench/pstcheck/StoreImage.h"

namespace pstcheck {

namespace {
constexpr std::uint64_t kHeaderSize = 564;  // covers both widths' header fields

// Picks the width from wVer; false when the version is not a 512-byte-page store.
bool PickLayout(StoreImage& store) {
    const auto version = store.U16(10);
    if (version == 14 || version == 15) {
        store.layout = Layout::For(false);
        return true;
    }
    if (version >= 23 && version < 36) {
        store.layout = Layout::For(true);
        return true;
    }
    store.Find("header", version >= 36 ? "stores with 4 KiB pages are not checked"
                                       : "unknown format version " + std::to_string(version));
    return false;
}

void CheckCrcs(StoreImage& store) {
    const auto partial = Crc32(store.bytes.data() + 8, 471);
    if (store.U32(4) != partial)
        store.Find("header", "partial CRC " + Hex(store.U32(4)) + ", computed " + Hex(partial));
    if (!store.layout.unicode) return;
    const auto full = Crc32(store.bytes.data() + 8, 516);
    if (store.U32(524) != full)
        store.Find("header", "full CRC " + Hex(store.U32(524)) + ", computed " + Hex(full));
}

// The node counters (rgnid): for each node type the last index handed out, which a node id keeps
// in 27 bits; a counter past that can only wrap into index 0.
void CheckNodeCounters(StoreImage& store) {
    const std::uint64_t counters = store.layout.unicode ? 44 : 36;
    for (std::uint64_t type = 0; type < 32; ++type) {
        const auto counter = store.U32(counters + 4 * type);
        if (counter > kLastNidIndex)
            store.Find("header", "node counter of type " + std::to_string(type) + " is " + Hex(counter) +
                                     ", past the last node index " + Hex(kLastNidIndex));
    }
}

void ReadRoot(StoreImage& store) {
    const bool u = store.layout.unicode;
    const std::uint64_t root = u ? 180 : 164;
    const unsigned w = store.layout.idSize;
    store.fileEof = store.Id(root + 4);
    store.amapLast = store.Id(root + 4 + w);
    store.amapFree = store.Id(root + 4 + 2 * w);
    const std::uint64_t nbt = root + 4 + 4 * w;
    store.nbtRootBid = store.Id(nbt);
    store.nbtRootOffset = store.Id(nbt + w);
    store.bbtRootBid = store.Id(nbt + 2 * w);
    store.bbtRootOffset = store.Id(nbt + 3 * w);
    const auto valid = store.U8(nbt + 4 * w);
    store.amapValid = valid == 1 || valid == 2;
    // 0 says the maps are stale (a store cut off while being changed): readers rebuild them.
    if (valid > 2) store.Find("header root", "unknown AMap-valid flag " + std::to_string(valid));
}

void CheckRootFigures(StoreImage& store) {
    const std::uint64_t size = store.bytes.size();
    // With stale maps the file may already have grown past the committed end.
    if (store.fileEof != size && (store.amapValid || size < store.fileEof))
        store.Find("header root", "file end " + Hex(store.fileEof) + " differs from file size " + Hex(size));
    std::uint64_t last = kFirstAMap;
    while (last + kAMapSpan < store.fileEof) last += kAMapSpan;
    if (store.amapLast != last)
        store.Find("header root", "last AMap " + Hex(store.amapLast) + ", expected " + Hex(last));
    for (auto [name, offset] : {std::pair{"node B-tree root", store.nbtRootOffset},
                                std::pair{"block B-tree root", store.bbtRootOffset}}) {
        if (offset < kFirstAMap || offset % kPageSize != 0 || offset > size - kPageSize)
            store.Find("header root",
                       std::string(name) + " at " + Hex(offset) + " is not a page inside the file");
    }
}
}  // namespace

void CheckHeader(StoreImage& store) {
    if (store.bytes.size() < kHeaderSize) {
        store.Find("header", "file too short for a header");
        return;
    }
    const auto* b = store.bytes.data();
    if (b[0] != '!' || b[1] != 'B' || b[2] != 'D' || b[3] != 'N') {
        store.Find("header", "magic is not !BDN");
        return;
    }
    const auto client = store.U16(8);
    if (client != 0x4D53 && client != 0x4F53)
        store.Find("header", "client magic " + Hex(client) + " is neither SM nor SO");
    if (!PickLayout(store)) return;
    store.report->opened = true;
    // Offline stores ("SO") carry client version 12; personal stores 19.
    const auto clientVersion = store.U16(12);
    if (clientVersion != 19 && !(client == 0x4F53 && clientVersion == 12))
        store.Find("header", "client version " + std::to_string(clientVersion) + ", expected 19");
    CheckCrcs(store);
    const std::uint64_t sentinel = store.layout.unicode ? 512 : 460;
    if (store.U8(sentinel) != 0x80) store.Find("header", "sentinel byte is not 0x80");
    if (store.U8(sentinel + 1) > 2)
        store.Find("header", "unknown encoding method " + Hex(store.U8(sentinel + 1)));
    CheckNodeCounters(store);
    ReadRoot(store);
    CheckRootFigures(store);
}

}  // namespace pstcheck
