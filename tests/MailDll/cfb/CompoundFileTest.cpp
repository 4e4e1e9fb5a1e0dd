// The compound file writer and reader: what one writes the other reads back whole, an independent
// reader (olefile at its strictest) agrees, and damaged files are refused without a crash or a
// hang.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "MailDll/cfb/CompoundFileReader.h"
#include "MailDll/cfb/CompoundFileWriter.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "tests/MailDll/cfb/DirectoryDamage.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using cfb::CompoundFileReader;
using cfb::CompoundFileWriter;

// Gives the same bytes for the same size and seed, so a stream can be compared after a round trip
// without keeping a sample file. Different seeds give different contents, which shows up streams
// that have been swapped. The unsigned arithmetic wraps by design.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the byte is taken from
        // bits 16 to 23.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Streams by path ("storage/stream"), as they were written.
using StreamMap = std::map<std::string, Bytes>;

// Writes the streams, making the storages their paths name.
CompoundFileWriter WriterOf(const StreamMap& streams) {
    CompoundFileWriter writer;
    // Maps the path of each storage made so far, with its closing slash, to its node, so streams
    // that share a storage do not try to add it twice.
    std::map<std::string, CompoundFileWriter::NodeId> storages{{"", CompoundFileWriter::kRoot}};
    for (const auto& [path, data] : streams) {
        CompoundFileWriter::NodeId parent = CompoundFileWriter::kRoot;
        std::string walked;
        std::size_t from = 0;
        // Goes through the path one storage at a time. For "A/inner/i1" it looks up "A/" and then
        // "A/inner/", after which from is 8 and the rest, "i1", is the stream's name. A path
        // without a slash skips the loop and lands in the root.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', from)) {
            const std::string name = path.substr(from, slash - from);
            walked += name + "/";
            auto found = storages.find(walked);
            if (found == storages.end()) {
                const auto id = writer.AddStorage(parent, platform::WideFromUtf8(name));
                EXPECT_TRUE(id) << walked;
                // A refused storage has already been recorded as a failure by the line above,
                // which does not stop the function. The fallback value lets it go on without
                // reading an empty optional.
                found = storages.emplace(walked, id.value_or(0)).first;
            }
            parent = found->second;
            from = slash + 1;
        }
        EXPECT_TRUE(writer.AddStream(parent, platform::WideFromUtf8(path.substr(from)), data)) << path;
    }
    return writer;
}

// Every stream the reader finds, by path (storages deeper than any written are a failure).
void ReadAll(const CompoundFileReader& reader, CompoundFileReader::EntryId storage, const std::string& prefix,
             StreamMap& found, int depth = 0) {
    // The streams written in these tests lie at most two storages deep, so only a reader that
    // follows a loop gets here. Without the limit the recursion would not end on such a directory.
    if (depth > 8) {
        ADD_FAILURE() << "storages nested past any written: " << prefix;
        return;
    }
    for (const auto id : reader.Children(storage)) {
        const auto* entry = reader.EntryAt(id);
        const std::string path = prefix + platform::Utf8FromWide(entry->name);
        if (entry->type == cfb::EntryType::Storage) {
            ReadAll(reader, id, path + "/", found, depth + 1);
        } else if (entry->type == cfb::EntryType::Stream) {
            Bytes data;
            // The last argument is the most bytes the caller will accept, here 64 MiB, well above
            // the largest stream written.
            EXPECT_TRUE(reader.ReadStream(id, data, 64u << 20)) << path;
            found[path] = std::move(data);
        }
    }
}

// One line a stream with its path, size and CRC-32. The format has to match what the olefile
// script prints, because the two texts are compared whole.
std::string Listing(const StreamMap& streams) {
    std::vector<std::string> lines;
    for (const auto& [path, data] : streams) {
        char line[600];
        // An empty vector may give a null pointer here. zlib then returns its starting value, 0,
        // which is also the checksum of no bytes, so empty streams list as 00000000.
        std::snprintf(line, sizeof line, "%s %zu %08lx", path.c_str(), data.size(),
                      crc32(0, data.data(), static_cast<uInt>(data.size())));
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// What olefile lists for the file; empty with a failure when it refuses the file.
std::string OlefileListing(const std::wstring& path) {
    // popen runs the command through a shell, and the single quotes keep paths with spaces in one
    // piece. The paths themselves must hold no single quote.
    const std::string command = std::string("/usr/bin/python3 '") + QUINTARO_OLEFILE_LISTING + "' '" +
                                platform::Utf8FromWide(path) + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // The result is a wait status, not an exit code: exit code 2 arrives as 2 * 256 = 512, the
    // value named in the message below. The output has to be read to its end first, or the script
    // could be stopped while still writing.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << "olefile refused the file (status 512: olefile is not installed)";
    return text;
}

StreamMap MessageLikeStreams() {
    StreamMap streams;
    // The sizes lie on both sides of the format's limits: 64 bytes is one mini sector, and streams
    // of 4096 bytes or more move from the mini stream to ordinary sectors. Zero tests a stream
    // that has no sector at all.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 100, 4095, 4096, 4097, 9000, 100000};
    std::uint32_t seed = 1;
    for (const std::size_t size : sizes) {
        char name[40];
        // The mask keeps the number to four hex digits. 100000 is 0x186A0 and becomes 86A0, which
        // clashes with none of the other sizes.
        std::snprintf(name, sizeof name, "__substg1.0_%04X001F", static_cast<unsigned>(size & 0xFFFF));
        streams[name] = Pattern(size, seed++);
        // The same name in another storage gets other contents, so a reader that looks names up
        // without regard to their storage is caught.
        streams[std::string("__recip_version1.0_#00000000/") + name] = Pattern(size, seed++);
    }
    streams["__properties_version1.0"] = Pattern(200, 99);
    streams["__attach_version1.0_#00000000/__substg1.0_3701000D/__properties_version1.0"] = Pattern(72, 5);
    streams["__attach_version1.0_#00000000/__substg1.0_3701000D/__substg1.0_0037001F"] = Pattern(5000, 6);
    // Forty entries in one storage make a sibling tree of some depth and, at four entries to a
    // 512-byte sector, a directory of many sectors.
    for (int i = 0; i < 40; ++i)
        streams["many/s" + std::to_string(i)] = Pattern(static_cast<std::size_t>(i) * 37, 100u + i);
    return streams;
}

TEST(CompoundFile, WhatIsWrittenIsReadBackWholeAndOlefileAgrees) {
    struct Case {
        const char* what;
        StreamMap streams;
    };
    StreamMap large;
    // Each of the two fills 9180 sectors. Together that is 18360 table entries at 128 a sector, so
    // at least 144 table sectors, while the header can list 109. One stream alone would need only
    // 72 and would not reach the extra list.
    large["first"] = Pattern(4'700'000, 1);  // with the second, more sector tables than the header lists
    large["second"] = Pattern(4'700'000, 2);
    large["small"] = Pattern(10, 3);
    const Case cases[] = {
        {"no streams", {}}, {"a message's shape", MessageLikeStreams()}, {"two large streams", large}};
    testsupport::TempFolder folder;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompoundFileWriter writer = WriterOf(c.streams);
        const Bytes file = writer.Build();
        ASSERT_EQ(file.size() % 512, 0u);

        CompoundFileReader reader;
        ASSERT_TRUE(reader.Open(file)) << platform::Utf8FromWide(reader.ErrorText());
        StreamMap found;
        ReadAll(reader, CompoundFileReader::kRoot, "", found);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of stream
        // contents, which EXPECT_EQ on the maps would do.
        EXPECT_TRUE(found == c.streams);

        const std::wstring path = folder.Path() + L"/f" + std::to_wstring(number++) + L".cfb";
        // The file is written in addition to the bytes built in memory, because olefile and
        // OpenFile need a path. Each case has its own number, as an existing file is refused.
        ASSERT_TRUE(writer.WriteFile(path));
        EXPECT_FALSE(writer.WriteFile(path));  // never over an existing file
        CompoundFileReader fromFile;
        ASSERT_TRUE(fromFile.OpenFile(path));
        StreamMap foundInFile;
        ReadAll(fromFile, CompoundFileReader::kRoot, "", foundInFile);
        EXPECT_TRUE(foundInFile == c.streams);
        EXPECT_EQ(OlefileListing(path), Listing(c.streams));
    }
    // The large case needs sector tables past the header's list.
    const Bytes file = WriterOf(large).Build();
    // Counts the sectors that continue the header's list. If the large case shrank below the
    // limit, this would fail instead of letting that path go untested.
    EXPECT_GE(ByteReader(file).U32(cfb::kOffDifatSectors), 1u);
}

TEST(CompoundFile, NamesAreCheckedAndSiblingsKeptInDirectoryOrder) {
    CompoundFileWriter writer;
    EXPECT_TRUE(writer.AddStream(CompoundFileWriter::kRoot, L"abc", {}));
    EXPECT_FALSE(writer.AddStream(CompoundFileWriter::kRoot, L"ABC", {}));  // taken, whatever the case
    EXPECT_FALSE(writer.AddStorage(CompoundFileWriter::kRoot, L""));
    // The directory has 64 bytes for a name, which is 32 UTF-16 units including the closing null.
    // So 31 characters is the longest name accepted and 32 is refused.
    EXPECT_FALSE(writer.AddStream(CompoundFileWriter::kRoot, std::wstring(32, L'x'), {}));
    EXPECT_TRUE(writer.AddStream(CompoundFileWriter::kRoot, std::wstring(31, L'x'), {}));
    EXPECT_TRUE(writer.AddStream(CompoundFileWriter::kRoot, L"Zz", {1}));
    EXPECT_TRUE(writer.AddStream(CompoundFileWriter::kRoot, L"b", {2}));
    EXPECT_TRUE(writer.AddStream(CompoundFileWriter::kRoot, L"\u00e9t\u00e9", {3}));
    // No node with the number 99 has been handed out, so an unknown parent must be refused and not
    // taken as the root.
    EXPECT_FALSE(writer.AddStream(99, L"orphan", {}));

    CompoundFileReader reader;
    ASSERT_TRUE(reader.Open(writer.Build()));
    std::vector<std::wstring> names;
    for (const auto id : reader.Children(CompoundFileReader::kRoot))
        names.push_back(reader.EntryAt(id)->name);
    // Directory order puts shorter names first and compares names of equal length without regard
    // to case. So "b" comes before "Zz" and "Zz" before "abc", although the alphabet would have it
    // otherwise. Readers search the sibling tree by this order and would miss names stored in
    // another.
    const std::vector<std::wstring> expected{L"b", L"Zz", L"abc", L"\u00e9t\u00e9", std::wstring(31, L'x')};
    EXPECT_EQ(names, expected);
    // The search ignores case just as the check for taken names does, so "zZ" finds the stream
    // written as "Zz".
    const auto found = reader.Find(CompoundFileReader::kRoot, L"zZ");
    ASSERT_TRUE(found);
    Bytes data;
    EXPECT_TRUE(reader.ReadStream(*found, data, 10));
    EXPECT_EQ(data, Bytes{1});
}

// Damage of every kind the tables can carry: the reader refuses the file or the stream, and
// never crashes or loops.
TEST(CompoundFile, DamagedFilesAreRefusedCleanly) {
    StreamMap streams = MessageLikeStreams();
    const Bytes good = WriterOf(streams).Build();
    const ByteReader header(good);
    const std::size_t fatSector = header.U32(cfb::kOffHeaderDifat);
    const std::size_t directorySector = header.U32(cfb::kOffFirstDirectorySector);
    // Sector n starts at 512 * (n + 1), since the header fills the first 512 bytes. Each table
    // entry is four bytes and names the sector that follows in the chain.
    const auto fatEntry = [&](std::size_t sector) { return 512 * (fatSector + 1) + 4 * sector; };
    // Directory entries are 128 bytes, four to a sector. The ids used below, 0 to 2, all lie in
    // the first directory sector, so the chain need not be followed.
    const auto entry = [&](std::size_t id) { return 512 * (directorySector + 1) + 128 * id; };

    struct Case {
        const char* what;
        std::size_t offset;
        std::uint64_t value;
        std::size_t width;
        bool opens;
    };
    // The last column separates two kinds of damage. Faults in the header, the sector tables or
    // the directory chain stop the file from opening. Those in a single entry's links, size or
    // start, or in a stream's chain, leave it open, and only the listing or reading has to cope
    // with them.
    const Case cases[] = {
        {"no signature", 0, 0, 1, false},
        {"unknown version", cfb::kOffMajorVersion, 5, 2, false},
        {"sector table larger than the file", cfb::kOffFatSectors, 0x7FFFFFFF, 4, false},
        {"sector table outside the file", cfb::kOffHeaderDifat, 0x00FFFFFF, 4, false},
        {"directory chain loops", fatEntry(directorySector), directorySector, 4, false},
        {"directory outside the file", cfb::kOffFirstDirectorySector, 0x00FFFFFF, 4, false},
        {"sector table list loops", cfb::kOffFatSectors, 200, 4, false},
        {"sibling loop", entry(1) + cfb::kOffEntryLeft, 1, 4, true},
        {"child names the root", entry(0) + cfb::kOffEntryChild, 0, 4, true},
        {"stream larger than its chain", entry(2) + cfb::kOffEntrySize, 0xFFFFFFF0, 4, true},
        {"stream chain loops", fatEntry(0), 0, 4, true},
        {"mini stream chain cut", entry(0) + cfb::kOffEntryStart, 0xFFFFFFFE, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        ByteWriter::Store(damaged, c.offset, c.value, c.width);
        // The string is needed to compare the characters, since two const char pointers would be
        // compared by address. Of the 200 sectors claimed, the header lists 109, so the other 91
        // have to come from the DIFAT chain, which is pointed at the table sector here.
        if (c.what == std::string("sector table list loops")) {
            // 200 table sectors: past the header's list, into a DIFAT sector that names itself.
            ByteWriter::Store(damaged, cfb::kOffFirstDifatSector, fatSector, 4);
        }
        CompoundFileReader reader;
        const bool opened = reader.Open(damaged);
        EXPECT_EQ(opened, c.opens) << platform::Utf8FromWide(reader.ErrorText());
        if (!opened) {
            // A refusal must come with a reason, so that a caller has something to show.
            EXPECT_FALSE(reader.ErrorText().empty());
            continue;
        }
        StreamMap found;
        for (const auto id : reader.Children(CompoundFileReader::kRoot)) {
            Bytes data;
            // The result is ignored on purpose, because both a refusal and a successful read are
            // acceptable after such damage. What counts is that the call returns and keeps to the
            // limit of 1 MiB.
            reader.ReadStream(id, data, 1u << 20);
            EXPECT_LE(data.size(), 1u << 20);
        }
    }
    // Cut short: the header alone, and every sector but the header's.
    for (const std::size_t length : {std::size_t{100}, std::size_t{512}, good.size() / 2}) {
        CompoundFileReader reader;
        // A cut file may be refused, which is no failure here. If it does open, ReadAll still
        // expects every stream that it lists to be read whole.
        if (reader.Open(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)))) {
            StreamMap found;
            ReadAll(reader, CompoundFileReader::kRoot, "", found);
        }
    }
}

// A directory whose storages name entries that are already another's, or their own: each entry
// is listed once, under the first storage that reaches it, and the others list nothing there.
TEST(CompoundFile, EveryEntryIsListedOnceWhateverTheDirectoryNames) {
    const StreamMap streams{{"A/a1", Pattern(10, 1)},
                            {"A/a2", Pattern(5000, 2)},
                            {"A/inner/i1", Pattern(20, 3)},
                            {"B/b1", Pattern(30, 4)},
                            {"top", Pattern(40, 5)}};
    // The undamaged file is opened first only to learn the entry ids, which depend on how the
    // writer lays out the directory.
    const Bytes good = WriterOf(streams).Build();
    CompoundFileReader sound;
    ASSERT_TRUE(sound.Open(good));
    const auto a = sound.Find(CompoundFileReader::kRoot, L"A");
    const auto b = sound.Find(CompoundFileReader::kRoot, L"B");
    ASSERT_TRUE(a && b);
    const auto inner = sound.Find(*a, L"inner");
    ASSERT_TRUE(inner);
    // A storage's child link names one entry, the top of the tree that holds all its siblings.
    // Copying that one number into another storage is enough to make it claim the whole set.
    const std::uint32_t rootChild = sound.EntryAt(CompoundFileReader::kRoot)->child;
    const std::uint32_t aChild = sound.EntryAt(*a)->child;

    struct Case {
        const char* what;
        CompoundFileReader::EntryId storage;
        std::uint32_t child;
        const char* lost;  // the stream no longer listed
    };
    // Each case redirects one storage's child link, so the stream that the link used to reach is
    // the one lost. When B is given A's child, A has already listed those entries, so B comes out
    // empty and "B/b1" is gone.
    const Case cases[] = {
        {"two storages name one subtree", *b, aChild, "B/b1"},
        {"a storage names the root's entries", *inner, rootChild, "A/inner/i1"},
        {"a storage names its parent", *inner, static_cast<std::uint32_t>(*a), "A/inner/i1"},
        {"a storage names itself", *inner, static_cast<std::uint32_t>(*inner), "A/inner/i1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        cfbtest::SetChild(damaged, static_cast<std::uint32_t>(c.storage), c.child);
        CompoundFileReader reader;
        ASSERT_TRUE(reader.Open(damaged));
        StreamMap found;
        ReadAll(reader, CompoundFileReader::kRoot, "", found);
        StreamMap expected = streams;
        expected.erase(c.lost);
        // Comparing the listings and not the maps makes a failure show which paths are missing or
        // doubled, in a few short lines.
        EXPECT_EQ(Listing(found), Listing(expected));
    }
}

// A sound file's streams can all be read twice over; reading one of them over and over then
// ends once the reading has cost a few times the file's size.
TEST(CompoundFile, ReadingOverAndOverEndsAtAFewTimesTheFilesSize) {
    // The two sizes lie on either side of 4096 bytes, so "large" is read from ordinary sectors and
    // "small" from the mini stream. The limit has to hold for both ways of reading.
    const StreamMap streams{{"large", Pattern(5000, 1)}, {"small", Pattern(100, 2)}};
    const Bytes file = WriterOf(streams).Build();
    for (const char* hammered : {"large", "small"}) {
        SCOPED_TRACE(hammered);
        // Each round needs a new reader, because the cost of reading adds up within one and the
        // first round uses up its allowance.
        CompoundFileReader reader;
        ASSERT_TRUE(reader.Open(file));
        std::size_t handedOut = 0;
        // Returns false once the reader refuses. Whatever it does hand out is still compared in
        // full, so a read near the limit may fail but may not give partial or wrong bytes.
        const auto read = [&](const std::string& name) {
            const auto id = reader.Find(CompoundFileReader::kRoot, platform::WideFromUtf8(name));
            Bytes data;
            if (!id || !reader.ReadStream(*id, data, 1u << 20)) return false;
            EXPECT_EQ(data, streams.at(name));
            handedOut += data.size();
            return true;
        };
        // Two full passes hand out 2 * 5100 = 10200 bytes and must succeed, so the limit may not
        // be set so low that it hinders ordinary use.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [name, data] : streams) EXPECT_TRUE(read(name)) << name << " " << pass;
        // Without a limit these reads would hand out 50,000,000 bytes for "large" and 1,000,000
        // for "small". The results are ignored since most calls are meant to be refused, and the
        // total below also includes the two passes.
        for (int i = 0; i < 10000; ++i) read(hammered);
        EXPECT_LE(handedOut, 4 * file.size());
    }
}

}  // namespace
