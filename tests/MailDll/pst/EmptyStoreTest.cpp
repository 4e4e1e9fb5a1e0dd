// New empty stores: they pass our structure checker without a finding, hold the node set (ids,
// kinds and parents) of the mail client's own empty stores, show the same folder tree through
// our reader, carry the record key and display name given (a fresh key when none is), and other
// readers open them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/ltp/TableContext.h"
#include "MailDll/pst/EmptyStore.h"
#include "bench/pstcheck/NodeData.h"
#include "bench/pstcheck/PstChecker.h"
#include "bench/pstcheck/StoreImage.h"
#include "platform/Text.h"
#include "tests/bench/WalkRun.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using NodeSet = std::set<std::pair<std::uint32_t, std::uint32_t>>;  // node id, parent node id

struct Variant {
    pst::StoreKind kind;
    pst::BlockEncoding encoding;
    const char* name;
};
constexpr Variant kVariants[] = {
    {pst::StoreKind::Unicode, pst::BlockEncoding::None, "unicode/none"},
    {pst::StoreKind::Unicode, pst::BlockEncoding::Permute, "unicode/permute"},
    {pst::StoreKind::Ansi, pst::BlockEncoding::None, "ansi/none"},
    {pst::StoreKind::Ansi, pst::BlockEncoding::Permute, "ansi/permute"},
};

// A store read with the checker's walk: its node B-tree and the node data behind it.
struct LoadedStore {
    pstcheck::Report report;
    pstcheck::StoreImage image;
    explicit LoadedStore(const std::wstring& path) {
        image.report = &report;
        image.bytes = testsupport::ReadFileBytes(path);
        pstcheck::CheckHeader(image);
        pstcheck::CheckBTrees(image);
        pstcheck::CheckBlocks(image);
    }
    NodeSet Nodes() const {
        NodeSet nodes;
        for (const auto& node : image.nbt) nodes.insert({node.nid, node.parent});
        return nodes;
    }
    // A property of the message store node held in its heap; empty when missing.
    Bytes StoreProperty(std::uint16_t id) const { return Property(0x21, id); }
    Bytes Property(std::uint32_t nid, std::uint16_t id) const {
        const pstcheck::NodeReader reader(image);
        const auto blocks = reader.Blocks(nid);
        const CHeapOnNode heap(blocks);
        std::vector<PcRecord> records;
        if (!heap.IsValid() || !propertycontext::ReadRecords(heap, false, records)) return {};
        for (const auto& record : records) {
            if (record.id != id) continue;
            const auto value = propertycontext::LocateValue(heap, record);
            return {value.bytes.begin(), value.bytes.end()};
        }
        return {};
    }
    // The ids of the named property columns (0x8000 and up) of every table in the store.
    std::set<std::uint16_t> NamedColumns() const {
        const pstcheck::NodeReader reader(image);
        std::set<std::uint16_t> ids;
        for (const auto& node : image.nbt) {
            const auto blocks = reader.Blocks(node.nid);
            const CHeapOnNode heap(blocks);
            CTableContext table(heap);
            if (!heap.IsValid() || !table.Open()) continue;
            for (const auto& column : table.Info().columns)
                if (column.id >= 0x8000) ids.insert(column.id);
        }
        return ids;
    }
};

std::wstring Write(const testsupport::TempFolder& folder, const std::wstring& name,
                   const pst::EmptyStoreOptions& options) {
    const std::wstring path = folder.Path() + L"/" + name;
    std::string error;
    EXPECT_TRUE(pst::WriteEmptyStore(path, options, error)) << error;
    return path;
}

TEST(EmptyStore, WrittenStoresPassTheCheckerAndHoldTheClientsNodes) {
    const NodeSet unicodeFixture = LoadedStore(testsupport::FixturePath("pstrs-Empty.pst")).Nodes();
    // The ANSI fixture was made by another version of the client and then given a folder with a
    // message: it has three internal nodes and a message ours lacks, lacks four internal ones we
    // write, and its node 0x8082 is that folder, below the top of the personal folders, where
    // ours is the common views folder below the root folder.
    NodeSet ansiFixture = LoadedStore(testsupport::FixturePath("pstsdk-test_ansi.pst")).Nodes();
    for (const std::uint32_t nid : {0x281u, 0x2A1u, 0x321u}) EXPECT_EQ(ansiFixture.erase({nid, 0}), 1u);
    EXPECT_EQ(ansiFixture.erase({0x200024, 0x8082}), 1u);
    EXPECT_EQ(ansiFixture.erase({0x8082, 0x8022}), 1u);
    ansiFixture.insert({0x8082, 0x122});
    for (const std::uint32_t nid : {0xEC1u, 0xEE1u, 0xF01u, 0xF21u}) ansiFixture.insert({nid, 0});
    ASSERT_EQ(unicodeFixture.size(), 47u);

    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const std::wstring path =
            Write(folder, L"empty.pst", {variant.kind, variant.encoding, L"Empty", {}, {}});
        const pstcheck::Report report = pstcheck::CheckStore(path);
        EXPECT_TRUE(report.opened);
        for (const auto& finding : report.findings) ADD_FAILURE() << finding.where << ": " << finding.what;
        EXPECT_EQ(LoadedStore(path).Nodes(),
                  variant.kind == pst::StoreKind::Unicode ? unicodeFixture : ansiFixture);
    }
}

TEST(EmptyStore, ReaderShowsTheClientsFolderTree) {
    const auto fixture =
        walkrun::RunWalker({platform::Utf8FromWide(testsupport::FixturePath("pstrs-Empty.pst"))});
    ASSERT_EQ(fixture.exitStatus, 0);
    ASSERT_EQ(fixture.folders.size(), 4u);
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const std::wstring path =
            Write(folder, L"empty.pst", {variant.kind, variant.encoding, L"Empty", {}, {}});
        const auto written = walkrun::RunWalker({platform::Utf8FromWide(path)});
        EXPECT_EQ(written.exitStatus, 0);
        EXPECT_TRUE(written.summarySeen);
        ASSERT_EQ(written.folders.size(), fixture.folders.size()) << written.output;
        for (const auto& [name, expected] : fixture.folders) {
            const auto found = written.folders.find(name);
            ASSERT_NE(found, written.folders.end()) << name;
            EXPECT_EQ(found->second.contentCount, expected.contentCount) << name;
            EXPECT_EQ(found->second.rowsListed, expected.rowsListed) << name;
        }
    }
}

Bytes EntryId(const std::array<std::uint8_t, 16>& key, std::uint32_t nid) {
    Bytes id(4, 0);
    id.insert(id.end(), key.begin(), key.end());
    for (int i = 0; i < 4; ++i) id.push_back(static_cast<std::uint8_t>(nid >> (8 * i)));
    return id;
}

TEST(EmptyStore, RecordKeyAndNameMakeTheStoreProperties) {
    const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0};
    const struct {
        pst::StoreKind kind;
        Bytes name;  // "Ab\u00e9" as the store holds it
    } cases[] = {{pst::StoreKind::Unicode, {'A', 0, 'b', 0, 0xE9, 0}},
                 {pst::StoreKind::Ansi, {'A', 'b', 0xE9}}};
    for (const auto& c : cases) {
        testsupport::TempFolder folder;
        const LoadedStore store(
            Write(folder, L"keyed.pst", {c.kind, pst::BlockEncoding::Permute, L"Ab\u00e9", key, {}}));
        EXPECT_EQ(store.StoreProperty(0x0FF9), Bytes(key.begin(), key.end()));
        EXPECT_EQ(store.StoreProperty(0x3001), c.name);
        const std::pair<std::uint16_t, std::uint32_t> entryIds[] = {
            {0x35E0, 0x8022}, {0x35E3, 0x8062}, {0x35E6, 0x8082}, {0x35E7, 0x8042}};
        for (const auto& [property, nid] : entryIds)
            EXPECT_EQ(store.StoreProperty(property), EntryId(key, nid)) << std::hex << property;
    }
}

// The message store holds the password's checksum as the client's own stores with these
// passwords hold it (0 without a password), in both kinds of store.
TEST(EmptyStore, PasswordIsKeptAsTheClientsChecksum) {
    const std::pair<const wchar_t*, Bytes> cases[] = {{L"", {0, 0, 0, 0}},
                                                      {L"pass12345", {0x28, 0x1B, 0x03, 0xB1}},
                                                      {L"123456", {0xC2, 0x72, 0xB0, 0xB8}},
                                                      {L"qwerty12345", {0xE4, 0x24, 0x65, 0xEA}}};
    for (const auto kind : {pst::StoreKind::Unicode, pst::StoreKind::Ansi})
        for (const auto& [password, checksum] : cases) {
            testsupport::TempFolder folder;
            const LoadedStore store(
                Write(folder, L"p.pst", {kind, pst::BlockEncoding::Permute, L"P", std::nullopt, password}));
            EXPECT_EQ(store.StoreProperty(0x67FF), checksum) << platform::Utf8FromWide(password);
        }
}

TEST(EmptyStore, EveryStoreGetsAFreshRecordKey) {
    testsupport::TempFolder folder;
    const LoadedStore first(Write(folder, L"first.pst", {}));
    const LoadedStore second(Write(folder, L"second.pst", {}));
    const Bytes a = first.StoreProperty(0x0FF9), b = second.StoreProperty(0x0FF9);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(b.size(), 16u);
    EXPECT_NE(a, b);
}

// Every named property a table has a column for is defined in the name-to-id map's entry stream
// (8-byte records whose last two bytes give the property's position: its id is 0x8000 + that).
TEST(EmptyStore, NameMapDefinesTheNamedColumns) {
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        testsupport::TempFolder folder;
        const LoadedStore store(
            Write(folder, L"empty.pst", {variant.kind, variant.encoding, L"Empty", {}, {}}));
        const Bytes entries = store.Property(0x61, 0x0003);
        std::set<std::uint16_t> defined;
        for (std::size_t at = 0; at + 8 <= entries.size(); at += 8)
            defined.insert(static_cast<std::uint16_t>(0x8000 + (entries[at + 6] | entries[at + 7] << 8)));
        const auto named = store.NamedColumns();
        EXPECT_FALSE(named.empty());
        for (const std::uint16_t id : named) EXPECT_TRUE(defined.count(id)) << std::hex << id;
    }
}

// Other readers, run as black boxes on written stores, finish without an error.
TEST(EmptyStore, OtherReadersOpenWrittenStores) {
    const struct {
        const char* tool;
        const char* arguments;  // before the output folder and the store
    } tools[] = {{"/usr/bin/readpst", "-q -o"}, {"/usr/bin/pffexport", "-q -t"}};
    for (const auto& tool : tools) {
        if (std::system((std::string("test -x ") + tool.tool).c_str()) != 0) {
            std::printf("skipped: %s is not installed\n", tool.tool);
            continue;
        }
        for (const Variant& variant : kVariants) {
            SCOPED_TRACE(std::string(tool.tool) + " " + variant.name);
            testsupport::TempFolder folder;
            const std::string store = platform::Utf8FromWide(
                Write(folder, L"empty.pst", {variant.kind, variant.encoding, L"Empty", {}, {}}));
            const std::string out = folder.NativePath() + "/out";
            const std::string command = std::string(tool.tool) + " " + tool.arguments + " '" + out + "' '" +
                                        store + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(("mkdir '" + out + "'").c_str()), 0);  // the folder one reader writes into
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
}

}  // namespace
