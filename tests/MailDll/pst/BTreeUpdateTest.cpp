// Copy-on-write changes to the node and block B-trees, in both layouts: trees made by the new
// store writer, changed in batches through an in-memory store and compared after each batch with
// a model (std::map). Each batch is checked on the raw pages by a walk of the test's own: every
// page's trailer, CRC and counts; parent keys equal their child's first key; the leaves equal the
// model; the pages released are exactly those whose key range a change falls in; every other
// page kept its place; nothing the tree used before was overwritten.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/PageTrailer.h"
#include "MailDll/pst/StoreChecksums.h"
#include "tests/MailDll/pst/MemoryStoreIo.h"

namespace {

using memoryio::MemoryStoreIo;
using pst::Bytes;

// Reads a little-endian number of up to eight bytes: 10 02 with width 2 gives 0x0210. The index is
// not checked, so the bytes have to be there.
std::uint64_t Le(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// --- The two trees behind one face: key, leaf value and change ---

enum class Op { Insert, Replace, Remove, AddReferences };

// The templates below reach a tree through these static names, so NodeTree and BlockTree have to
// offer the same set with matching signatures.
struct NodeTree {
    using Entry = pst::NodeEntry;
    using Change = pst::NodeChange;
    static constexpr std::uint8_t kType = pst::kPageNbt;
    // The salt makes entries tell apart: salt 6 gives data 280, subnode 26 and parent 194. Salts
    // not divisible by three get subnode 0, so entries with and without a subnode both occur.
    static Entry Make(std::uint64_t key, std::uint32_t salt) {
        return {static_cast<std::uint32_t>(key), salt * 4ull + 0x100, salt % 3 ? 0 : salt * 4ull + 2,
                salt * 32 + 2};
    }
    // A change without an entry is a removal. The reference delta is ignored, so AddReferences
    // comes out as a replacement here.
    static Change ChangeFor(Op op, const Entry& entry, int) {
        if (op == Op::Remove) return {entry.nid, std::nullopt};
        return {entry.nid, entry};
    }
    // Three ids of idSize bytes and then a four-byte parent: with 8-byte ids the fields sit at 0,
    // 8, 16 and 24, with 4-byte ids at 0, 4, 8 and 12.
    static Entry Decode(const pst::StoreForm& form, const Bytes& page, std::size_t at) {
        const std::size_t w = form.idSize;
        return {static_cast<std::uint32_t>(Le(page, at, w)), Le(page, at + w, w), Le(page, at + 2 * w, w),
                static_cast<std::uint32_t>(Le(page, at + 3 * w, 4))};
    }
    static std::size_t LeafSize(const pst::StoreForm& form) { return form.nbtLeafSize; }
    static pst::PageRef Build(const pst::StoreForm& form, const std::vector<Entry>& entries,
                              pst::FileImage& image, pst::FileSpace& space, pst::PageIds& ids) {
        return pst::WriteNodeBTree(form, entries, image, space, ids);
    }
    static pst::PageRef Update(pst::StoreIo& io, pst::PageRef root, const std::vector<Change>& changes,
                               pst::PageIds& ids) {
        return pst::UpdateNodeBTree(io, root, changes, ids);
    }
    static std::optional<Entry> Find(pst::StoreIo& io, pst::PageRef root, std::uint64_t key) {
        return pst::FindNode(io, root, static_cast<std::uint32_t>(key));
    }
    static void Visit(pst::StoreIo& io, pst::PageRef root, const std::function<void(const Entry&)>& visit) {
        pst::VisitNodes(io, root, visit);
    }
    static bool Same(const Entry& a, const Entry& b) {
        return a.nid == b.nid && a.dataBid == b.dataBid && a.subnodeBid == b.subnodeBid &&
               a.parentNid == b.parentNid;
    }
};

struct BlockTree {
    using Entry = pst::BlockEntry;
    using Change = pst::BlockChange;
    static constexpr std::uint8_t kType = pst::kPageBbt;
    // References start between 2 and 6, which Apply relies on to take two away without reaching
    // zero.
    static Entry Make(std::uint64_t key, std::uint32_t salt) {
        return {key, 0x4600 + salt * 64ull, static_cast<std::uint16_t>(salt % 8000),
                static_cast<std::uint16_t>(2 + salt % 5)};
    }
    // Insert and Replace both become Put; a reference change carries the delta alone and leaves
    // the entry empty, so the tree has to find the present count itself.
    static Change ChangeFor(Op op, const Entry& entry, int delta) {
        switch (op) {
            case Op::Remove:
                return {entry.bid, pst::BlockChange::Remove, {}, 0};
            case Op::AddReferences:
                return {entry.bid, pst::BlockChange::AddReferences, {}, delta};
            default:
                return {entry.bid, pst::BlockChange::Put, entry, 0};
        }
    }
    // Two ids and then two 16-bit numbers, size before references.
    static Entry Decode(const pst::StoreForm& form, const Bytes& page, std::size_t at) {
        const std::size_t w = form.idSize;
        return {Le(page, at, w), Le(page, at + w, w), static_cast<std::uint16_t>(Le(page, at + 2 * w, 2)),
                static_cast<std::uint16_t>(Le(page, at + 2 * w + 2, 2))};
    }
    // Block leaves use the same entry size as intermediate pages, so a leaf is told from an index
    // page by its level and not by its entry size.
    static std::size_t LeafSize(const pst::StoreForm& form) { return form.indexSize; }
    static pst::PageRef Build(const pst::StoreForm& form, const std::vector<Entry>& entries,
                              pst::FileImage& image, pst::FileSpace& space, pst::PageIds& ids) {
        return pst::WriteBlockBTree(form, entries, image, space, ids);
    }
    static pst::PageRef Update(pst::StoreIo& io, pst::PageRef root, const std::vector<Change>& changes,
                               pst::PageIds& ids) {
        return pst::UpdateBlockBTree(io, root, changes, ids);
    }
    static std::optional<Entry> Find(pst::StoreIo& io, pst::PageRef root, std::uint64_t key) {
        return pst::FindBlock(io, root, key);
    }
    static void Visit(pst::StoreIo& io, pst::PageRef root, const std::function<void(const Entry&)>& visit) {
        pst::VisitBlocks(io, root, visit);
    }
    static bool Same(const Entry& a, const Entry& b) {
        return a.bid == b.bid && a.offset == b.offset && a.size == b.size && a.references == b.references;
    }
};

// --- The test's own walk of the raw pages ---

struct PageInfo {
    // The upper end is exclusive, so sibling ranges meet without sharing a key and a key belongs
    // to one page per level.
    std::uint64_t low, high;  // keys routed to this page: [low, high)
};

// What one walk found: entries from left to right, which is key order in a sound tree, and each
// page with its key range, which ApplyBatch uses to work out the pages a change must replace.
template <class Tree>
struct Walk {
    std::vector<typename Tree::Entry> leaves;
    std::map<std::uint64_t, PageInfo> pages;  // by offset
    int rootLevel = 0;
};

// Checks one page, then its children from left to right. It reads the file bytes directly and not
// through the StoreIo, so the walk does not add to the reads that ApplyBatch counts.
template <class Tree>
void WalkPage(const pst::StoreForm& form, const Bytes& file, pst::PageRef ref, int level, PageInfo range,
              std::optional<std::uint64_t> parentKey, Walk<Tree>& walk) {
    // Checked before the copy, as a bad reference would otherwise read past the end of the file.
    ASSERT_LE(ref.offset + pst::kPageSize, file.size());
    const Bytes page(file.begin() + ref.offset, file.begin() + ref.offset + pst::kPageSize);
    const std::size_t at = pst::kPageSize - form.pageTrailerSize;
    // Sealing a copy with the offset and id that the parent names must change nothing. That finds
    // a wrong trailer and also a sound page that the parent's reference does not belong to.
    Bytes resealed = page;
    pst::SealPage(resealed, form, Tree::kType, ref.offset, ref.id, true);
    ASSERT_EQ(page, resealed) << "trailer, signature, id or CRC of page " << ref.offset;
    ASSERT_EQ(page[at], Tree::kType);
    // Four single bytes follow the entry area: entries used, entries that fit, bytes per entry,
    // and level.
    const std::size_t count = page[form.countsOffset];
    const std::size_t max = page[form.countsOffset + 1];
    const std::size_t size = page[form.countsOffset + 2];
    ASSERT_EQ(page[form.countsOffset + 3], level);
    ASSERT_EQ(size, level == 0 ? Tree::LeafSize(form) : form.indexSize);
    ASSERT_LE(count, max);
    // Entries fill the page from its start up to the counts: with 488 bytes of room, 32-byte
    // entries give a maximum of 15 and 24-byte ones 20.
    ASSERT_EQ(max, form.countsOffset / size);
    ASSERT_TRUE(walk.pages.emplace(ref.offset, range).second) << "page used twice";
    // The root has no parent key and may be empty; a page below it may not, since its first key
    // has to match the one its parent holds.
    if (parentKey) {
        ASSERT_GT(count, 0u) << "an empty page below the root";
        EXPECT_EQ(Le(page, 0, form.idSize), *parentKey) << "parent key is not the child's first key";
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t key = Le(page, i * size, form.idSize);
        if (level == 0) {
            walk.leaves.push_back(Tree::Decode(form, page, i * size));
            continue;
        }
        // A child's range ends where the next entry's key begins; the last child inherits the end
        // of this page's range.
        const std::uint64_t next = i + 1 < count ? Le(page, (i + 1) * size, form.idSize) : range.high;
        // The first child also takes the keys below its own first key. With keys 40 and 80 in the
        // root, the children cover [0, 80) and [80, end), so inserting 8 changes the first child
        // although 8 is less than 40.
        const PageInfo childRange{i == 0 ? range.low : key, next};
        const pst::PageRef child{Le(page, i * size + form.idSize, form.idSize),
                                 Le(page, i * size + 2 * form.idSize, form.idSize)};
        WalkPage<Tree>(form, file, child, level - 1, childRange, key, walk);
    }
}

// Returns the walk by value, so a fatal failure inside WalkPage does not stop the caller by
// itself; the ASSERT_NO_FATAL_FAILURE around ApplyBatch ends the run after such a batch.
template <class Tree>
Walk<Tree> WalkTree(const pst::StoreForm& form, const Bytes& file, pst::PageRef root) {
    Walk<Tree> walk;
    // Nothing above the root states its level, so it comes from the page itself; from there each
    // step down must find a level one lower.
    const int level = file.at(root.offset + form.countsOffset + 3);
    walk.rootLevel = level;
    // An intermediate root with a single child would be a needless level, so an update that
    // shrinks the tree has to make the child the root.
    if (level > 0) {
        EXPECT_GE(file.at(root.offset + form.countsOffset), 2) << "a root with one child";
    }
    WalkPage<Tree>(form, file, root, level, {0, ~0ull}, std::nullopt, walk);
    return walk;
}

// --- Scenarios ---

using Keys = std::set<std::uint64_t>;
using Batch = std::vector<std::pair<std::uint64_t, Op>>;

// One course of changes. `next` is given the keys present after the previous batch, and the
// deepest root level seen after the updates must reach minRootLevel, which shows that the scenario
// really had the depth it is meant to try.
struct Scenario {
    const char* name;
    std::uint64_t seed;
    Keys (*initial)(std::mt19937_64&);
    Batch (*next)(std::mt19937_64&, const Keys&, int batch);  // empty: done
    int minRootLevel;                                         // the deepest the root must get
};

// Consecutive multiples of four: Run(1, 2000) gives 4 to 8000. Keys in these tests are multiples
// of four, which leaves key + 2 free for lookups that must fail.
Keys Run(std::uint64_t first, std::size_t count) {
    Keys keys;
    for (std::size_t i = 0; i < count; ++i) keys.insert((first + i) * 4);
    return keys;
}

// Duplicates fall away in the set, so the loop draws until there are `count` different keys;
// `span` must be at least `count` or it would not end.
Keys RandomKeys(std::mt19937_64& random, std::size_t count, std::uint64_t span) {
    Keys keys;
    while (keys.size() < count) keys.insert((random() % span + 1) * 4);
    return keys;
}

// Six batches of 700 keys past the largest one, then an empty batch to stop. The last key is read
// even in that final call, so `keys` may not be empty.
Batch AppendAtEnd(std::mt19937_64&, const Keys& keys, int batch) {
    Batch changes;
    for (std::uint64_t key = *keys.rbegin() + 4; batch < 6 && changes.size() < 700; key += 4)
        changes.push_back({key, Op::Insert});
    return changes;
}

Batch InsertBeforeFirst(std::mt19937_64&, const Keys& keys, int batch) {
    Batch changes;
    const std::uint64_t first = *keys.begin();
    // Counts down so that the keys come out rising, as the update demands: with 400000 as the
    // first key they run from 397200 to 399996. Each new smallest key also has to replace the
    // first key in the pages above it.
    for (std::uint64_t i = 700; batch < 6 && i >= 1; --i) changes.push_back({first - 4 * i, Op::Insert});
    // The old first key is larger than all those inserted, so its removal at the end keeps the
    // batch sorted.
    if (batch < 6 && batch % 2) changes.push_back({first, Op::Remove});  // the old first key goes as well
    return changes;
}

// The upper two thirds and a tenth of the rest each time (so the root loses levels), all once
// few are left.
Batch RemoveToEmpty(std::mt19937_64& random, const Keys& keys, int) {
    Batch changes;
    std::size_t position = 0;
    // Of 3000 keys, positions 1000 and up go because 3 * 1000 >= 3000, and about a tenth of the
    // first 1000, leaving some 900. Further batches leave roughly 270, then 81, and with fewer
    // than 100 the rest goes at once.
    for (const std::uint64_t key : keys)
        if (3 * position++ >= keys.size() || random() % 10 == 0 || keys.size() < 100)
            changes.push_back({key, Op::Remove});
    return changes;
}

// From one key to 2401 in eight batches. Even 12-byte entries fit at most 42 to a 512-byte page,
// so that takes 58 leaves or more, too many for one index page, and the root must reach level 2.
Batch GrowToThreeLevels(std::mt19937_64& random, const Keys& keys, int batch) {
    Batch changes;
    // A set, so the inserted keys are distinct and in rising order; keys already in the tree are
    // passed over to make each change a real insertion.
    Keys added;
    while (batch < 8 && added.size() < 300) {
        const std::uint64_t key = (random() % 200000 + 1) * 4;
        if (!keys.count(key)) added.insert(key);
    }
    for (const std::uint64_t key : added) changes.push_back({key, Op::Insert});
    return changes;
}

// Eight batches of 2000 keys from the same span as the initial ones. A key that is present is
// replaced, removed or has its references changed; an absent one can only be inserted, since the
// other operations need an entry.
Batch RandomMix(std::mt19937_64& random, const Keys& keys, int batch) {
    Batch changes;
    if (batch == 8) return changes;
    static constexpr Op kOps[] = {Op::Replace, Op::Remove, Op::AddReferences};
    for (const std::uint64_t key : RandomKeys(random, 2000, 12000))
        changes.push_back({key, keys.count(key) ? kOps[random() % 3] : Op::Insert});
    return changes;
}

// GoogleTest finds this by argument lookup and prints the scenario's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The seeds are fixed, so a failing batch comes out the same on the next run.
const Scenario kScenarios[] = {
    {"AppendAtEnd", 1, [](std::mt19937_64&) { return Run(1, 2000); }, AppendAtEnd, 1},
    {"InsertBeforeFirst", 2, [](std::mt19937_64&) { return Run(100000, 1500); }, InsertBeforeFirst, 1},
    {"RemoveDownToEmpty", 3, [](std::mt19937_64&) { return Run(1, 3000); }, RemoveToEmpty, 1},
    {"GrowFromOneLeafToThreeLevels", 4, [](std::mt19937_64&) { return Run(7, 1); }, GrowToThreeLevels, 2},
    {"RandomMix", 5, [](std::mt19937_64& random) { return RandomKeys(random, 5000, 12000); }, RandomMix, 1},
};

// Ordered by key like the leaves, so the two can be compared position by position.
template <class Tree>
using Model = std::map<std::uint64_t, typename Tree::Entry>;

// Compares the tree with the model in three ways: the leaves from the raw walk, lookups by key,
// and a visit from the root.
template <class Tree>
void ExpectTreeEquals(MemoryStoreIo& io, pst::PageRef root, const Model<Tree>& model,
                      const Walk<Tree>& walk) {
    // Equal sizes have to hold before the loop, which indexes the leaves by the model's position.
    ASSERT_EQ(walk.leaves.size(), model.size());
    // Large trees are looked up at a sample of their keys (the walk has compared all of them).
    const std::size_t stride = std::max<std::size_t>(1, model.size() / 4000);
    // Because of the increment in the test below, `i` is one past the current entry from there on;
    // that is why the lookup of an absent key asks for a remainder of 1, which includes the first
    // entry.
    std::size_t i = 0;
    for (const auto& [key, expected] : model) {
        ASSERT_TRUE(Tree::Same(walk.leaves[i], expected)) << "leaf " << key;
        if (i++ % stride != 0) continue;
        const auto found = Tree::Find(io, root, key);
        ASSERT_TRUE(found && Tree::Same(*found, expected)) << "find " << key;
        if (i % 97 == 1) {
            EXPECT_FALSE(Tree::Find(io, root, key + 2)) << "a key never put";
        }
    }
    std::size_t visited = 0;
    Tree::Visit(io, root, [&](const typename Tree::Entry& entry) {
        // An overlong visit must not index past the leaves; the surplus still counts and fails the
        // size comparison after it.
        if (visited < walk.leaves.size()) {
            EXPECT_TRUE(Tree::Same(entry, walk.leaves[visited]));
        }
        ++visited;
    });
    EXPECT_EQ(visited, model.size());
}

// The change for one operation, applied to the model as well. The node B-tree has no reference
// counts: there a reference change is a replacement.
template <class Tree>
typename Tree::Change Apply(Model<Tree>& model, std::uint64_t key, Op op, std::uint32_t salt) {
    if (op == Op::Remove) {
        // A copy, because the erase destroys the model's entry while the change still needs its
        // id.
        const auto entry = model.at(key);
        model.erase(key);
        return Tree::ChangeFor(op, entry, 0);
    }
    // Compiled for the block tree alone, as node entries have no reference count to name.
    if constexpr (std::is_same_v<Tree, BlockTree>) {
        if (op == Op::AddReferences) {
            auto& entry = model.at(key);
            // Keeps counts between 2 and 6: 4, 5 and 6 lose two, while 2 and 3 gain three. The
            // change is therefore always one the tree must accept; going below zero has its own
            // test.
            const int delta = entry.references > 3 ? -2 : 3;
            entry.references = static_cast<std::uint16_t>(entry.references + delta);
            return Tree::ChangeFor(op, entry, delta);
        }
    }
    // Insertions and replacements end here, and so do reference changes of the node tree. Both
    // trees express an insertion and a replacement by the same change.
    model[key] = Tree::Make(key, salt);
    return Tree::ChangeFor(Op::Replace, model[key], 0);
}

// One batch applied and checked against the model and the tree as it was.
template <class Tree>
void ApplyBatch(MemoryStoreIo& io, pst::PageRef& root, pst::PageIds& ids, Model<Tree>& model,
                const Batch& ops, std::uint32_t& salt, int& rootLevel) {
    const pst::StoreForm& form = io.Form();
    std::vector<typename Tree::Change> changes;
    // The model moves on before the tree does, and each operation gets a new salt so that its
    // entry differs from the one it replaces.
    for (const auto& [key, op] : ops) changes.push_back(Apply<Tree>(model, key, op, salt++));

    // A full copy, since the update adds to the same bytes and the old contents are needed for
    // comparison afterwards.
    const Bytes before = io.Bytes();
    const Walk<Tree> old = WalkTree<Tree>(form, before, root);
    // Counted around the update alone; the lookups and the visit that follow read through the same
    // store.
    const std::size_t readsBefore = io.Reads();
    root = Tree::Update(io, root, changes, ids);
    const std::size_t reads = io.Reads() - readsBefore;
    const Walk<Tree> now = WalkTree<Tree>(form, io.Bytes(), root);
    ASSERT_NO_FATAL_FAILURE(ExpectTreeEquals<Tree>(io, root, model, now));
    rootLevel = std::max(rootLevel, now.rootLevel);

    // Copy-on-write: what the tree used is untouched, the pages a change's key falls in are
    // released (and were the only ones read), every other page is still used where it was.
    ASSERT_TRUE(std::equal(before.begin(), before.end(), io.Bytes().begin()));
    // The root's range covers all keys used here, so it is expected in every batch. A change to
    // key 100 adds, on each level, the one page whose range holds 100.
    std::set<std::uint64_t> expectedReleased;
    for (const auto& [offset, range] : old.pages)
        for (const auto& [key, op] : ops)
            if (key >= range.low && key < range.high) expectedReleased.insert(offset);
    std::set<std::uint64_t> released;
    for (const auto& [offset, size] : io.Released()) {
        EXPECT_EQ(size, pst::kPageSize);
        // A second release of the same offset would let the space be handed out twice.
        EXPECT_TRUE(released.insert(offset).second);
    }
    EXPECT_EQ(released, expectedReleased);
    // One read for each replaced page: a page read twice, or a neighbour read without being
    // replaced, breaks the equality.
    EXPECT_EQ(reads, released.size()) << "only the changed paths are read";
    for (const auto& [offset, range] : old.pages)
        if (!released.count(offset)) {
            EXPECT_TRUE(now.pages.count(offset)) << "page " << offset << " was lost";
        }
    // A page allocated but absent from the new tree would be space lost to the store.
    for (const auto& [offset, size] : io.Allocated()) EXPECT_TRUE(now.pages.count(offset));
    // Comes after the checks, because the lists of allocated and released pages are compared per
    // batch and must not carry over into the next.
    io.Commit();
}

template <class Tree>
void RunScenario(pst::StoreKind kind, const Scenario& scenario) {
    const pst::StoreForm& form = pst::StoreFormOf(kind);
    std::mt19937_64 random(scenario.seed);
    Model<Tree> model;
    std::vector<typename Tree::Entry> entries;
    Keys keys = scenario.initial(random);
    for (const std::uint64_t key : keys) {
        // Initial salts are below 1000 and those of the batches start at 5000, so a replacement
        // that was dropped cannot pass for one that was made.
        model[key] = Tree::Make(key, static_cast<std::uint32_t>(key % 1000));
        entries.push_back(model[key]);
    }
    pst::FileImage image;
    pst::FileSpace space;
    pst::PageIds ids;
    // The same `ids` serves the build and all later updates, so the numbering of new pages goes on
    // from the pages already written.
    pst::PageRef root = Tree::Build(form, entries, image, space, ids);
    MemoryStoreIo io(form, pst::BlockEncoding::None, image.Contents());
    int rootLevel = 0;
    std::uint32_t salt = 5000;
    // Stops when the tree is empty, as some scenarios read the first or last key without a check.
    for (int batch = 0; !keys.empty(); ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        const Batch ops = scenario.next(random, keys, batch);
        if (ops.empty()) break;
        ASSERT_NO_FATAL_FAILURE(ApplyBatch<Tree>(io, root, ids, model, ops, salt, rootLevel));
        // Taken from the model again, so the next batch is chosen from what is really present.
        keys.clear();
        for (const auto& [key, entry] : model) keys.insert(key);
    }
    EXPECT_GE(rootLevel, scenario.minRootLevel);
    // Removing all entries leaves a tree of one page, an empty leaf as the root, and not a null
    // root.
    if (model.empty()) {
        const Walk<Tree> walk = WalkTree<Tree>(form, io.Bytes(), root);
        EXPECT_EQ(walk.rootLevel, 0);
        EXPECT_EQ(walk.pages.size(), 1u);
    }
}

class BTreeUpdateScenario : public testing::TestWithParam<Scenario> {};

// Each run starts from the scenario's seed, and the choice of changes depends on keys and random
// numbers alone, so both trees in both layouts get the same batches. A failure in one of the four
// points to that tree or layout.
TEST_P(BTreeUpdateScenario, BatchesMatchTheModel) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        SCOPED_TRACE(kind == pst::StoreKind::Ansi ? "ANSI" : "Unicode");
        {
            SCOPED_TRACE("node B-tree");
            RunScenario<NodeTree>(kind, GetParam());
        }
        {
            SCOPED_TRACE("block B-tree");
            RunScenario<BlockTree>(kind, GetParam());
        }
    }
}

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique,
// so the scenario names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Scenarios, BTreeUpdateScenario, testing::ValuesIn(kScenarios),
                         [](const auto& scenario) { return std::string(scenario.param.name); });

// Hundreds of thousands of entries changed in batches of thousands: only the changed paths are
// read (checked in ApplyBatch), and the tree stays sound.
// Fewer in the sanitizer build, where each page check takes many times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLargeTreeEntries = 50000;
#else
constexpr std::size_t kLargeTreeEntries = 200000;
#endif

template <class Tree>
void RunLargeTree(pst::StoreKind kind) {
    const pst::StoreForm& form = pst::StoreFormOf(kind);
    std::mt19937_64 random(77);
    Model<Tree> model;
    std::vector<typename Tree::Entry> entries;
    // Steps of 4, 8 or 12 leave about half the possible keys unused, so later batches find both
    // entries to change and room for insertions between them.
    for (std::uint64_t key = 4; model.size() < kLargeTreeEntries; key += 4 * (1 + random() % 3)) {
        model[key] = Tree::Make(key, static_cast<std::uint32_t>(key % 1000));
        entries.push_back(model[key]);
    }
    pst::FileImage image;
    pst::FileSpace space;
    pst::PageIds ids;
    pst::PageRef root = Tree::Build(form, entries, image, space, ids);
    entries.clear();
    MemoryStoreIo io(form, pst::BlockEncoding::None, image.Contents());
    const std::uint64_t top = model.rbegin()->first;
    int rootLevel = 0;
    std::uint32_t salt = 5000;
    for (int batch = 0; batch < 3; ++batch) {
        static constexpr Op kOps[] = {Op::Replace, Op::Remove, Op::AddReferences};
        Batch ops;
        // The span ends 1000 possible keys past the largest entry, so some insertions can fall
        // beyond the end of the tree.
        for (const std::uint64_t key : RandomKeys(random, 5000, top / 4 + 1000))
            ops.push_back({key, model.count(key) ? kOps[random() % 3] : Op::Insert});
        ASSERT_NO_FATAL_FAILURE(ApplyBatch<Tree>(io, root, ids, model, ops, salt, rootLevel));
    }
    // At 200000 entries the level is certain: three levels of at most 42 entries a page hold no
    // more than 74088.
    EXPECT_GE(rootLevel, 3);
}

// One layout for each tree keeps the time down while both layouts are still tried at this size.
TEST(BTreeUpdate, LargeTreesChangeInBatches) {
    RunLargeTree<NodeTree>(pst::StoreKind::Unicode);
    RunLargeTree<BlockTree>(pst::StoreKind::Ansi);
}

// A tree of two levels (or three) with a leaf page to damage.
struct SmallTree {
    pst::StoreForm form;
    MemoryStoreIo io;
    pst::PageRef root;
    pst::PageIds ids;
};

// Keys run from 4 to 4 * count. The entries are alike apart from their key, as these tests look at
// structure and errors.
SmallTree MakeNodeTree(pst::StoreKind kind, std::size_t count) {
    const pst::StoreForm& form = pst::StoreFormOf(kind);
    std::vector<pst::NodeEntry> entries;
    for (std::uint64_t key = 4; entries.size() < count; key += 4) entries.push_back(NodeTree::Make(key, 1));
    pst::FileImage image;
    pst::FileSpace space;
    pst::PageIds ids;
    const pst::PageRef root = pst::WriteNodeBTree(form, entries, image, space, ids);
    return {form, MemoryStoreIo(form, pst::BlockEncoding::None, image.Contents()), root, ids};
}

TEST(BTreeUpdate, ChangesThatDoNotFitTheTreeChangeNothing) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        SmallTree tree = MakeNodeTree(kind, 100);
        const Bytes before = tree.io.Bytes();
        // The change to 8 is valid and 402 does not exist, the keys being multiples of four up to
        // 400. The good change must not take effect when a later one fails.
        const std::vector<pst::NodeChange> removeMissing = {{8, pst::NodeEntry{8, 1, 0, 2}},
                                                            {402, std::nullopt}};
        EXPECT_THROW(pst::UpdateNodeBTree(tree.io, tree.root, removeMissing, tree.ids), pst::StoreIoError);
        // Both keys exist and just their order is wrong. That is the caller's mistake, hence
        // invalid_argument and not the StoreIoError of a store that does not match.
        const std::vector<pst::NodeChange> unsorted = {{12, std::nullopt}, {8, std::nullopt}};
        EXPECT_THROW(pst::UpdateNodeBTree(tree.io, tree.root, unsorted, tree.ids), std::invalid_argument);
        EXPECT_EQ(tree.io.Bytes(), before);
        // No page may be taken or given up before the whole batch is known to fit.
        EXPECT_TRUE(tree.io.Allocated().empty());
        EXPECT_TRUE(tree.io.Released().empty());
    }
    pst::FileImage image;
    pst::FileSpace space;
    pst::PageIds ids;
    const pst::PageRef root = pst::WriteBlockBTree(
        pst::kUnicodeStore, {{8, 0x4800, 100, 2}, {12, 0x4880, 100, 1}}, image, space, ids);
    MemoryStoreIo io(pst::kUnicodeStore, pst::BlockEncoding::None, image.Contents());
    // Block 12 has one reference, so taking two would leave -1.
    const std::vector<pst::BlockChange> belowZero = {{12, pst::BlockChange::AddReferences, {}, -2}};
    EXPECT_THROW(pst::UpdateBlockBTree(io, root, belowZero, ids), pst::StoreIoError);
    // A reference change cannot create an entry: it has no offset or size to put in one.
    const std::vector<pst::BlockChange> missing = {{16, pst::BlockChange::AddReferences, {}, 1}};
    EXPECT_THROW(pst::UpdateBlockBTree(io, root, missing, ids), pst::StoreIoError);
    EXPECT_TRUE(io.Allocated().empty());
}

struct Damage {
    const char* name;
    // Changes the leaf page's bytes; `reseal` says whether its trailer is made right again after.
    void (*apply)(Bytes& page, const pst::StoreForm& form);
    // Without resealing, the trailer checks have to find the damage. With it the trailer is right
    // again, and the checks of counts, level and keys must do so.
    bool reseal;
};

const Damage kDamages[] = {
    {"entry byte without a new CRC", [](Bytes& page, const pst::StoreForm&) { page[5] ^= 0x40; }, false},
    {"wrong signature",
     [](Bytes& page, const pst::StoreForm& form) { page[pst::kPageSize - form.pageTrailerSize + 2] ^= 1; },
     false},
    {"block B-tree page type",
     [](Bytes& page, const pst::StoreForm& form) {
         // The trailer holds the type twice; both are changed, so comparing one with the other
         // would not reveal it.
         page[pst::kPageSize - form.pageTrailerSize] = pst::kPageBbt;
         page[pst::kPageSize - form.pageTrailerSize + 1] = pst::kPageBbt;
     },
     false},
    {"level 1 in a leaf", [](Bytes& page, const pst::StoreForm& form) { page[form.countsOffset + 3] = 1; },
     true},
    {"entry size of an intermediate page",
     [](Bytes& page, const pst::StoreForm& form) {
         page[form.countsOffset + 2] = static_cast<std::uint8_t>(form.indexSize);
     },
     true},
    {"more entries than fit", [](Bytes& page, const pst::StoreForm& form) { page[form.countsOffset] = 40; },
     true},
    {"key below its parent's key",
     [](Bytes& page, const pst::StoreForm&) {
         // The keys of the 200-entry tree go up to 800 and so fit in two bytes; clearing them
         // makes the first key 0, below the one the parent holds.
         page[0] = 0;
         page[1] = 0;
     },
     true},
    {"keys out of order",
     [](Bytes& page, const pst::StoreForm& form) { std::swap(page[0], page[form.nbtLeafSize]); }, true},
};

TEST(BTreeUpdate, DamagedPagesAreRefused) {
    for (const pst::StoreKind kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi}) {
        // A new tree for each damage, since the bytes stay changed.
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(damage.name);
            // 200 entries are more than one leaf holds, so the root is an index page with at least
            // two children.
            SmallTree tree = MakeNodeTree(kind, 200);
            // The second leaf: the root's second child.
            Bytes& file = tree.io.Bytes();
            const std::size_t w = tree.form.idSize;
            // The second entry of the root begins one indexSize in: its key, then the two halves
            // of the page reference.
            const std::uint64_t leafKey = Le(file, tree.root.offset + tree.form.indexSize, w);
            const pst::PageRef leaf{Le(file, tree.root.offset + tree.form.indexSize + w, w),
                                    Le(file, tree.root.offset + tree.form.indexSize + 2 * w, w)};
            Bytes page(file.begin() + leaf.offset, file.begin() + leaf.offset + pst::kPageSize);
            damage.apply(page, tree.form);
            // Sealed with the leaf's own offset and id, so the trailer is right for that very
            // place.
            if (damage.reseal) pst::SealPage(page, tree.form, pst::kPageNbt, leaf.offset, leaf.id, true);
            std::copy(page.begin(), page.end(), file.begin() + leaf.offset);

            // Lookup, visit and update each have to pass through the damaged leaf, so each must
            // refuse it by itself.
            EXPECT_THROW(pst::FindNode(tree.io, tree.root, static_cast<std::uint32_t>(leafKey)),
                         pst::StoreIoError);
            EXPECT_THROW(pst::VisitNodes(tree.io, tree.root, [](const pst::NodeEntry&) {}),
                         pst::StoreIoError);
            const std::vector<pst::NodeChange> changes = {
                {static_cast<std::uint32_t>(leafKey), std::nullopt}};
            EXPECT_THROW(pst::UpdateNodeBTree(tree.io, tree.root, changes, tree.ids), pst::StoreIoError);
            // The refused update has left no trace, so the old root still describes the tree, and
            // the undamaged first leaf can be read through it.
            EXPECT_TRUE(tree.io.Allocated().empty());
            EXPECT_TRUE(tree.io.Released().empty());
            // The first leaf is still read.
            EXPECT_TRUE(pst::FindNode(tree.io, tree.root, 4));
        }
    }
}

}  // namespace
