// Opening stores whose header marks the allocation maps invalid: the maps are rebuilt from the
// committed B-trees. Stores the mail client made, with their AMap pages scrambled, get back maps
// identical to the client's own; the old client's store that ends inside its first range, and a
// store left by a growth that was never committed, open and pass the structure checker; stores
// with damaged B-trees are refused and left as they were; a rebuild in windows of a few ranges
// gives the same maps as one in a single pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MailDll/pst/BTreeUpdate.h"
#include "MailDll/pst/BlockWriter.h"
#include "MailDll/pst/MapPages.h"
#include "MailDll/pst/MapRebuild.h"
#include "MailDll/pst/StoreFile.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::TempFolder;

std::uint64_t Le(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{b.at(at + i)} << (8 * i);
    return value;
}

void PutLe(Bytes& b, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Header places written out here independently of the writer.
struct Places {
    std::size_t fileEnd, amapFree, nbtRoot, bbtRoot, valid, width, pageTrailer, bitsAt;
};
Places PlacesOf(bool ansi) {
    if (ansi) return {168, 176, 188, 196, 200, 4, 12, 4};
    return {184, 200, 224, 240, 248, 8, 16, 0};
}

bool IsAnsi(const Bytes& b) { return Le(b, 10, 2) < 23; }

// The header with the AMap-valid flag set to `flag` and its CRCs made to match.
void SetValidFlag(Bytes& b, std::uint8_t flag) {
    b.at(PlacesOf(IsAnsi(b)).valid) = flag;
    PutLe(b, 4, pstcheck::Crc32(&b[8], 471), 4);
    if (!IsAnsi(b)) PutLe(b, 524, pstcheck::Crc32(&b[8], 516), 4);
}

// A page's CRC made to match its bytes again after a change.
void ResealCrc(Bytes& b, std::uint64_t page) {
    const bool ansi = IsAnsi(b);
    const std::size_t trailer = 512 - PlacesOf(ansi).pageTrailer;
    PutLe(b, page + trailer + (ansi ? 8 : 4), pstcheck::Crc32(&b[page], trailer), 4);
}

// Every AMap page's bitmap filled with `fill`; its CRC left stale unless `reseal`.
void ScrambleAMaps(Bytes& b, std::uint8_t fill, bool reseal) {
    const std::size_t bits = PlacesOf(IsAnsi(b)).bitsAt;
    for (std::uint64_t amap = pst::kFirstAMap; amap < b.size(); amap += pst::kAMapSpan) {
        std::fill(b.begin() + amap + bits, b.begin() + amap + bits + pst::kMapBitmapBytes, fill);
        if (reseal) ResealCrc(b, amap);
    }
}

// The 512 bytes of each page at the offsets.
Bytes PagesAt(const Bytes& b, const std::vector<std::uint64_t>& offsets) {
    Bytes pages;
    for (const std::uint64_t at : offsets) pages.insert(pages.end(), b.begin() + at, b.begin() + at + 512);
    return pages;
}
std::vector<std::uint64_t> AMapOffsets(const Bytes& b) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t index = 0; pst::RangeStart(index) < b.size(); ++index)
        offsets.push_back(pst::RangeStart(index));
    return offsets;
}
// AMaps, and the FMap and FPMap pages; the PMaps, when `pmaps`.
std::vector<std::uint64_t> MapOffsets(const Bytes& b, bool pmaps) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t index = 0; pst::RangeStart(index) < b.size(); ++index) {
        offsets.push_back(pst::RangeStart(index));
        if (pmaps && pst::HasPMap(index)) offsets.push_back(pst::PMapAt(index));
        if (pst::HasFMap(index)) offsets.push_back(pst::FMapAt(index));
        if (pst::HasFPMap(index)) offsets.push_back(pst::FPMapAt(index));
    }
    return offsets;
}

std::string Describe(const pstcheck::Report& report) {
    std::string text = report.opened ? "" : "not opened\n";
    for (const auto& f : report.findings) text += f.where + ": " + f.what + "\n";
    return text;
}

void ExpectCheckerAccepts(const std::wstring& path) {
    const auto report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.ok()) << Describe(report);
}

// Opens the store, which must rebuild its maps, and checks the header it leaves.
void ExpectRebuiltOnOpen(const std::wstring& path) {
    std::string error;
    auto store = pst::StoreFile::Open(path, error);
    ASSERT_TRUE(store) << error;
    const Bytes after = testsupport::ReadFileBytes(path);
    const Places h = PlacesOf(IsAnsi(after));
    EXPECT_EQ(after.at(h.valid), 2);
    EXPECT_EQ(Le(after, h.fileEnd, h.width), after.size());
    ExpectCheckerAccepts(path);
}

// Whether every unit the rebuilt AMaps mark used is used in the original's as well.
bool UsedOnlyWhereTheOriginalIs(const Bytes& rebuilt, const Bytes& original) {
    const std::size_t bits = PlacesOf(IsAnsi(original)).bitsAt;
    for (const std::uint64_t amap : AMapOffsets(original))
        for (std::size_t i = 0; i < pst::kMapBitmapBytes; ++i)
            if (rebuilt.at(amap + bits + i) & ~original.at(amap + bits + i)) return false;
    return true;
}

struct ClientStore {
    const char* fixture;
    std::uint8_t fill;
    bool reseal;
    bool exact;  // the client's AMaps mark exactly what the trees use (some keep unreachable pages)
};

TEST(MapRebuild, ScrambledClientMapsComeBackAsTheClientWroteThem) {
    const ClientStore cases[] = {
        {"hughbe-backup_with_rules.pst", 0xFF, false, true},  // nine ranges and a density list
        {"hiraoka-threeItems.pst", 0x00, true, true},
        {"hiraoka-contacts97-2002.pst", 0xFF, true, true},  // 32-bit layout
        {"pstsdk-sample2.pst", 0x5A, false, true},          // 32-bit layout
        {"hughbe-Outlook2007Backup.pst", 0x00, true, false},
        {"hughbe-Personal-Folders.pst", 0xFF, true, false},  // 32-bit layout
    };
    for (const ClientStore& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFolder folder;
        const Bytes original = testsupport::ReadFileBytes(testsupport::FixturePath(c.fixture));
        Bytes scrambled = original;
        ScrambleAMaps(scrambled, c.fill, c.reseal);
        SetValidFlag(scrambled, 0);
        const std::wstring path = folder.WriteFile(L"store.pst", scrambled);
        ExpectRebuiltOnOpen(path);
        const Bytes rebuilt = testsupport::ReadFileBytes(path);
        ASSERT_EQ(rebuilt.size(), original.size());
        EXPECT_TRUE(UsedOnlyWhereTheOriginalIs(rebuilt, original));
        if (!c.exact) continue;
        EXPECT_TRUE(PagesAt(rebuilt, AMapOffsets(original)) == PagesAt(original, AMapOffsets(original)))
            << "AMap pages differ from the client's";
        const Places h = PlacesOf(IsAnsi(original));
        EXPECT_EQ(Le(rebuilt, h.amapFree, h.width), Le(original, h.amapFree, h.width));
    }
}

// Stores of the old client that end inside their first range: the one it left with the maps
// marked invalid, and one marked so here.
TEST(MapRebuild, OldClientStoresEndingInsideARangeOpenAndCanBeWritten) {
    for (const char* fixture : {"hughbe-Outlook98Backup.pst", "gopst-32-bit.pst"}) {
        SCOPED_TRACE(fixture);
        TempFolder folder;
        Bytes bytes = testsupport::ReadFileBytes(testsupport::FixturePath(fixture));
        SetValidFlag(bytes, 0);
        const std::wstring path = folder.WriteFile(L"old.pst", bytes);
        ExpectRebuiltOnOpen(path);
        EXPECT_EQ(std::filesystem::file_size(platform::Utf8FromWide(path)), pst::RangeStart(1));
        std::string error;
        auto store = pst::StoreFile::Open(path, error);
        ASSERT_TRUE(store) << error;
        const std::uint64_t at = store->AllocateBlock(512);
        store->Write(at, Bytes(512, 0x11));
        ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
        ExpectCheckerAccepts(path);
    }
}

TEST(MapRebuild, AnUncommittedGrowthIsCutBack) {
    for (const char* fixture : {"hiraoka-threeItems.pst", "pstsdk-sample2.pst"}) {
        SCOPED_TRACE(fixture);
        TempFolder folder;
        const std::wstring path = testsupport::CopyFixture(fixture, folder);
        const Bytes original = testsupport::ReadFileBytes(path);
        {
            std::string error;
            auto store = pst::StoreFile::Open(path, error);
            ASSERT_TRUE(store) << error;
            const std::uint64_t committedEnd = store->FileEnd();
            while (store->FileEnd() < committedEnd + 2 * pst::kAMapSpan) {
                const std::uint64_t at = store->AllocateBlock(pst::kMaxStoredBlock);
                store->Write(at, Bytes(pst::kMaxStoredBlock, 0x3C));
            }
            store->Release(store->Header().bbtRoot.offset, 512);
        }  // no commit
        ASSERT_GT(testsupport::ReadFileBytes(path).size(), original.size());
        ExpectRebuiltOnOpen(path);
        const Bytes rebuilt = testsupport::ReadFileBytes(path);
        ASSERT_EQ(rebuilt.size(), original.size());
        EXPECT_TRUE(PagesAt(rebuilt, AMapOffsets(original)) == PagesAt(original, AMapOffsets(original)));
    }
}

// The first or last leaf of the block B-tree, reached by first or last children.
std::uint64_t BlockLeaf(const Bytes& b, bool last = false) {
    const bool ansi = IsAnsi(b);
    const Places h = PlacesOf(ansi);
    const std::size_t counts = ansi ? 496 : 488;
    std::uint64_t page = Le(b, h.bbtRoot, h.width);
    while (b.at(page + counts + 3) != 0) {
        const std::size_t entry = last ? b.at(page + counts) - 1u : 0u;
        page = Le(b, page + entry * 3 * h.width + 2 * h.width, h.width);
    }
    return page;
}

// The place of a field of a block B-tree leaf entry (0: offset, 1: size).
std::size_t BlockField(const Bytes& b, std::uint64_t leaf, std::size_t entry, int field) {
    const std::size_t width = PlacesOf(IsAnsi(b)).width;
    return leaf + entry * 3 * width + width + (field == 0 ? 0 : width);
}

// Sets a field of an entry of the first leaf and reseals the leaf.
void SetBlockField(Bytes& b, std::size_t entry, int field, std::uint64_t value) {
    const std::uint64_t leaf = BlockLeaf(b);
    PutLe(b, BlockField(b, leaf, entry, field), value, field == 0 ? PlacesOf(IsAnsi(b)).width : 2);
    ResealCrc(b, leaf);
}

struct Damage {
    const char* name;
    void (*apply)(Bytes&);
    const char* reason;
};

TEST(MapRebuild, DamagedTreesAreRefusedAndTheFileLeftAsItWas) {
    const Damage damages[] = {
        {"node B-tree root CRC",
         [](Bytes& b) { b.at(Le(b, PlacesOf(IsAnsi(b)).nbtRoot, PlacesOf(IsAnsi(b)).width) + 10) ^= 1; },
         "CRC"},
        {"two blocks at one place",
         [](Bytes& b) {
             const Places h = PlacesOf(IsAnsi(b));
             SetBlockField(b, 1, 0, Le(b, BlockField(b, BlockLeaf(b), 0, 0), h.width));
         },
         "overlaps"},
        {"block over an AMap page", [](Bytes& b) { SetBlockField(b, 0, 0, pst::RangeStart(0)); }, "map page"},
        {"block in the header area", [](Bytes& b) { SetBlockField(b, 0, 0, 0x4000); }, "outside"},
        {"block past the file end",
         [](Bytes& b) {
             SetBlockField(b, 0, 0, Le(b, PlacesOf(IsAnsi(b)).fileEnd, PlacesOf(IsAnsi(b)).width));
         },
         "outside"},
        {"block too large", [](Bytes& b) { SetBlockField(b, 0, 1, 0xFFFF); }, "impossible size"},
        {"block B-tree root past the file end",
         [](Bytes& b) {
             const Places h = PlacesOf(IsAnsi(b));
             PutLe(b, h.bbtRoot, Le(b, h.fileEnd, h.width), h.width);
             SetValidFlag(b, 0);
         },
         "past the file end"},
    };
    for (const char* fixture : {"hughbe-Outlook2007Backup.pst", "hughbe-Personal-Folders.pst"}) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(fixture) + ": " + d.name);
            TempFolder folder;
            Bytes bytes = testsupport::ReadFileBytes(testsupport::FixturePath(fixture));
            ScrambleAMaps(bytes, 0x00, false);
            SetValidFlag(bytes, 0);
            d.apply(bytes);
            bytes.resize(bytes.size() + 4096, 0x77);  // an uncommitted growth, not to be cut back
            const std::wstring path = folder.WriteFile(L"damaged.pst", bytes);
            std::string error;
            EXPECT_FALSE(pst::StoreFile::Open(path, error));
            EXPECT_NE(error.find(d.reason), std::string::npos) << error;
            EXPECT_TRUE(testsupport::ReadFileBytes(path) == bytes) << "a refused store was written to";
        }
    }
}

// A client store grown to 131 ranges (FMap included) whose data blocks the block B-tree lists, committed.
std::wstring GrownStore(const TempFolder& folder) {
    const std::wstring path = testsupport::CopyFixture("hughbe-backup_with_rules.pst", folder);
    std::string error;
    auto store = pst::StoreFile::Open(path, error);
    EXPECT_TRUE(store) << error;
    if (!store) return path;
    pst::StoreIoBlockTarget target(*store);
    pst::BlockWriter blocks(store->Form(), store->Encoding(), target, store->Header().nextBid >> 2);
    const Bytes data(pst::kMaxStoredBlock - store->Form().blockTrailerSize, 0x42);
    while (store->FileEnd() <= pst::RangeStart(pst::kFirstFMapRange + 2)) blocks.WriteData(data);
    std::vector<pst::BlockChange> changes;
    for (const pst::WrittenBlock& block : blocks.Blocks())
        changes.push_back({block.bid, pst::BlockChange::Put, {block.bid, block.offset, block.size, 1}, 0});
    pst::HeaderFields next = store->Header();
    pst::PageIds ids{next.nextPageId};
    next.bbtRoot = pst::UpdateBlockBTree(*store, next.bbtRoot, changes, ids);
    next.nextPageId = ids.next;
    next.nextBid = blocks.NextBid();
    EXPECT_TRUE(store->Commit(next, error)) << error;
    return path;
}

TEST(MapRebuild, WindowsOfAFewRangesGiveTheSameMapsAsOnePass) {
    TempFolder folder;
    const std::wstring grown = GrownStore(folder);
    const Bytes committed = testsupport::ReadFileBytes(grown);
    ASSERT_GT(committed.size(), pst::RangeStart(pst::kFirstFMapRange + 1));
    Bytes scrambled = committed;
    ScrambleAMaps(scrambled, 0xFF, true);
    SetValidFlag(scrambled, 0);

    const pst::HeaderFields header = [&] {
        std::uint8_t flag = 0;
        return pst::ReadHeaderFields(pst::kUnicodeStore, std::span<const std::uint8_t>(committed).first(564),
                                     flag);
    }();
    std::vector<Bytes> maps;
    for (const std::uint64_t window : {std::uint64_t{1}, std::uint64_t{7}, pst::kRebuildWindowRanges}) {
        SCOPED_TRACE(window);
        const std::wstring path = folder.WriteFile(L"w" + std::to_wstring(window) + L".pst", scrambled);
        pst::DiskFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path, error)) << error;
        std::uint64_t freeBytes = 0;
        ASSERT_TRUE(pst::RebuildMaps(file, pst::kUnicodeStore, header, freeBytes, error, window)) << error;
        EXPECT_EQ(freeBytes, header.amapFree);
        maps.push_back(PagesAt(testsupport::ReadFileBytes(path), MapOffsets(committed, true)));
    }
    EXPECT_TRUE(maps[0] == maps[2]);
    EXPECT_TRUE(maps[1] == maps[2]);
    // The AMaps and the FMap as the writer kept them while the store grew.
    const Bytes rebuilt = testsupport::ReadFileBytes(folder.Path() + L"/w" +
                                                     std::to_wstring(pst::kRebuildWindowRanges) + L".pst");
    EXPECT_TRUE(PagesAt(rebuilt, MapOffsets(committed, false)) ==
                PagesAt(committed, MapOffsets(committed, false)));

    const std::wstring opened = folder.WriteFile(L"opened.pst", scrambled);
    ExpectRebuiltOnOpen(opened);

    // Two blocks at one place in one of the last ranges: found in one of the last windows, with
    // nothing written.
    Bytes damaged = scrambled;
    const std::uint64_t leaf = BlockLeaf(damaged, true);
    const std::size_t count = damaged.at(leaf + 488);
    ASSERT_GE(count, 2u);
    PutLe(damaged, BlockField(damaged, leaf, count - 1, 0),
          Le(damaged, BlockField(damaged, leaf, count - 2, 0), 8), 8);
    ResealCrc(damaged, leaf);
    ASSERT_GE(Le(damaged, BlockField(damaged, leaf, count - 1, 0), 8), pst::RangeStart(pst::kFirstFMapRange));
    const std::wstring path = folder.WriteFile(L"damaged.pst", damaged);
    pst::DiskFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    std::uint64_t freeBytes = 0;
    EXPECT_FALSE(pst::RebuildMaps(file, pst::kUnicodeStore, header, freeBytes, error, 1));
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == damaged) << "written before every window was checked";
}

}  // namespace
