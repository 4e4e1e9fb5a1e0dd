// Copy-on-write changes to the two B-trees. A change runs in two steps. First the pages on the
// changed paths are read and checked top-down and their new contents worked out in memory:
// leaves merge their entries with the changes and are cut into as many pages as they need
// (evenly filled), intermediate pages take their children's replacements (none for a child left
// empty, several for one that split), keyed by each new page's first key. Then, after every
// check passed, the new pages are written bottom-up (children first, so a parent knows their ids
// and places) and the replaced pages released. Untouched subtrees are referenced as they were.
#include "MailDll/pst/BTreeUpdate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MailDll/pst/PageTrailer.h"
#include "MailDll/pst/StoreChecksums.h"

namespace pst {
namespace {

// Deeper trees than this are taken as damage (a tree of this depth would index far more entries
// than a store file can hold).
constexpr int kMaxLevel = 8;
// FindBlock masks this bit out of the id it looks up. The ids in block changes are compared as
// they are given.
constexpr std::uint64_t kBidIgnoredBit = 1;

// What tells the two trees apart: page type and leaf entries.
struct TreeKind {
    // Held by reference, so the form must outlive the TreeKind.
    const StoreForm& form;
    std::uint8_t type;
    std::size_t leafSize;
    int leafMax;
    const char* name;

    // Level 0 is the leaf level. Above it both trees use the same index entry, so only the leaf
    // figures differ.
    std::size_t EntrySize(int level) const { return level == 0 ? leafSize : form.indexSize; }
    int MaxEntries(int level) const { return level == 0 ? leafMax : form.indexMax; }
};

TreeKind NodeTree(const StoreForm& form) {
    return {form, kPageNbt, form.nbtLeafSize, form.nbtLeafMax, "node B-tree"};
}
TreeKind BlockTree(const StoreForm& form) {
    // A block leaf entry has the size and page capacity of an index entry, so the index figures
    // serve on both kinds of level.
    return {form, kPageBbt, form.indexSize, form.indexMax, "block B-tree"};
}

// The keys a page's entries must fall in: [low, high), high 0 for no bound.
struct KeyRange {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // {0x20, 0x40} holds 0x20 to 0x3F, and {0x20, 0} holds everything from 0x20 up. The default
    // range holds every key, which is what a root is read with.
    bool Holds(std::uint64_t key) const { return key >= low && (high == 0 || key < high); }
};

// One B-tree page as read and checked.
class Page {
public:
    // A failed check throws, so a constructed Page has passed them all and the accessors need no
    // checks of their own. An expectedLevel of -1 accepts a root of whatever level up to
    // kMaxLevel.
    Page(StoreIo& io, const TreeKind& tree, PageRef ref, int expectedLevel, KeyRange range)
        : m_tree(&tree), m_ref(ref), m_bytes(io.Read(ref.offset, kPageSize)) {
        // Has to come first: the checks after it read at fixed offsets up to the end of the page.
        if (m_bytes.size() != kPageSize) Fail("is cut short");
        CheckTrailer();
        CheckEntries(expectedLevel, range);
    }

    int Level() const { return m_level; }
    std::size_t Count() const { return m_count; }
    PageRef Ref() const { return m_ref; }
    std::span<const std::uint8_t> Entry(std::size_t i) const {
        // Valid for i below Count(). CheckEntries has made sure that this many entries end before
        // the count bytes.
        return std::span<const std::uint8_t>(m_bytes).subspan(i * m_entrySize, m_entrySize);
    }
    std::uint64_t Key(std::size_t i) const { return LoadLe(Entry(i), 0, m_tree->form.idSize); }
    // Meaningful above level 0 only, where an entry is the child's first key, its page id and its
    // offset, each idSize bytes wide.
    PageRef Child(std::size_t i) const {
        const std::size_t w = m_tree->form.idSize;
        return {LoadLe(Entry(i), w, w), LoadLe(Entry(i), 2 * w, w)};
    }
    // The keys child i may hold.
    KeyRange ChildRange(std::size_t i, KeyRange own) const {
        // A child's keys end where the next child's begin, and the last child inherits the page's
        // own upper bound. With keys 10 and 30 in a page holding [10, 50), the children get [10,
        // 30) and [30, 50).
        return {Key(i), i + 1 < m_count ? Key(i + 1) : own.high};
    }
    // The last child whose key is at most the key (0 when the key is below all of them).
    std::size_t ChildFor(std::uint64_t key) const {
        // With child keys 10, 30 and 50, key 35 gives 1. Key 5 also gives a child, 0, so a caller
        // has to compare the key with that child's first key itself.
        std::size_t i = 0;
        while (i + 1 < m_count && Key(i + 1) <= key) ++i;
        return i;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw StoreIoError(std::string(m_tree->name) + " page at " + HexText(m_ref.offset) + " " + what);
    }

private:
    void CheckTrailer() const {
        const StoreForm& form = m_tree->form;
        const std::size_t at = kPageSize - form.pageTrailerSize;
        const std::span<const std::uint8_t> page(m_bytes);
        // The two forms order the trailer differently: the ANSI form has a 4-byte id at +4 and the
        // CRC at +8, the other form the CRC at +4 and an 8-byte id at +8.
        const std::uint64_t id = LoadLe(page, form.ansi ? at + 4 : at + 8, form.ansi ? 4 : 8);
        const auto crc = static_cast<std::uint32_t>(LoadLe(page, form.ansi ? at + 8 : at + 4, 4));
        if (page[at] != m_tree->type || page[at + 1] != m_tree->type) Fail("has the wrong page type");
        if (id != m_ref.id)
            Fail("has page id " + HexText(id) + " where " + HexText(m_ref.id) + " was expected");
        // The signature is worked out from the place and the id, so this ties the page to the
        // offset it was read from as well as to its contents.
        if (LoadLe(page, at + 2, 2) != StoreSignature(m_ref.offset, m_ref.id)) Fail("has a wrong signature");
        // The CRC covers the bytes in front of the trailer, not the trailer itself.
        if (crc != StoreCrc(page.first(at))) Fail("fails its CRC");
    }

    void CheckEntries(int expectedLevel, KeyRange range) {
        const StoreForm& form = m_tree->form;
        m_count = m_bytes[form.countsOffset];
        // The byte skipped between the count and the entry size is the page's capacity, which
        // WritePage fills in but which is not compared here.
        m_entrySize = m_bytes[form.countsOffset + 2];
        m_level = m_bytes[form.countsOffset + 3];
        // Each child is expected exactly one level below its parent, so with this limit every
        // descent ends at a leaf after at most kMaxLevel steps.
        if (m_level > kMaxLevel || (expectedLevel >= 0 && m_level != expectedLevel))
            Fail("has level " + std::to_string(m_level) + " where " + std::to_string(expectedLevel) +
                 " was expected");
        if (m_entrySize != m_tree->EntrySize(m_level)) Fail("has entries of the wrong size");
        // Keeps the entries clear of the count bytes. It must hold before the loop below reads
        // keys.
        if (m_count * m_entrySize > form.countsOffset) Fail("has more entries than it can hold");
        // An empty leaf is allowed, as that is how an empty tree is stored, but a descent through
        // an empty intermediate page would have no entry to read.
        if (m_level > 0 && m_count == 0) Fail("is an intermediate page without entries");
        for (std::size_t i = 0; i < m_count; ++i) {
            if (!range.Holds(Key(i))) Fail("has a key outside the range its parent gives it");
            // Equal keys are refused too. Merge relies on strictly rising keys to pair a change
            // with at most one entry.
            if (i > 0 && Key(i) <= Key(i - 1)) Fail("has keys out of order");
        }
    }

    // A pointer and not a reference, so that a Page can be assigned to, as FindEntry does while it
    // descends.
    const TreeKind* m_tree;
    PageRef m_ref;
    Bytes m_bytes;
    int m_level = 0;
    std::size_t m_count = 0;
    std::size_t m_entrySize = 0;
};

// --- The leaf entries of each tree and how a change acts on them ---

Bytes EncodeNode(const StoreForm& form, const NodeEntry& node) {
    // Fields follow one another at multiples of the id width: with 8-byte ids they start at 0, 8,
    // 16 and 24, with 4-byte ids at 0, 4, 8 and 12. DecodeNode must read the same places. The
    // parent id takes 4 bytes in both forms, and bytes after it stay 0.
    const std::size_t w = form.idSize;
    Bytes bytes(form.nbtLeafSize, 0);
    StoreLe(bytes, 0, node.nid, w);
    StoreLe(bytes, w, node.dataBid, w);
    StoreLe(bytes, 2 * w, node.subnodeBid, w);
    StoreLe(bytes, 3 * w, node.parentNid, 4);
    return bytes;
}

NodeEntry DecodeNode(const StoreForm& form, std::span<const std::uint8_t> bytes) {
    // The node id is stored as wide as a block id but narrowed to 32 bits here.
    const std::size_t w = form.idSize;
    return {static_cast<std::uint32_t>(LoadLe(bytes, 0, w)), LoadLe(bytes, w, w), LoadLe(bytes, 2 * w, w),
            static_cast<std::uint32_t>(LoadLe(bytes, 3 * w, 4))};
}

Bytes EncodeBlock(const StoreForm& form, const BlockEntry& block) {
    // The size and the reference count are 2 bytes each after two ids, so with 8-byte ids they
    // stand at 16 and 18. Apply works out the place of the count for itself and must agree with
    // this.
    const std::size_t w = form.idSize;
    Bytes bytes(form.indexSize, 0);
    StoreLe(bytes, 0, block.bid, w);
    StoreLe(bytes, w, block.offset, w);
    StoreLe(bytes, 2 * w, block.size, 2);
    StoreLe(bytes, 2 * w + 2, block.references, 2);
    return bytes;
}

BlockEntry DecodeBlock(const StoreForm& form, std::span<const std::uint8_t> bytes) {
    const std::size_t w = form.idSize;
    return {LoadLe(bytes, 0, w), LoadLe(bytes, w, w), static_cast<std::uint16_t>(LoadLe(bytes, 2 * w, 2)),
            static_cast<std::uint16_t>(LoadLe(bytes, 2 * w + 2, 2))};
}

// These overloads, with those of Apply, are what lets TreeUpdate serve both trees with the same
// code.
std::uint64_t KeyOf(const NodeChange& change) { return change.nid; }
std::uint64_t KeyOf(const BlockChange& change) { return change.bid; }

// The entry after the change (none: removed); `existing` is the present entry, if any.
std::optional<Bytes> Apply(const StoreForm& form, const NodeChange& change, const Bytes* existing) {
    // Inserting and replacing are the same here: the new entry is encoded whole and nothing of the
    // present one is carried over.
    if (change.entry) {
        if (change.entry->nid != change.nid)
            throw std::invalid_argument("a node change's entry has another id");
        return EncodeNode(form, *change.entry);
    }
    if (!existing) throw StoreIoError("node " + HexText(change.nid) + " to remove is not in the node B-tree");
    return std::nullopt;
}

std::optional<Bytes> Apply(const StoreForm& form, const BlockChange& change, const Bytes* existing) {
    if (change.kind == BlockChange::Put) {
        if (change.entry.bid != change.bid)
            throw std::invalid_argument("a block change's entry has another id");
        return EncodeBlock(form, change.entry);
    }
    if (!existing)
        throw StoreIoError("block " + HexText(change.bid) + " to change is not in the block B-tree");
    if (change.kind == BlockChange::Remove) return std::nullopt;
    const std::size_t at = 2 * form.idSize + 2;
    // Summed in a signed, wider type so that a result outside 16 bits shows instead of wrapping: a
    // count of 2 with a delta of -3 gives -1 and is refused, as is 0xFFFF with a delta of 1.
    const long long references = static_cast<long long>(LoadLe(*existing, at, 2)) + change.referenceDelta;
    if (references < 0 || references > 0xFFFF)
        throw StoreIoError("block " + HexText(change.bid) + " would get a reference count out of range");
    // Changing a copy of the stored bytes keeps the rest of the entry exactly as it was.
    Bytes changed = *existing;
    StoreLe(changed, at, static_cast<std::uint64_t>(references), 2);
    return changed;
}

// --- The new tree in memory until it is written ---

struct LeafItem {
    std::uint64_t key;
    Bytes bytes;
};

// An entry of an intermediate page: a page kept as it is, or a new page not yet written.
struct Slot {
    // With pending at 0 or above the slot means that index in m_pending and kept is unused; with
    // -1 it means the existing page in kept.
    std::uint64_t key;
    PageRef kept;
    int pending = -1;
};

// The level decides which of the two vectors is filled; the other stays empty.
struct PendingPage {
    int level = 0;
    std::vector<LeafItem> leaves;  // level 0
    std::vector<Slot> children;    // above
};

template <class Change>
class TreeUpdate {
public:
    // One object serves one Run, because the pending and replaced pages gather in its members. It
    // keeps references, so the tree and the ids must outlive it.
    TreeUpdate(StoreIo& io, const TreeKind& tree, PageIds& ids) : m_io(io), m_tree(tree), m_ids(ids) {}

    PageRef Run(PageRef root, std::span<const Change> changes) {
        // Without changes the root is returned unread and therefore unchecked.
        if (changes.empty()) return root;
        CheckOrder(changes);
        const Page page(m_io, m_tree, root, -1, {});
        int level = page.Level();
        std::vector<Slot> slots = Rebuild(page, {}, changes);
        // Every entry was removed. A tree still needs a root page, so an empty leaf is made at
        // level 0.
        if (slots.empty()) {
            m_pending.push_back({0, {}, {}});
            slots.push_back({0, {}, static_cast<int>(m_pending.size() - 1)});
            level = 0;
        }
        // Brings the slots down to one root. With 20 index entries to a page, 25 slots are packed
        // into two pages one level up, and those two into a single root above them.
        for (;;) {
            if (slots.size() > 1) {
                slots = Pack(++level, std::move(slots));
            } else if (level > 0 && slots[0].pending >= 0 &&
                       m_pending[slots[0].pending].children.size() == 1) {
                // A root with a single child is dropped in favour of that child. The dropped page
                // was not written yet, so it costs no id and no place. A kept child ends this, as
                // its contents are not held in memory.
                slots = {m_pending[slots[0].pending].children[0]};
                --level;
            } else {
                break;
            }
        }
        // The first allocation happens here, after every read, check and change has succeeded.
        const PageRef newRoot = slots[0].pending >= 0 ? Write(slots[0].pending) : slots[0].kept;
        // Released after the new pages are written, so that none of them can be given the place of
        // a page the old tree still uses.
        for (const PageRef& replaced : m_replaced) m_io.Release(replaced.offset, kPageSize);
        return newRoot;
    }

private:
    static void CheckOrder(std::span<const Change> changes) {
        for (std::size_t i = 1; i < changes.size(); ++i)
            if (KeyOf(changes[i]) <= KeyOf(changes[i - 1]))
                throw std::invalid_argument("B-tree changes must be sorted by key, one per key");
    }

    // The pages that replace this one (of its level), with the changes applied below it.
    std::vector<Slot> Rebuild(const Page& page, KeyRange range, std::span<const Change> changes) {
        // A page reached by two paths would otherwise be rebuilt twice and its place released
        // twice.
        if (!m_replacedOffsets.insert(page.Ref().offset).second) page.Fail("is reached twice");
        m_replaced.push_back(page.Ref());
        if (page.Level() == 0) return PackLeaves(Merge(page, changes));
        std::vector<Slot> slots;
        std::size_t first = 0;
        for (std::size_t i = 0; i < page.Count(); ++i) {
            std::size_t end = first;
            // Gives child i the changes below the next child's first key, and the last child all
            // that remain. With child keys 10, 30 and 50, changes to 5, 12 and 30 send 5 and 12 to
            // the first child and 30 to the second. Testing for the last child first also keeps
            // Key(i + 1) within the page.
            while (end < changes.size() && (i + 1 == page.Count() || KeyOf(changes[end]) < page.Key(i + 1)))
                ++end;
            // A child without changes is not even read; its entry is carried over as it stands.
            if (end == first) {
                slots.push_back({page.Key(i), page.Child(i)});
                continue;
            }
            const KeyRange childRange = page.ChildRange(i, range);
            const Page child(m_io, m_tree, page.Child(i), page.Level() - 1, childRange);
            // This may add no slot, when the child was emptied, or several, when it split. The
            // keys come from the new pages, so a key inserted below the old first key also lowers
            // the key in the parent.
            for (Slot& slot : Rebuild(child, childRange, changes.subspan(first, end - first)))
                slots.push_back(slot);
            first = end;
        }
        // With no slots left Pack returns none, so the emptied page disappears from its own parent
        // in turn.
        return Pack(page.Level(), std::move(slots));
    }

    // Walks entries and changes side by side, both in key order, so the result is in order without
    // sorting. Entries below a change's key are copied first, then the change takes the place of
    // the entry with an equal key, if there is one.
    std::vector<LeafItem> Merge(const Page& page, std::span<const Change> changes) const {
        std::vector<LeafItem> merged;
        std::size_t i = 0;
        for (const Change& change : changes) {
            const std::uint64_t key = KeyOf(change);
            for (; i < page.Count() && page.Key(i) < key; ++i)
                merged.push_back({page.Key(i), Bytes(page.Entry(i).begin(), page.Entry(i).end())});
            std::optional<Bytes> existing;
            if (i < page.Count() && page.Key(i) == key) {
                existing = Bytes(page.Entry(i).begin(), page.Entry(i).end());
                ++i;
            }
            // A null pointer tells Apply that the key is missing, which it refuses for removals
            // and reference changes.
            std::optional<Bytes> after = Apply(m_tree.form, change, existing ? &*existing : nullptr);
            if (after) merged.push_back({key, std::move(*after)});
        }
        for (; i < page.Count(); ++i)
            merged.push_back({page.Key(i), Bytes(page.Entry(i).begin(), page.Entry(i).end())});
        return merged;
    }

    // How many items go to each of the fewest pages that hold them, spread evenly.
    std::vector<std::size_t> Portions(std::size_t items, int level) const {
        const auto perPage = static_cast<std::size_t>(m_tree.MaxEntries(level));
        // 21 items at 20 to a page make two pages of 11 and 10, not 20 and 1. No items make no
        // pages, and then the division by pages below is not reached.
        const std::size_t pages = (items + perPage - 1) / perPage;
        std::vector<std::size_t> portions;
        for (std::size_t p = 0; p < pages; ++p)
            portions.push_back(items / pages + (p < items % pages ? 1 : 0));
        return portions;
    }

    std::vector<Slot> PackLeaves(std::vector<LeafItem> items) {
        std::vector<Slot> slots;
        std::size_t at = 0;
        for (const std::size_t count : Portions(items.size(), 0)) {
            PendingPage page{0, {}, {}};
            // Moves the bytes but leaves the key readable. A portion holds at least one item, so
            // front() below is valid.
            for (std::size_t i = at; i < at + count; ++i) page.leaves.push_back(std::move(items[i]));
            slots.push_back({page.leaves.front().key, {}, static_cast<int>(m_pending.size())});
            m_pending.push_back(std::move(page));
            at += count;
        }
        return slots;
    }

    // The same cut as PackLeaves, for intermediate pages. The new pages exist in m_pending only,
    // and the slots returned are the entries for the level above.
    std::vector<Slot> Pack(int level, std::vector<Slot> items) {
        std::vector<Slot> slots;
        std::size_t at = 0;
        for (const std::size_t count : Portions(items.size(), level)) {
            PendingPage page{level, {}, {items.begin() + at, items.begin() + at + count}};
            slots.push_back({page.children.front().key, {}, static_cast<int>(m_pending.size())});
            m_pending.push_back(std::move(page));
            at += count;
        }
        return slots;
    }

    // Writes the children before their parent, since a parent's entry needs the id and offset a
    // child gets when written. Leaf bytes are moved out on the way, so a pending page can be
    // written once only.
    PageRef Write(int index) {
        const int level = m_pending[index].level;
        std::vector<Bytes> entries;
        if (level == 0) {
            for (LeafItem& item : m_pending[index].leaves) entries.push_back(std::move(item.bytes));
        } else {
            const std::vector<Slot> children = m_pending[index].children;
            for (const Slot& child : children) {
                const PageRef ref = child.pending >= 0 ? Write(child.pending) : child.kept;
                Bytes entry(m_tree.form.indexSize, 0);
                const std::size_t w = m_tree.form.idSize;
                // The order is the one Page::Key and Page::Child read back: first key, page id,
                // offset.
                StoreLe(entry, 0, child.key, w);
                StoreLe(entry, w, ref.id, w);
                StoreLe(entry, 2 * w, ref.offset, w);
                entries.push_back(std::move(entry));
            }
        }
        return WritePage(level, entries);
    }

    PageRef WritePage(int level, const std::vector<Bytes>& entries) {
        const StoreForm& form = m_tree.form;
        // Starts zeroed, so the room behind the last entry is written as zeros. Portions has kept
        // the number of entries within what the page can hold.
        std::array<std::uint8_t, kPageSize> page{};
        const std::size_t size = m_tree.EntrySize(level);
        for (std::size_t i = 0; i < entries.size(); ++i)
            std::copy(entries[i].begin(), entries[i].end(),
                      page.begin() + static_cast<std::ptrdiff_t>(i * size));
        page[form.countsOffset] = static_cast<std::uint8_t>(entries.size());
        page[form.countsOffset + 1] = static_cast<std::uint8_t>(m_tree.MaxEntries(level));
        page[form.countsOffset + 2] = static_cast<std::uint8_t>(size);
        page[form.countsOffset + 3] = static_cast<std::uint8_t>(level);
        const PageRef ref{m_ids.next++, m_io.AllocatePage()};
        // Comes after the entries and counts are in place, because the CRC covers them, and after
        // the allocation, because the signature depends on the offset.
        SealPage(page, form, m_tree.type, ref.offset, ref.id, true);
        m_io.Write(ref.offset, page);
        return ref;
    }

    StoreIo& m_io;
    const TreeKind& m_tree;
    PageIds& m_ids;
    // Slots refer to these by index and not by pointer, as the vector may move its elements when
    // it grows.
    std::vector<PendingPage> m_pending;
    std::vector<PageRef> m_replaced;
    std::set<std::uint64_t> m_replacedOffsets;  // a damaged tree may lead to a page twice
};

// The leaf entry with the key, by way of the one child that can hold it on each level.
std::optional<Bytes> FindEntry(StoreIo& io, const TreeKind& tree, PageRef root, std::uint64_t key) {
    Page page(io, tree, root, -1, {});
    KeyRange range;
    while (page.Level() > 0) {
        const std::size_t i = page.ChildFor(key);
        // Happens only for child 0, when the key is below everything in the tree; the child is
        // then not read.
        if (key < page.Key(i)) return std::nullopt;
        // Must be worked out before page is replaced, since it uses the parent's keys and the
        // parent's own range.
        range = page.ChildRange(i, range);
        page = Page(io, tree, page.Child(i), page.Level() - 1, range);
    }
    for (std::size_t i = 0; i < page.Count(); ++i)
        if (page.Key(i) == key) return Bytes(page.Entry(i).begin(), page.Entry(i).end());
    return std::nullopt;
}

// Goes depth first and reads a page just before visiting it. A damaged page further on therefore
// throws after callbacks for earlier pages and entries have already run.
void VisitLeaves(StoreIo& io, const TreeKind& tree, const Page& page, KeyRange range,
                 const std::function<void(PageRef)>& visitPage,
                 const std::function<void(std::span<const std::uint8_t>)>& visit) {
    visitPage(page.Ref());
    for (std::size_t i = 0; i < page.Count(); ++i) {
        if (page.Level() == 0) {
            visit(page.Entry(i));
            continue;
        }
        const KeyRange childRange = page.ChildRange(i, range);
        VisitLeaves(io, tree, Page(io, tree, page.Child(i), page.Level() - 1, childRange), childRange,
                    visitPage, visit);
    }
}

// Given as the page callback by VisitNodes and VisitBlocks, which report entries only.
void IgnorePage(PageRef) {}

}  // namespace

PageRef UpdateNodeBTree(StoreIo& io, PageRef root, std::span<const NodeChange> changes, PageIds& ids) {
    // A local that outlives the TreeUpdate made below, which keeps a reference to it.
    const TreeKind tree = NodeTree(io.Form());
    return TreeUpdate<NodeChange>(io, tree, ids).Run(root, changes);
}

PageRef UpdateBlockBTree(StoreIo& io, PageRef root, std::span<const BlockChange> changes, PageIds& ids) {
    const TreeKind tree = BlockTree(io.Form());
    return TreeUpdate<BlockChange>(io, tree, ids).Run(root, changes);
}

std::optional<NodeEntry> FindNode(StoreIo& io, PageRef nbtRoot, std::uint32_t nid) {
    const TreeKind tree = NodeTree(io.Form());
    const auto bytes = FindEntry(io, tree, nbtRoot, nid);
    if (!bytes) return std::nullopt;
    return DecodeNode(io.Form(), *bytes);
}

std::optional<BlockEntry> FindBlock(StoreIo& io, PageRef bbtRoot, std::uint64_t bid) {
    const TreeKind tree = BlockTree(io.Form());
    // An id of 0x25 is looked up as 0x24.
    const auto bytes = FindEntry(io, tree, bbtRoot, bid & ~kBidIgnoredBit);
    if (!bytes) return std::nullopt;
    return DecodeBlock(io.Form(), *bytes);
}

void VisitNodes(StoreIo& io, PageRef nbtRoot, const std::function<void(const NodeEntry&)>& visit) {
    VisitNodeTree(io, nbtRoot, IgnorePage, visit);
}

void VisitBlocks(StoreIo& io, PageRef bbtRoot, const std::function<void(const BlockEntry&)>& visit) {
    VisitBlockTree(io, bbtRoot, IgnorePage, visit);
}

void VisitNodeTree(StoreIo& io, PageRef nbtRoot, const std::function<void(PageRef)>& visitPage,
                   const std::function<void(const NodeEntry&)>& visit) {
    const TreeKind tree = NodeTree(io.Form());
    // The root is read with level -1 and an open range, as no parent sets limits for it. The entry
    // passed to visit is a temporary, so a callback that needs it later has to copy it.
    VisitLeaves(io, tree, Page(io, tree, nbtRoot, -1, {}), {}, visitPage,
                [&](std::span<const std::uint8_t> entry) { visit(DecodeNode(io.Form(), entry)); });
}

void VisitBlockTree(StoreIo& io, PageRef bbtRoot, const std::function<void(PageRef)>& visitPage,
                    const std::function<void(const BlockEntry&)>& visit) {
    const TreeKind tree = BlockTree(io.Form());
    VisitLeaves(io, tree, Page(io, tree, bbtRoot, -1, {}), {}, visitPage,
                [&](std::span<const std::uint8_t> entry) { visit(DecodeBlock(io.Form(), entry)); });
}

}  // namespace pst
