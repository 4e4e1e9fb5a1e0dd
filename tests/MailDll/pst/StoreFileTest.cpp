// Changing existing stores in place: stores the mail client made (64-bit and 32-bit layouts) and
// stores this writer made, copied into a temporary folder. Allocations go only to space free in
// the committed maps and show in the maps from the commit on; released space is free only after
// the next commit; committed stores pass the structure checker with the header's other bytes
// unchanged; the file grows by whole ranges with FMap and FPMap pages the checker accepts; a
// store left without its commit still passes the checker; stores that cannot be written to are
// refused with a text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "MailDll/pst/EmptyStore.h"
#include "MailDll/pst/MapPages.h"
#include "MailDll/pst/StoreFile.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::TempFolder;
using Span = std::pair<std::uint64_t, std::uint64_t>;  // offset, size

std::uint64_t Le(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{b.at(at + i)} << (8 * i);
    return value;
}

// Bytes of a file at an offset, without reading the whole (possibly huge, sparse) file.
Bytes ReadPart(const std::wstring& path, std::uint64_t offset, std::size_t size) {
    std::ifstream in(platform::Utf8FromWide(path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

std::string Describe(const pstcheck::Report& report) {
    std::string text = report.opened ? "" : "not opened\n";
    for (const auto& f : report.findings) text += f.where + ": " + f.what + "\n";
    return text;
}

bool CheckerAccepts(const std::wstring& path) {
    const auto report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.ok()) << Describe(report);
    return report.ok();
}

// Header places, written out here independently of the writer: the change counter, the root's
// file end, free byte counts of the AMaps and PMaps and AMap-valid flag, and the CRCs.
struct HeaderPlaces {
    std::size_t unique, fileEnd, amapFree, pmapFree, valid, nextBid;
    std::vector<Span> crcs;
    std::size_t width;
};
HeaderPlaces PlacesOf(bool ansi) {
    if (ansi) return {32, 168, 176, 180, 200, 24, {{4, 4}}, 4};
    return {40, 184, 200, 208, 248, 516, {{4, 4}, {524, 4}}, 8};
}

// The header bytes that differ between two files outside the listed fields.
std::vector<std::size_t> OtherHeaderChanges(const Bytes& before, const Bytes& after, bool ansi,
                                            const std::vector<Span>& fields) {
    std::vector<std::size_t> changed;
    std::vector<Span> allowed = PlacesOf(ansi).crcs;
    allowed.insert(allowed.end(), fields.begin(), fields.end());
    for (std::size_t i = 0; i < (ansi ? 512u : 564u); ++i) {
        const bool owned = std::any_of(allowed.begin(), allowed.end(),
                                       [&](const Span& f) { return i >= f.first && i < f.first + f.second; });
        if (!owned && before.at(i) != after.at(i)) changed.push_back(i);
    }
    return changed;
}

// Whether every 64-byte unit of the span is used (or free) in the file's AMap.
bool UnitsAre(const Bytes& file, bool ansi, Span span, bool used) {
    for (std::uint64_t at = span.first; at < span.first + span.second; at += 64) {
        const std::uint64_t range = pst::RangeStart((at - pst::kFirstAMap) / pst::kAMapSpan);
        const std::uint64_t unit = (at - range) / 64;
        const std::uint64_t byte = range + (ansi ? 4 : 0) + unit / 8;
        if (byte >= file.size()) return !used;  // past the file: free space a growth adds
        if ((((file[byte] >> (7 - unit % 8)) & 1) != 0) != used) return false;
    }
    return true;
}

struct StoreCase {
    const char* name;
    const char* fixture;  // null: an empty store written by this writer
    pst::StoreKind kind;
};
const StoreCase kStores[] = {
    {"client 64-bit", "hughbe-Outlook2007Backup.pst", pst::StoreKind::Unicode},
    {"client 64-bit with density list", "hughbe-backup_with_rules.pst", pst::StoreKind::Unicode},
    {"client 32-bit", "hughbe-Personal-Folders.pst", pst::StoreKind::Ansi},
    {"written 64-bit", nullptr, pst::StoreKind::Unicode},
    {"written 32-bit", nullptr, pst::StoreKind::Ansi},
};

std::wstring MakeStore(const StoreCase& store, const TempFolder& folder) {
    if (store.fixture) return testsupport::CopyFixture(store.fixture, folder);
    const std::wstring path = folder.Path() + L"/written.pst";
    pst::EmptyStoreOptions options;
    options.kind = store.kind;
    std::string error;
    EXPECT_TRUE(pst::WriteEmptyStore(path, options, error)) << error;
    return path;
}

std::unique_ptr<pst::StoreFile> OpenStore(const std::wstring& path) {
    std::string error;
    auto store = pst::StoreFile::Open(path, error);
    EXPECT_TRUE(store) << error;
    return store;
}

TEST(StoreFile, AllocationsShowAtCommitAndReleasesAfterTheNextOne) {
    for (const StoreCase& c : kStores) {
        SCOPED_TRACE(c.name);
        const bool ansi = c.kind == pst::StoreKind::Ansi;
        const HeaderPlaces h = PlacesOf(ansi);
        TempFolder folder;
        const std::wstring path = MakeStore(c, folder);
        const Bytes original = testsupport::ReadFileBytes(path);
        auto store = OpenStore(path);
        ASSERT_TRUE(store);

        std::vector<Span> taken;
        for (const std::size_t size : {64, 512, 4160, 8192, 128})
            taken.push_back({store->AllocateBlock(size), size});
        for (int i = 0; i < 2; ++i) {
            taken.push_back({store->AllocatePage(), 512});
            EXPECT_EQ(taken.back().first % 512, 0u) << "page off its boundary";
        }
        EXPECT_EQ(testsupport::ReadFileBytes(path).at(h.valid), 0) << "maps not marked stale before changing";
        std::uint64_t takenBytes = 0;
        for (const auto& span : taken) {
            EXPECT_EQ(span.first % 64, 0u) << span.first;
            EXPECT_TRUE(UnitsAre(original, ansi, span, false)) << "not free when committed: " << span.first;
            const Bytes filler(span.second, 0xA5);
            store->Write(span.first, filler);
            EXPECT_EQ(store->Read(span.first, span.second), filler);
            takenBytes += span.second;
        }
        std::sort(taken.begin(), taken.end());
        for (std::size_t i = 1; i < taken.size(); ++i)
            EXPECT_GE(taken[i].first, taken[i - 1].first + taken[i - 1].second) << "overlap";

        EXPECT_THROW(store->Write(store->Header().nbtRoot.offset, Bytes(512, 0)), pst::StoreIoError)
            << "the committed store was overwritten";
        std::string error;
        ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
        EXPECT_THROW(store->Write(taken[0].first, Bytes(64, 0)), pst::StoreIoError)
            << "written after its commit";
        const Bytes committed = testsupport::ReadFileBytes(path);
        EXPECT_EQ(committed.at(h.valid), 2);
        for (const auto& span : taken) EXPECT_TRUE(UnitsAre(committed, ansi, span, true)) << span.first;
        EXPECT_EQ(Le(committed, h.amapFree, h.width), Le(original, h.amapFree, h.width) - takenBytes);
        EXPECT_EQ(Le(committed, h.pmapFree, h.width), 0u) << "the PMaps were filled";
        EXPECT_EQ(OtherHeaderChanges(original, committed, ansi,
                                     {{h.unique, 4}, {h.amapFree, h.width}, {h.pmapFree, h.width}}),
                  std::vector<std::size_t>{});
        CheckerAccepts(path);

        for (const auto& span : taken) store->Release(span.first, span.second);
        for (const auto& span : taken)
            EXPECT_TRUE(UnitsAre(testsupport::ReadFileBytes(path), ansi, span, true))
                << "freed before a commit";
        ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
        const Bytes released = testsupport::ReadFileBytes(path);
        for (const auto& span : taken) EXPECT_TRUE(UnitsAre(released, ansi, span, false)) << span.first;
        for (std::uint64_t range = pst::kFirstAMap; range < original.size(); range += pst::kAMapSpan)
            EXPECT_TRUE(std::equal(original.begin() + range, original.begin() + range + 512,
                                   released.begin() + range))
                << "AMap page at " << range << " differs from the original";
        EXPECT_EQ(OtherHeaderChanges(original, released, ansi, {{h.unique, 4}, {h.pmapFree, h.width}}),
                  std::vector<std::size_t>{});
        CheckerAccepts(path);
    }
}

TEST(StoreFile, CommitWritesTheCallersFieldsAndWorksFromAForkedChild) {
    TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("hughbe-Personal-Folders.pst", folder);
    pst::HeaderFields before;
    {
        auto store = OpenStore(path);
        ASSERT_TRUE(store);
        before = store->Header();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto store = pst::StoreFile::Open(path, error);
        bool ok = store != nullptr;
        if (ok) {
            const std::uint64_t at = store->AllocateBlock(512);
            store->Write(at, Bytes(512, 0x5A));
            pst::HeaderFields next = store->Header();
            next.nextBid += 4;
            next.nextNids[4] += 1;
            ok = store->Commit(next, error);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Header().nextBid, before.nextBid + 4);
    EXPECT_EQ(store->Header().nextNids[4], before.nextNids[4] + 1);
    EXPECT_EQ(store->Header().amapFree, before.amapFree - 512);
    EXPECT_GT(store->Header().unique, before.unique);
    EXPECT_EQ(store->Header().nbtRoot.offset, before.nbtRoot.offset);
    CheckerAccepts(path);
}

// Allocates 8 KiB blocks until the file reaches the range; returns the text of a refusal.
std::string GrowTo(pst::StoreFile& store, std::uint64_t range) {
    try {
        while (store.FileEnd() <= pst::RangeStart(range)) store.AllocateBlock(pst::kMaxStoredBlock);
    } catch (const pst::StoreIoError& error) {
        return error.what();
    }
    return {};
}

TEST(StoreFile, GrowthPastTheHeaderFreeMapWritesFMapPagesTheCheckerAccepts) {
    for (const StoreCase& c : {kStores[2], kStores[3]}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring path = MakeStore(c, folder);
        auto store = OpenStore(path);
        ASSERT_TRUE(store);
        ASSERT_EQ(GrowTo(*store, pst::kFirstFMapRange + 1), "");
        std::string error;
        ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
        EXPECT_EQ(std::filesystem::file_size(platform::Utf8FromWide(path)), store->Header().fileEnd);
        ASSERT_TRUE(CheckerAccepts(path));

        // The checker reads the FMap: a byte that no longer gives its AMap's longest run is found.
        const std::uint64_t fmap = pst::FMapAt(pst::kFirstFMapRange);
        Bytes page = ReadPart(path, fmap, 512);
        ASSERT_EQ(page[512 - store->Form().pageTrailerSize], pst::kPageFMap);
        pst::MapBits(std::span<std::uint8_t>(page), store->Form())[1] ^= 0x01;
        pst::ResealMapPage(page, store->Form(), pst::kPageFMap, fmap);
        Bytes damaged = testsupport::ReadFileBytes(path);
        std::copy(page.begin(), page.end(), damaged.begin() + static_cast<std::ptrdiff_t>(fmap));
        const auto report = pstcheck::CheckStore(folder.WriteFile(L"damaged.pst", damaged));
        EXPECT_NE(Describe(report).find("FMap page at"), std::string::npos) << Describe(report);
    }
}

TEST(StoreFile, SixtyFourBitStoresGrowPast2GBWithFPMapPagesAndThirtyTwoBitOnesStop) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the checker reads the whole 2 GB file: the normal build runs this";
#endif
    for (const StoreCase& c : {kStores[3], kStores[4]}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring path = MakeStore(c, folder);
        auto store = OpenStore(path);
        ASSERT_TRUE(store);
        const std::string refusal = GrowTo(*store, pst::kFirstFPMapRange);
        std::string error;
        if (c.kind == pst::StoreKind::Ansi) {
            EXPECT_NE(refusal.find("cannot grow"), std::string::npos) << refusal;
            EXPECT_LE(store->FileEnd(), std::uint64_t{1} << 31);
            EXPECT_TRUE(store->Commit(store->Header(), error)) << error;
            continue;
        }
        ASSERT_EQ(refusal, "");
        ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
        const Bytes fpmap = ReadPart(path, pst::FPMapAt(pst::kFirstFPMapRange), 512);
        EXPECT_EQ(fpmap[512 - store->Form().pageTrailerSize], pst::kPageFPMap);
        CheckerAccepts(path);
    }
}

// The old client's 32-bit store that ends inside its first range, its AMap marking the space past
// the end used: small blocks go to the free space before the end and the file keeps its end; more
// grow it to the range's end, whose rest is handed out before a new range is added. Each commit
// leaves the header's file end, last AMap and free byte count as the maps show them.
TEST(StoreFile, AStoreEndingInsideItsLastRangeGrowsIntoTheRestOfItFirst) {
    TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("pst2john-97_outlook_pass12345.pst", folder);
    const Bytes original = testsupport::ReadFileBytes(path);
    const HeaderPlaces h = PlacesOf(true);
    const std::uint64_t end = original.size();
    ASSERT_EQ(Le(original, h.fileEnd, 4), end);
    ASSERT_NE((end - pst::kFirstAMap) % pst::kAMapSpan, 0u);
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
    std::vector<Span> taken;
    const auto take = [&](std::size_t size) {
        taken.push_back({store->AllocateBlock(size), size});
        store->Write(taken.back().first, Bytes(size, 0x5A));
    };
    for (int i = 0; i < 4; ++i) take(512);
    EXPECT_EQ(store->FileEnd(), end);
    std::string error;
    ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
    Bytes committed = testsupport::ReadFileBytes(path);
    EXPECT_EQ(committed.size(), end);
    EXPECT_EQ(Le(committed, h.fileEnd, 4), end);
    EXPECT_EQ(Le(committed, h.amapFree, 4), Le(original, h.amapFree, 4) - 4 * 512);
    CheckerAccepts(path);

    while (store->FileEnd() < pst::RangeStart(2)) take(pst::kMaxStoredBlock);
    ASSERT_TRUE(store->Commit(store->Header(), error)) << error;
    committed = testsupport::ReadFileBytes(path);
    EXPECT_EQ(committed.size(), pst::RangeStart(2));
    EXPECT_EQ(Le(committed, h.fileEnd, 4), pst::RangeStart(2));
    EXPECT_EQ(Le(committed, h.fileEnd + 4, 4), pst::RangeStart(1)) << "last AMap";
    for (const auto& span : taken) {
        EXPECT_TRUE(span.first >= end || UnitsAre(original, true, span, false))
            << "not free when committed: " << span.first;
        EXPECT_TRUE(UnitsAre(committed, true, span, true)) << span.first;
    }
    EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const Span& s) {
        return s.first >= end && s.first < pst::RangeStart(1);
    })) << "the rest of the first range was skipped";
    std::sort(taken.begin(), taken.end());
    for (std::size_t i = 1; i < taken.size(); ++i)
        EXPECT_GE(taken[i].first, taken[i - 1].first + taken[i - 1].second) << "overlap";
    CheckerAccepts(path);
}

TEST(StoreFile, AStoreLeftWithoutItsCommitPassesTheChecker) {
    TempFolder folder;
    const std::wstring path = testsupport::CopyFixture("hughbe-Outlook2007Backup.pst", folder);
    const Bytes original = testsupport::ReadFileBytes(path);
    {
        auto store = OpenStore(path);
        ASSERT_TRUE(store);
        const std::uint64_t committedEnd = store->FileEnd();
        while (store->FileEnd() < committedEnd + 2 * pst::kAMapSpan) {
            const std::uint64_t at = store->AllocateBlock(pst::kMaxStoredBlock);
            store->Write(at, Bytes(pst::kMaxStoredBlock, 0x3C));  // unreferenced filler
        }
        store->Release(store->Header().bbtRoot.offset, 512);  // never freed: no commit follows
    }                                                         // the process "dies" here: no commit
    const Bytes left = testsupport::ReadFileBytes(path);
    const HeaderPlaces h = PlacesOf(false);
    EXPECT_EQ(left.at(h.valid), 0);
    EXPECT_GT(left.size(), Le(left, h.fileEnd, 8));
    EXPECT_EQ(OtherHeaderChanges(original, left, false, {{h.unique, 4}, {h.valid, 1}}),
              std::vector<std::size_t>{});
    CheckerAccepts(path);
    std::string error;
    EXPECT_TRUE(pst::StoreFile::Open(path, error)) << error;  // its maps are rebuilt

    // The checker lets only the maps go: with the flag set the longer file is a fault again, and
    // with it clear a damaged B-tree page still is.
    const auto resealed = [](Bytes bytes) {
        const auto put = [&](std::size_t at, std::uint32_t crc) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        };
        put(4, pstcheck::Crc32(&bytes[8], 471));
        put(524, pstcheck::Crc32(&bytes[8], 516));
        return bytes;
    };
    Bytes flagged = left;
    flagged[h.valid] = 2;
    const auto longer = pstcheck::CheckStore(folder.WriteFile(L"flagged.pst", resealed(flagged)));
    EXPECT_NE(Describe(longer).find("differs from file size"), std::string::npos) << Describe(longer);
    Bytes damaged = left;
    damaged.at(Le(left, 224, 8) + 10) ^= 0x01;  // in the node B-tree's root page
    const auto report = pstcheck::CheckStore(folder.WriteFile(L"damaged.pst", damaged));
    EXPECT_NE(Describe(report).find("page CRC"), std::string::npos) << Describe(report);
}

// The 64-bit header with the AMap-valid flag set to `flag` and its CRCs made to match.
void SetValidFlag(Bytes& b, std::uint8_t flag) {
    b.at(PlacesOf(false).valid) = flag;
    const auto put = [&](std::size_t at, std::uint32_t crc) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(crc >> (8 * i));
    };
    put(4, pstcheck::Crc32(&b[8], 471));
    put(524, pstcheck::Crc32(&b[8], 516));
}

// The old client's 32-bit store that ends inside its first range, with its header's file end
// moved by `by` bytes, or the AMap bit of the range's last 64 bytes cleared.
void MoveAnsiFileEnd(Bytes& b, std::int64_t by) {
    const std::size_t at = PlacesOf(true).fileEnd;
    const std::uint64_t end = Le(b, at, 4) + by;
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(end >> (8 * i));
    const std::uint32_t crc = pstcheck::Crc32(&b[8], 471);
    for (int i = 0; i < 4; ++i) b.at(4 + i) = static_cast<std::uint8_t>(crc >> (8 * i));
}
void FreeLastUnitOfFirstRange(Bytes& b) {
    b.at(pst::kFirstAMap + 4 + pst::kMapBitmapBytes - 1) &= 0xFE;
    pst::ResealMapPage(std::span<std::uint8_t>(b).subspan(pst::kFirstAMap, 512), pst::kAnsiStore,
                       pst::kPageAMap, pst::kFirstAMap);
}

TEST(StoreFile, StoresItCannotWriteAreRefusedWithAText) {
    TempFolder folder;
    int copies = 0;
    const auto copyWith = [&](const char* fixture, void (*change)(Bytes&)) {
        Bytes bytes = testsupport::ReadFileBytes(testsupport::FixturePath(fixture));
        change(bytes);
        return folder.WriteFile(L"changed" + std::to_wstring(++copies) + L".pst", bytes);
    };
    const auto copy = [&](const char* fixture) { return testsupport::CopyFixture(fixture, folder); };
    const std::pair<std::wstring, const char*> cases[] = {
        {copy("pstextractor-mtnman1965.ost"), "4 KiB pages"},
        {copy("asposenet-SampleOstFile.ost"), "offline"},
        {copy("pst2john-2003_high-encryption_quickquick.pst"), "cyclic"},
        {copy("asposenet-AddingBulkMessages-badheadercrc.pst"), "checksums"},
        {copy("asposenet-SMTP-Outlook-headeroverwritten.pst"), "no store magic"},
        {copyWith("hughbe-Outlook2007Backup.pst",
                  [](Bytes& b) {
                      SetValidFlag(b, 0);
                      b.at(Le(b, 224, 8) + 10) ^= 0x01;  // in the node B-tree's root page
                  }),
         "cannot be rebuilt"},
        {copyWith("hughbe-Outlook2007Backup.pst", [](Bytes& b) { SetValidFlag(b, 7); }),
         "unknown allocation map state"},
        {folder.Path() + L"/missing.pst", "could not be opened"},
        {copyWith("hughbe-Outlook2007Backup.pst", [](Bytes& b) { b.resize(b.size() - 512); }), "shorter"},
        {copyWith("hughbe-Outlook2007Backup.pst", [](Bytes& b) { b.at(0x4400 + 100) ^= 0x10; }), "damaged"},
        {copyWith("hughbe-Personal-Folders.pst", [](Bytes& b) { b.resize(300); }), "too short"},
        {copyWith("pst2john-97_outlook_pass12345.pst", FreeLastUnitOfFirstRange),
         "past the file end 189440 free"},
        {copyWith("pst2john-97_outlook_pass12345.pst", [](Bytes& b) { MoveAnsiFileEnd(b, -32); }),
         "is not a place where an allocation map range can end"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(reason);
        const bool exists = std::filesystem::exists(platform::Utf8FromWide(path));
        const Bytes before = exists ? testsupport::ReadFileBytes(path) : Bytes{};
        std::string error;
        EXPECT_FALSE(pst::StoreFile::Open(path, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        if (exists) {
            EXPECT_TRUE(testsupport::ReadFileBytes(path) == before) << "a refused store was written to";
        }
    }
}

}  // namespace
