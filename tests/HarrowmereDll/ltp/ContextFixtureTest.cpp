// Property contexts, recipient tables and the name-to-id map on the store fixtures: every folder
// and message node reads, its texts are sensible and agree with a separate reader's export,
// recipients come with their types, and named properties resolve to their sets and names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/OpenStoreList.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCPropertySet.h"
#include "shared/CSCRecipient.h"
#include "tests/HarrowmereDll/StoreImage.h"
#include "tests/HarrowmereDll/StoreTrees.h"

using testsupport::FixturePath;
using testsupport::TempFolder;

namespace {

constexpr std::uint32_t kIdMessageClass = 0x001A;
constexpr std::uint32_t kIdSubject = 0x0037;
constexpr std::uint32_t kIdDisplayName = 0x3001;
constexpr std::uint32_t kIdRecipientType = 0x0C15;
// Id of the recipient table among a message's subnodes; it is looked up in the subnode list, not
// in the node B-tree.
constexpr std::uint32_t kRecipientTableNid = 0x0692;
// Compared as text with m_guidText, so the letter case must stay as it is.
constexpr const wchar_t* kAppointmentSet = L"{00062002-0000-0000-c000-000000000046}";

// A fixture opened with in-process block decoders, and its nodes as a separate reading of its
// node B-tree gives them.
struct Fixture {
    // Members are destroyed in reverse order, so the parser goes before the temporary folder it
    // was given.
    TempFolder work;
    storetrees::StoreTrees trees;
    std::unique_ptr<CKRPstParcer> parser;

    explicit Fixture(const std::string& name) : trees(FixturePath(name)) {
        parser = std::make_unique<CKRPstParcer>(work.Path(), 0);
        // The parser stays null when the version is unknown to the separate reader or the store
        // does not open, so a test checks it before any read.
        if (!trees.Known() || !parser->OpenStore(FixturePath(name))) {
            parser.reset();
            return;
        }
        // The flag is set before any read; while it says stop, the name-to-id map comes back
        // empty, as a test below expects.
        parser->SetStopFlag(STOP_FLAG_RUN);
        parser->SetBlockDecoderCalls(storeimage::kStandIns);
    }

    // Folder (type 2) and message (type 4) nodes whose data block the block B-tree holds.
    std::vector<storetrees::Node> Nodes(std::uint32_t type) const {
        std::vector<storetrees::Node> nodes;
        // The low five bits of a node id are its type: 0x122 & 0x1F is 2. Without the block
        // lookup, nodes with no data to read would fail the tests that expect properties.
        for (const auto& node : trees.Nodes())
            if ((node.nid & 0x1F) == type && trees.FindBlock(node.dataBid) != nullptr) nodes.push_back(node);
        return nodes;
    }

    // The subnodes are read first because property values may lie in them. That result is not
    // checked: a node without subnodes goes on with whatever list the call left.
    void Read(const storetrees::Node& node, CSubnodeList& subnodes, CSCPropertySet& set) const {
        parser->ReadSubnodeTree(node.subnodeBid, subnodes, false);
        parser->ReadMessageProperties(node.dataBid, subnodes, set);
    }
};

bool HasControlCharacters(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return c < 0x20 && c != L'\t' && c != L'\r' && c != L'\n'; });
}

bool IsAsciiWord(const std::wstring& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x20 && c < 0x7F; });
}

std::size_t Recipients(const CSCRecipientList& list) {
    return list.m_recipients ? list.m_recipients->size() : 0;
}

// The caller keeps i below Recipients(list); neither the list pointer nor the index is checked
// here.
const CSCPropertySet& RecipientSet(const CSCRecipientList& list, std::size_t i) {
    return *(*list.m_recipients)[i]->m_properties;
}

// A folder name as the export's folder names give it: characters that file names avoid become "_".
std::string AsFileName(std::string name) {
    // "Re: A/B" becomes "Re_ A_B". The tests apply this to both sides, so a character the export
    // has already replaced does not make names differ.
    for (char& c : name)
        if (std::string_view("~/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return name;
}

// What a separate reader exports of a store: folder names and item subjects.
struct PeerExport {
    // Stays false when the command fails, which tells a failed export from a store with nothing in
    // it.
    bool ran = false;
    std::multiset<std::string> folders;
    std::multiset<std::string> subjects;
};

// Runs the command-line exporter into the given folder and rebuilds names and subjects from the
// directory tree it leaves: a directory is either an item, told by its name, or a folder.
PeerExport RunPeerExport(const std::string& name, const TempFolder& folder) {
    PeerExport peer;
    const std::string out = folder.NativePath() + "/peer";
    const std::string command =
        "pffexport -q -t '" + out + "' '" + platform::Utf8FromWide(FixturePath(name)) + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return peer;
    namespace fs = std::filesystem;
    const std::regex item(
        "(Message|Appointment|Meeting|Contact|DistributionList|Task|Note|Activity)[0-9]{5}");
    std::error_code ec;
    // The exporter writes below the target name with ".export" added. If that directory cannot be
    // opened, the iterator starts at its end and both sets stay empty.
    for (auto it = fs::recursive_directory_iterator(out + ".export", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!it->is_directory()) continue;
        // The whole name must match, so Message00001 is an item and a mail folder called Messages
        // is not.
        if (!std::regex_match(leaf, item)) {
            peer.folders.insert(AsFileName(leaf));
            continue;
        }
        // An item: its subject; what lies below it (attachments, embedded items) is not walked.
        it.disable_recursion_pending();
        for (const auto& file : fs::directory_iterator(it->path(), ec)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("Subject:\t", 0) != 0) continue;
                // Index 8 is the first tab after the colon, and further tabs are padding: with two
                // tabs before the text it starts at 10. A line with tabs alone counts as an empty
                // subject.
                const std::size_t text = line.find_first_not_of('\t', 8);
                peer.subjects.insert(text == std::string::npos ? std::string() : line.substr(text));
                // One subject is taken from each file; a like line further down, in a body text
                // for instance, is not counted.
                break;
            }
        }
    }
    peer.ran = true;
    return peer;
}

}  // namespace

// Every folder and message node of every fixture reads as a property context; display names and
// subjects hold no control characters and every message class is a plain ASCII word.
TEST(ContextFixtures, EveryFolderAndMessageOfEveryFixtureReads) {
    std::size_t folders = 0, messages = 0, named = 0, tables = 0, multiBlock = 0, gainedByLaterBlocks = 0;
    for (const auto& name : testsupport::FixtureStores()) {
        const Fixture fixture(name);
        // A store that does not open is passed over here, so the totals at the end are what
        // notices when too many drop out.
        if (!fixture.parser) continue;
        for (const std::uint32_t type : {2u, 4u}) {
            for (const auto& node : fixture.Nodes(type)) {
                SCOPED_TRACE(name + " nid " + std::to_string(node.nid));
                CSubnodeList subnodes;
                CSCPropertySet set;
                fixture.Read(node, subnodes, set);
                // An ASSERT, because the tag list is dereferenced again below.
                ASSERT_TRUE(set.m_tagList && !set.m_tagList->empty());
                named += set.m_namedList ? set.m_namedList->size() : 0;
                if (type == 2) {
                    EXPECT_FALSE(HasControlCharacters(set.GetString(kIdDisplayName)));
                    ++folders;
                    continue;
                }
                EXPECT_TRUE(IsAsciiWord(set.GetString(kIdMessageClass)))
                    << platform::Utf8FromWide(set.GetString(kIdMessageClass));
                EXPECT_FALSE(HasControlCharacters(set.GetString(kIdSubject)));
                ++messages;
                if (subnodes.Find(kRecipientTableNid)) {
                    CSCRecipientList list;
                    EXPECT_TRUE(fixture.parser->ReadSubnodeTable(kRecipientTableNid, subnodes, list));
                    ++tables;
                }
                // A heap over several blocks: its later blocks hold values a first-block reading misses.
                HeapBlockList blocks;
                ASSERT_TRUE(fixture.parser->ReadNodeDataBlocks(node.dataBid, blocks));
                if (blocks.size() > 1) {
                    ++multiBlock;
                    CSCPropertySet firstOnly;
                    // This overload is given the first block alone, so a value whose heap id names
                    // a later block cannot be resolved.
                    fixture.parser->ReadPropertyContext(blocks.front().data(), blocks.front().size(),
                                                        subnodes, firstOnly, kPcModeInformation);
                    const std::size_t firstCount = firstOnly.m_tagList ? firstOnly.m_tagList->size() : 0;
                    if (firstCount < set.m_tagList->size()) ++gainedByLaterBlocks;
                }
            }
        }
    }
    // Lower bounds rather than exact counts, so more fixtures can be added without touching them.
    EXPECT_GT(folders, 800u);
    EXPECT_GT(messages, 1300u);
    EXPECT_GT(named, 5000u);
    EXPECT_GT(tables, 600u);
    // Without this floor the next check would hold as 0 == 0 when no heap spans several blocks.
    EXPECT_GE(multiBlock, 3u);
    EXPECT_EQ(gainedByLaterBlocks, multiBlock);
}

// Folder names and subjects agree with what a separate reader exports of the same stores.
TEST(ContextFixtures, FolderNamesAndSubjectsMatchAPeerExport) {
    if (std::system("command -v pffexport > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "pffexport is not installed";
    for (const std::string name :
         {"gopst-support.pst", "hiraoka-threeItems.pst", "hughbe-backup_with_rules.pst",
          "pst2john-97_outlook_pass12345.pst", "pst2john-2003_high-encryption_quickquick.pst",
          "asposenet-SampleOstFile.ost", "pstextractor-pstextractortest.ost"}) {
        SCOPED_TRACE(name);
        const Fixture fixture(name);
        ASSERT_TRUE(fixture.parser);
        TempFolder out;
        const PeerExport peer = RunPeerExport(name, out);
        ASSERT_TRUE(peer.ran);
        std::multiset<std::string> folders, subjects;
        std::vector<storetrees::Node> folderNodes = fixture.Nodes(2);
        // They have a node type of their own, but RunPeerExport cannot tell them from other
        // folders, so both kinds are compared as one set.
        for (const auto& node : fixture.Nodes(3)) folderNodes.push_back(node);  // search folders
        for (const auto& node : folderNodes) {
            CSubnodeList subnodes;
            CSCPropertySet set;
            fixture.Read(node, subnodes, set);
            folders.insert(AsFileName(platform::Utf8FromWide(set.GetString(kIdDisplayName))));
        }
        for (const auto& node : fixture.Nodes(4)) {
            CSubnodeList subnodes;
            CSCPropertySet set;
            fixture.Read(node, subnodes, set);
            subjects.insert(platform::Utf8FromWide(set.GetString(kIdSubject)));
        }
        // With no subjects the loop below would pass without comparing anything.
        ASSERT_FALSE(peer.subjects.empty());
        // The comparison goes one way: each exported name must be known to the parser, while nodes
        // the export leaves out are allowed. count() asks for presence, so how often a name occurs
        // is not compared.
        for (const auto& subject : peer.subjects) EXPECT_TRUE(subjects.count(subject)) << subject;
        for (const auto& folder : peer.folders) EXPECT_TRUE(folders.count(folder)) << folder;
    }
}

// The recipient table of 200 rows, one with To and Cc rows, and tables without rows.
TEST(ContextFixtures, RecipientsComeWithTheirTypes) {
    // Reads the message and then its table, and returns the message class so that a caller can
    // tell which kind of item it has. The check inside is an EXPECT, since ASSERT needs a function
    // returning void.
    const auto recipientsOf = [](const Fixture& fixture, const storetrees::Node& node,
                                 CSCRecipientList& list) {
        CSubnodeList subnodes;
        CSCPropertySet set;
        fixture.Read(node, subnodes, set);
        EXPECT_TRUE(fixture.parser->ReadSubnodeTable(kRecipientTableNid, subnodes, list));
        return set.GetString(kIdMessageClass);
    };
    {
        const Fixture fixture("hiraoka-200_recipients.pst");
        ASSERT_TRUE(fixture.parser);
        const auto messages = fixture.Nodes(4);
        ASSERT_EQ(messages.size(), 1u);
        CSCRecipientList list;
        recipientsOf(fixture, messages[0], list);
        ASSERT_EQ(Recipients(list), 200u);
        std::set<std::wstring> names;
        for (std::size_t i = 0; i < 200; ++i) {
            // 1 is a To recipient; the next block has 2 for Cc.
            EXPECT_EQ(RecipientSet(list, i).GetLong(kIdRecipientType), 1) << i;
            names.insert(RecipientSet(list, i).GetString(kIdDisplayName));
        }
        EXPECT_EQ(names.size(), 200u);
        EXPECT_TRUE(names.count(L"xmailuser1@xmailserver.test"));
        EXPECT_TRUE(names.count(L"xmailuser200@xmailserver.test"));
    }
    {
        const Fixture fixture("processpst-multiple_to_cc.pst");
        ASSERT_TRUE(fixture.parser);
        const auto messages = fixture.Nodes(4);
        ASSERT_EQ(messages.size(), 1u);
        CSCRecipientList list;
        recipientsOf(fixture, messages[0], list);
        // A multimap keeps repeated rows, so one row too many or a name paired with the wrong type
        // fails the comparison, whatever order the rows come in.
        std::multimap<std::wstring, std::int32_t> got;
        for (std::size_t i = 0; i < Recipients(list); ++i)
            got.emplace(RecipientSet(list, i).GetString(kIdDisplayName),
                        RecipientSet(list, i).GetLong(kIdRecipientType));
        const std::multimap<std::wstring, std::int32_t> expected{{L"John Doe", 1},
                                                                 {L"Jane Doe", 1},
                                                                 {L"pst-test-3@aranetic.com", 2},
                                                                 {L"pst-test-4@aranetic.com", 2}};
        EXPECT_EQ(got, expected);
    }
    {
        // A contact and an appointment without attendees: their tables read and have no rows.
        const Fixture fixture("asposenet-Outlook_part2.pst");
        ASSERT_TRUE(fixture.parser);
        // Counts the items met, so the zero checks below cannot pass merely because neither class
        // was found.
        std::size_t empty = 0;
        for (const auto& node : fixture.Nodes(4)) {
            CSCRecipientList list;
            const std::wstring messageClass = recipientsOf(fixture, node, list);
            if (messageClass == L"IPM.Contact" || messageClass == L"IPM.Appointment") {
                EXPECT_EQ(Recipients(list), 0u) << platform::Utf8FromWide(messageClass);
                ++empty;
            } else {
                EXPECT_EQ(Recipients(list), 1u);
            }
        }
        EXPECT_EQ(empty, 2u);
    }
}

// Appointment start and end resolve to their set and numeric names with the times a separate
// reader shows (Unicode and ANSI stores); string names pair with their own sets.
TEST(ContextFixtures, NamedPropertiesResolveToTheirSetsAndNames) {
    const struct {
        const char* store;
        // In units of 100 nanoseconds: the first pair differs by 18000000000, which is 1800
        // seconds or half an hour.
        std::uint64_t start, end;   // FILETIMEs of 0x820D and 0x820E
        // The two stores spell the name with different letter case, and the comparison below is
        // exact.
        const wchar_t* headerName;  // a string name of PS_INTERNET_HEADERS
    } cases[] = {
        {"hughbe-hughbe_Outlook.pst", 132569100000000000ull, 132569118000000000ull,
         L"content-class"},  // 2021-02-04 11:00-11:30 UTC
        {"gopst-32-bit.pst", 127374138000000000ull, 127374174000000000ull,
         L"Content-Class"},  // 2004-08-19 18:30-19:30 UTC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const Fixture fixture(c.store);
        ASSERT_TRUE(fixture.parser);
        fixture.parser->ReadNameToIdMap();
        const CNamedPropertyMap& map = fixture.parser->GetNamedPropertyMap();
        const auto hasName = [&](const wchar_t* guid, const wchar_t* text) {
            return std::any_of(map.Entries().begin(), map.Entries().end(), [&](const NamedPropertyEntry& e) {
                return e.guidText == guid && e.nameText == text;
            });
        };
        EXPECT_TRUE(hasName(L"{00020329-0000-0000-C000-000000000046}", L"Keywords"));
        EXPECT_TRUE(hasName(L"{00020386-0000-0000-c000-000000000046}", c.headerName));

        std::size_t appointments = 0;
        for (const auto& node : fixture.Nodes(4)) {
            CMessageInfo record;
            record.Reset();
            CSubnodeList subnodes;
            fixture.Read(node, subnodes, *record.m_properties);
            if (record.m_properties->GetString(kIdMessageClass) != L"IPM.Appointment") continue;
            ++appointments;
            EXPECT_EQ(record.m_properties->FindProperty(0x820D), nullptr);  // not mapped yet
            fixture.parser->MapNamedProperties(record);
            std::map<std::int32_t, std::uint64_t> times;
            for (const auto& named : *record.m_properties->m_namedList) {
                // A numeric name is unique only within its set, so entries of other sets are
                // passed over.
                if (named->m_guidText != kAppointmentSet) continue;
                std::uint64_t fileTime = 0;
                named->m_value->GetFileTime(fileTime);
                times[named->m_numericName] = fileTime;
            }
            // A missing time reads as 0 through operator[] and fails the comparison.
            EXPECT_EQ(times[0x820D], c.start);
            EXPECT_EQ(times[0x820E], c.end);
            // Mapping makes the property findable by its numeric name, where the same lookup gave
            // null before.
            EXPECT_NE(record.m_properties->FindProperty(0x820D), nullptr);
        }
        EXPECT_EQ(appointments, 1u);
    }
}

// The export maps through the current store's map; without a current store, or while the store
// is stopped when the map would be read, named properties stay unmapped.
TEST(ContextFixtures, NamedPropertyExportUsesTheCurrentStoresMap) {
    const std::string name = "hughbe-hughbe_Outlook.pst";
    const Fixture fixture(name);
    ASSERT_TRUE(fixture.parser);
    // The flag stays at stop for the whole test, so the fixture's own map remains empty and any
    // name mapped below must come from the current store.
    fixture.parser->SetStopFlag(STOP_FLAG_STOP);
    fixture.parser->ReadNameToIdMap();
    EXPECT_EQ(fixture.parser->GetNamedPropertyMap().Size(), 0u);

    // Fills the record with the unmapped appointment. FAIL returns from the lambda alone, not from
    // the test.
    const auto appointment = [&](CMessageInfo& record) {
        record.Reset();
        for (const auto& node : fixture.Nodes(4)) {
            record.m_properties->Clear();
            CSubnodeList subnodes;
            fixture.Read(node, subnodes, *record.m_properties);
            if (record.m_properties->GetString(kIdMessageClass) == L"IPM.Appointment") return;
        }
        FAIL() << "no appointment";
    };
    // 0 stands for not found, which is how an unmapped start shows.
    const auto startOf = [](const CMessageInfo& record) {
        const CSCPropertyData* start = record.m_properties->FindProperty(0x820D);
        std::uint64_t fileTime = 0;
        if (start) start->GetFileTime(fileTime);
        return fileTime;
    };

    // Drops any store that an earlier test in this process left open, so CurrentStore is the one
    // opened here.
    CloseAllPSTFile();
    TempFolder work;
    ASSERT_TRUE(OpenPSTFile(testsupport::CopyFixture(name, work), work.Path(), 0));
    ASSERT_NE(CurrentStore, nullptr);
    CurrentStore->ReadNameToIdMap();  // as the folder read does
    CMessageInfo record;
    appointment(record);
    MapPSTNamedProperty(&record);
    EXPECT_EQ(startOf(record), 132569100000000000ull);
    MapPSTNamedProperty(nullptr);

    // Closing comes before the temporary folder with the copy is removed, and leaves no current
    // store to map from.
    CloseAllPSTFile();
    CMessageInfo unmapped;
    appointment(unmapped);
    MapPSTNamedProperty(&unmapped);
    EXPECT_EQ(startOf(unmapped), 0u);
    // None of the entries may have got a numeric name; checking the start alone would miss other
    // properties.
    for (const auto& named : *unmapped.m_properties->m_namedList) EXPECT_EQ(named->m_numericName, 0);
}
