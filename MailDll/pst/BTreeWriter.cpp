// B-tree pages: the entries from the start, then cEnt, cEntMax, cbEnt and cLevel (one byte each)
// and the trailer with the page type, signature, id and CRC. Node leaf entries hold the node id
// (widened to 8 bytes in the 64-bit layout), data and subnode block ids and the parent's node
// id; block leaf entries the block's id, offset, size and reference count; intermediate entries
// the child's first key, page id and offset.
#include "MailDll/pst/BTreeWriter.h"

#include <algorithm>
#include <array>

#include "MailDll/pst/PageTrailer.h"

namespace pst {
namespace {

// The key is kept beside the encoded bytes so that a parent entry can take it without decoding the
// child.
struct KeyedEntry {
    std::uint64_t key = 0;
    Bytes bytes;
};

// What changes from one level of a tree to the next; depth 0 is the leaf level and goes into the
// page as its level byte.
struct Level {
    std::uint8_t type;
    std::size_t entrySize;
    int maxEntries;
    std::uint8_t depth;
};

PageRef WritePage(const StoreForm& form, const Level& level, std::span<const KeyedEntry> entries,
                  FileImage& image, FileSpace& space, PageIds& ids) {
    std::array<std::uint8_t, kPageSize> page{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].bytes.begin(), entries[i].bytes.end(), page.begin() + i * level.entrySize);
    page[form.countsOffset] = static_cast<std::uint8_t>(entries.size());
    page[form.countsOffset + 1] = static_cast<std::uint8_t>(level.maxEntries);
    page[form.countsOffset + 2] = static_cast<std::uint8_t>(level.entrySize);
    page[form.countsOffset + 3] = level.depth;
    // The place is needed before sealing, as the signature depends on it. Page-size alignment puts
    // the page on a page boundary.
    const PageRef ref{ids.next++, space.Place(kPageSize, kPageSize)};
    SealPage(page, form, level.type, ref.offset, ref.id, true);
    image.Put(ref.offset, page);
    return ref;
}

// Builds the tree from the leaves up, each level's pages giving the entries of the next. Nothing
// here sorts, so the entries must come in key order. Pages are filled to the limit and the last
// takes the rest: 45 entries at 20 to a page give 20, 20 and 5, then a root with three entries.
PageRef WriteTree(const StoreForm& form, std::uint8_t type, std::vector<KeyedEntry> entries,
                  std::size_t leafSize, int leafMax, FileImage& image, FileSpace& space, PageIds& ids) {
    Level level{type, leafSize, leafMax, 0};
    for (;;) {
        std::vector<KeyedEntry> parents;
        const auto perPage = static_cast<std::size_t>(level.maxEntries);
        std::size_t first = 0;
        // The test comes at the end so that an empty list still writes one page, an empty leaf
        // that becomes the root.
        do {
            const std::size_t count = std::min(perPage, entries.size() - first);
            const std::span<const KeyedEntry> chunk(entries.data() + first, count);
            const PageRef ref = WritePage(form, level, chunk, image, space, ids);
            // An empty chunk has no front entry, hence the key 0; that parent entry is dropped
            // when the page is returned as the root.
            KeyedEntry parent{count == 0 ? 0 : chunk.front().key, Bytes(form.indexSize, 0)};
            StoreLe(parent.bytes, 0, parent.key, form.idSize);
            StoreLe(parent.bytes, form.idSize, ref.id, form.idSize);
            StoreLe(parent.bytes, 2 * form.idSize, ref.offset, form.idSize);
            // A level that fits in one page is the root, so the loop ends here and its parent
            // entry is not used.
            if (entries.size() <= perPage) return ref;
            parents.push_back(std::move(parent));
            first += count;
        } while (first < entries.size());
        // Safe to replace only now, as the chunks above point into the old vector.
        entries = std::move(parents);
        level = Level{type, form.indexSize, form.indexMax, static_cast<std::uint8_t>(level.depth + 1)};
    }
}

}  // namespace

PageRef WriteNodeBTree(const StoreForm& form, const std::vector<NodeEntry>& entries, FileImage& image,
                       FileSpace& space, PageIds& ids) {
    std::vector<KeyedEntry> leaves;
    const std::size_t w = form.idSize;
    for (const auto& node : entries) {
        // The leaf bytes start zeroed, so whatever follows the 4-byte parent id stays 0. The
        // fields must stand where DecodeNode in the update code reads them.
        KeyedEntry leaf{node.nid, Bytes(form.nbtLeafSize, 0)};
        StoreLe(leaf.bytes, 0, node.nid, w);
        StoreLe(leaf.bytes, w, node.dataBid, w);
        StoreLe(leaf.bytes, 2 * w, node.subnodeBid, w);
        StoreLe(leaf.bytes, 3 * w, node.parentNid, 4);
        leaves.push_back(std::move(leaf));
    }
    return WriteTree(form, kPageNbt, std::move(leaves), form.nbtLeafSize, form.nbtLeafMax, image, space, ids);
}

PageRef WriteBlockBTree(const StoreForm& form, const std::vector<BlockEntry>& entries, FileImage& image,
                        FileSpace& space, PageIds& ids) {
    std::vector<KeyedEntry> leaves;
    const std::size_t w = form.idSize;
    for (const auto& block : entries) {
        // The id is used as the key unchanged. FindBlock clears bit 0 before it searches, so an
        // entry stored with that bit set would not be found by it.
        KeyedEntry leaf{block.bid, Bytes(form.indexSize, 0)};
        StoreLe(leaf.bytes, 0, block.bid, w);
        StoreLe(leaf.bytes, w, block.offset, w);
        StoreLe(leaf.bytes, 2 * w, block.size, 2);
        StoreLe(leaf.bytes, 2 * w + 2, block.references, 2);
        leaves.push_back(std::move(leaf));
    }
    return WriteTree(form, kPageBbt, std::move(leaves), form.indexSize, form.indexMax, image, space, ids);
}

}  // namespace pst
