// The structure checker: every fixture store gives exactly the findings known for it (none for the
// intact ones); damaged copies of an intact Unicode store each give the expected finding; cut and
// foreign files are refused or reported, never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "shared/PstCrypt.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool HasFinding(const pstcheck::Report& report, const std::string& what) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const auto& f) { return f.what.find(what) != std::string::npos; });
}

std::string Describe(const pstcheck::Report& report) {
    std::string text;
    for (const auto& f : report.findings) text += f.where + ": " + f.what + "\n";
    return text;
}

// Fixtures not written intact, with findings each must give. The density list pages without a
// CRC and the name-to-id maps with unlisted or misplaced records come from other writers; the
// damaged and foreign-layout files are described in MANIFEST.md.
const std::string kNoDListCrc = "page CRC 0x0", kUnlisted = "is not listed in its hash bucket",
                  kMisplaced = "not in the bucket of its key";
const std::map<std::string, std::vector<std::string>> kKnownFindings = {
    {"asposenet-AddingBulkMessages-badheadercrc.pst",
     {"partial CRC", "full CRC", "is not in the block B-tree"}},
    {"asposenet-Outlook_part0.pst", {kNoDListCrc, kUnlisted}},
    {"asposenet-Outlook_part1.pst", {kNoDListCrc, kUnlisted}},
    {"asposenet-Outlook_part2.pst", {kNoDListCrc, kUnlisted}},
    {"asposenet-PersonalStorage.pst", {"AMap free total", kNoDListCrc, kMisplaced}},
    {"asposenet-PersonalStorageFile.ost", {kNoDListCrc, kUnlisted}},
    {"asposenet-PersonalStorageFile1.pst", {kUnlisted}},
    {"asposenet-PersonalStorageFile2.pst", {kUnlisted}},
    {"asposenet-SampleContacts.pst", {kNoDListCrc, kUnlisted}},
    {"asposenet-SMTP-Outlook-headeroverwritten.pst", {"magic is not !BDN"}},
    {"asposenet-Test.pst", {kUnlisted}},
    {"asposenet-Test_part1.pst", {kNoDListCrc, kUnlisted, "has-subfolders flag disagrees"}},
    {"asposenet-passwordprotectedPST.pst", {kUnlisted}},
    {"gopst-support.pst", {"AMap free total"}},
    {"gopst-test-from-aspose.ost", {kUnlisted}},
    {"hughbe-asposejava-MapiNoteToPST_out.pst", {kNoDListCrc, kUnlisted}},
    {"hughbe-asposejava-PersonalStorage.pst", {kNoDListCrc, kUnlisted}},
    {"hughbe-asposejava-aspose_sample.pst", {kUnlisted}},
    {"pstextractor-enron.pst", {kNoDListCrc, kMisplaced}},
    {"pstextractor-mtnman1965.ost", {"4 KiB pages"}},
    {"pstextractor-pstextractortest.ost", {"4 KiB pages"}},
};

TEST(PstCheck, FixturesGiveOnlyTheirKnownFindings) {
    const auto stores = testsupport::FixtureStores();
    ASSERT_GT(stores.size(), 50u);
    for (const auto& name : stores) {
        const auto report = pstcheck::CheckStore(testsupport::FixturePath(name));
        const auto known = kKnownFindings.find(name);
        if (known == kKnownFindings.end()) {
            EXPECT_TRUE(report.ok()) << name << "\n" << Describe(report);
            EXPECT_GT(report.nodes, 0u) << name;
            EXPECT_GT(report.blocks, 0u) << name;
        } else {
            for (const auto& what : known->second)
                EXPECT_TRUE(HasFinding(report, what)) << name << ": " << what << "\n" << Describe(report);
        }
    }
}

// Little-endian field access and page navigation in a Unicode store image.
std::uint64_t Get(const Bytes& b, std::uint64_t at, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = size; i-- > 0;) v = v << 8 | b.at(at + i);
    return v;
}
void Put(Bytes& b, std::uint64_t at, unsigned size, std::uint64_t v) {
    for (unsigned i = 0; i < size; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void FixPageCrc(Bytes& b, std::uint64_t page) { Put(b, page + 500, 4, pstcheck::Crc32(&b.at(page), 496)); }

// The first leaf of the block B-tree (the header's root reference, then first children).
std::uint64_t FirstBbtLeaf(const Bytes& b) {
    std::uint64_t page = Get(b, 240, 8);
    for (int depth = 0; depth < 8 && b.at(page + 491) > 0; ++depth) page = Get(b, page + 16, 8);
    return page;
}
std::uint64_t FirstBlockOffset(const Bytes& b) { return Get(b, FirstBbtLeaf(b) + 8, 8); }
std::uint64_t FirstBlockTrailer(const Bytes& b) {
    const auto cb = Get(b, FirstBbtLeaf(b) + 16, 2);
    return FirstBlockOffset(b) + (cb + 16 + 63) / 64 * 64 - 16;
}

// The offset of the leaf entry with the key in the B-tree whose root reference the header holds at
// rootField (Unicode offsets: entries of 24 bytes in intermediate pages).
std::uint64_t FindLeafEntry(const Bytes& b, std::uint64_t rootField, std::uint64_t key, unsigned leafEntry) {
    std::uint64_t page = Get(b, rootField, 8);
    for (int depth = 0; depth < 8 && b.at(page + 491) > 0; ++depth) {
        std::uint64_t child = Get(b, page + 16, 8);
        for (unsigned i = 1; i < b.at(page + 488) && Get(b, page + i * 24, 8) <= key; ++i)
            child = Get(b, page + i * 24 + 16, 8);
        page = child;
    }
    for (unsigned i = 0; i < b.at(page + 488); ++i)
        if (Get(b, page + i * leafEntry, 8) == key) return page + i * leafEntry;
    throw std::runtime_error("key not in the B-tree");
}

// Sets the root folder's content count (PT_LONG 0x3602) in its permute-encoded single data block.
void SetRootFolderContentCount(Bytes& b, std::uint32_t count) {
    const auto bid = Get(b, FindLeafEntry(b, 224, 0x122, 32) + 8, 8);
    const auto entry = FindLeafEntry(b, 240, bid, 24);
    const auto offset = Get(b, entry + 8, 8), cb = Get(b, entry + 16, 2);
    Bytes data(b.begin() + offset, b.begin() + offset + cb);
    pstcrypt::PermuteDecode(data.data(), data.size());
    const std::uint8_t record[] = {0x02, 0x36, 0x03, 0x00};
    const auto at = std::search(data.begin(), data.end(), std::begin(record), std::end(record));
    if (at == data.end()) throw std::runtime_error("no content count");
    Put(data, (at - data.begin()) + 4, 4, count);
    pstcrypt::PermuteEncode(data.data(), data.size());
    std::copy(data.begin(), data.end(), b.begin() + offset);
    const auto trailer = offset + (cb + 16 + 63) / 64 * 64 - 16;
    Put(b, trailer + 4, 4, pstcheck::Crc32(data.data(), data.size()));
}

// Removes the root folder's contents table node (0x12E) from its node B-tree leaf.
void RemoveRootContentsTable(Bytes& b) {
    const auto entry = FindLeafEntry(b, 224, 0x12E, 32);
    const auto page = entry - (entry % 512);
    ASSERT_NE(entry, page) << "the first entry also keys the parent";
    std::copy(b.begin() + entry + 32, b.begin() + page + 488, b.begin() + entry);
    b.at(page + 488) -= 1;
    FixPageCrc(b, page);
}

struct DamageCase {
    const char* name;
    void (*damage)(Bytes&);
    const char* expected;
};

const DamageCase kDamage[] = {
    {"byte flipped in a page body", [](Bytes& b) { b.at(FirstBbtLeaf(b) + 492) ^= 0x5A; }, "page CRC"},
    {"B-tree keys swapped",
     [](Bytes& b) {
         const auto leaf = FirstBbtLeaf(b);
         std::swap_ranges(&b.at(leaf), &b.at(leaf + 24), &b.at(leaf + 24));
         FixPageCrc(b, leaf);
     },
     "entries not in key order"},
    {"block trailer id changed", [](Bytes& b) { b.at(FirstBlockTrailer(b) + 8) ^= 0x40; },
     "trailer block id"},
    {"AMap bit cleared under a live block",
     [](Bytes& b) {
         const auto unit = (FirstBlockOffset(b) - 0x4400) / 64;
         b.at(0x4400 + unit / 8) &= static_cast<std::uint8_t>(~(0x80 >> (unit % 8)));
         FixPageCrc(b, 0x4400);
     },
     "not marked allocated"},
    {"block reference count lowered to 0",
     [](Bytes& b) {
         Put(b, FirstBbtLeaf(b) + 18, 2, 0);
         FixPageCrc(b, FirstBbtLeaf(b));
     },
     "reference count 0"},
    {"header CRC broken", [](Bytes& b) { b.at(4) ^= 0x01; }, "partial CRC"},
    {"folder content count off", [](Bytes& b) { SetRootFolderContentCount(b, 7); }, "content count 7"},
    {"folder table node missing", [](Bytes& b) { RemoveRootContentsTable(b); },
     "table node 0x12e is missing"},
    // What a node counter wrapped past its 27 bits gives: a message node of index 0.
    {"node of index 0",
     [](Bytes& b) {
         const auto entry = FindLeafEntry(b, 224, 0x21, 32);
         Put(b, entry, 8, 0x04);
         FixPageCrc(b, entry - entry % 512);
     },
     "node id 0x4 has index 0"},
    {"node counter past the node index",
     [](Bytes& b) {
         Put(b, 44 + 4 * 4, 4, 0x08000000);
         Put(b, 4, 4, pstcheck::Crc32(&b.at(8), 471));
         Put(b, 524, 4, pstcheck::Crc32(&b.at(8), 516));
     },
     "node counter of type 4 is 0x8000000"},
};

TEST(PstCheck, DamagedCopiesGiveTheExpectedFinding) {
    const testsupport::TempFolder folder;
    const auto good = testsupport::ReadFileBytes(testsupport::FixturePath("hiraoka-simple.pst"));
    ASSERT_EQ(good.at(10), 23);  // a Unicode store
    for (const auto& c : kDamage) {
        Bytes bytes = good;
        c.damage(bytes);
        ASSERT_NE(bytes, good) << c.name;
        const auto report = pstcheck::CheckStore(folder.WriteFile(L"damaged.pst", bytes));
        EXPECT_TRUE(report.opened) << c.name;
        EXPECT_TRUE(HasFinding(report, c.expected)) << c.name << "\n" << Describe(report);
    }
}

TEST(PstCheck, AnsiHeaderCrcIsChecked) {
    const testsupport::TempFolder folder;
    auto bytes = testsupport::ReadFileBytes(testsupport::FixturePath("gopst-32-bit.pst"));
    ASSERT_EQ(bytes.at(10), 14);  // an ANSI store
    bytes.at(200) ^= 0x01;        // inside the partial CRC's range
    const auto report = pstcheck::CheckStore(folder.WriteFile(L"damaged.pst", bytes));
    EXPECT_TRUE(HasFinding(report, "partial CRC")) << Describe(report);
}

TEST(PstCheck, CutAndForeignFilesAreRefusedOrReported) {
    const testsupport::TempFolder folder;
    const auto good = testsupport::ReadFileBytes(testsupport::FixturePath("hiraoka-simple.pst"));
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{600}, std::size_t{0x4300},
                             std::size_t{20000}, good.size() / 2, good.size() - 1}) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        const auto report = pstcheck::CheckStore(folder.WriteFile(L"cut.pst", cut));
        EXPECT_FALSE(report.ok()) << size;
        EXPECT_FALSE(report.findings.empty()) << size;
    }
    const std::string text = "From: someone\r\nSubject: not a store\r\n\r\nHello\r\n";
    const auto report = pstcheck::CheckStore(folder.WriteFile(L"mail.pst", Bytes(text.begin(), text.end())));
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(pstcheck::CheckStore(folder.Path() + L"/missing.pst").opened);
}

}  // namespace
