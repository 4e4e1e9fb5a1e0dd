// The snapshot header reader over headers written by hand: the fields in their places, damaged
// and hostile lengths refused without reading past the end, the whole-snapshot check, and a
// read-only snapshot.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "app/model/SnapshotFileReader.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

const std::wstring kStore = L"/stores/Mail box.pst";
const std::wstring kTemp = L"work/PSTTempPath";

// Writes the low byte first into space that must already exist; the vector is not enlarged.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The two zero bytes of the terminator are part of the text and count towards the length stored in
// the header.
std::string Stored(const std::wstring& text) {
    return platform::Utf16LeFromWide(text) + std::string(2, '\0');
}

// A header as the library writes it, followed by `tail` bytes; the twelve words as given.
std::vector<std::uint8_t> Header(std::uint32_t deepWord, const std::array<std::uint32_t, 12>& words,
                                 std::size_t tail = 0) {
    const std::string path = Stored(kStore);
    const std::string temp = Stored(kTemp);
    // The fixed part has fifteen 4-byte words: the two text lengths, the deep word, and the twelve
    // words from byte 12 on. The texts follow directly, store path first.
    std::vector<std::uint8_t> bytes(60);
    PutU32(bytes, 0, static_cast<std::uint32_t>(path.size()));
    PutU32(bytes, 4, static_cast<std::uint32_t>(temp.size()));
    PutU32(bytes, 8, deepWord);
    for (std::size_t i = 0; i < words.size(); ++i) PutU32(bytes, 12 + 4 * i, words[i]);
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.insert(bytes.end(), temp.begin(), temp.end());
    bytes.resize(bytes.size() + tail, 0xAB);
    return bytes;
}

// With the two paths above this is 60 + 42 + 34 = 136 bytes. It is calculated so that the offsets
// stay right if a path changes.
std::uint32_t HeaderSize() {
    return static_cast<std::uint32_t>(60 + Stored(kStore).size() + Stored(kTemp).size());
}

// A whole deep snapshot's header: a 40-byte folder section, then five 12-byte index copies.
std::vector<std::uint8_t> WholeDeepSnapshot() {
    // The words after the header size and the folder section's length are pairs of offset and
    // length. With a 136-byte header the folder section covers bytes 136 to 175, the copies start
    // at 176, 188, 200, 212 and 224, and the file ends at 236.
    const std::uint32_t h = HeaderSize();
    const std::uint32_t f = h + 40;
    return Header(1, {h, 40, f, 12, f + 12, 12, f + 24, 12, f + 36, 12, f + 48, 12}, 40 + 60);
}

TEST(SnapshotFileReader, ReadsTheFieldsOfAHeaderWrittenByHand) {
    testsupport::TempFolder folder;
    // Only the low byte of word 2 is the deep flag.
    const std::vector<std::uint8_t> bytes = Header(0x7F01, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFFFFFF});
    CSnapshotFileReader reader;
    ASSERT_TRUE(reader.Open(folder.WriteFile(L"a.qrsnp", bytes)));
    ST_SNAPSHOT_HEADER header;
    ASSERT_TRUE(reader.ReadHeader(header));
    EXPECT_EQ(header.storePath, kStore);
    EXPECT_EQ(header.tempFolder, kTemp);
    EXPECT_EQ(header.deep, 1);
    const std::uint32_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFFFFFF};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(header.words[i], expected[i]) << i;
    // Closing must also stop later reads, even though this header was filled successfully before.
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadHeader(header));
}

TEST(SnapshotFileReader, TextEndsAtItsFirstTerminatorWithinTheLength) {
    testsupport::TempFolder folder;
    // The stored path is 23 bytes long: 14 with its terminator, then 8 of junk and one odd byte.
    // The next text must therefore be found by the stored length, at byte 83, and not after the
    // first terminator. A length of 2 holds just a terminator and gives an empty text.
    std::vector<std::uint8_t> bytes(60);
    const std::string path = platform::Utf16LeFromWide(L"/a.pst") + std::string(2, '\0') +
                             platform::Utf16LeFromWide(L"junk") + std::string(1, 'x');
    PutU32(bytes, 0, static_cast<std::uint32_t>(path.size()));
    PutU32(bytes, 4, 2);
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.insert(bytes.end(), {0, 0});
    CSnapshotFileReader reader;
    ASSERT_TRUE(reader.Open(folder.WriteFile(L"a.qrsnp", bytes)));
    ST_SNAPSHOT_HEADER header;
    ASSERT_TRUE(reader.ReadHeader(header));
    EXPECT_EQ(header.storePath, L"/a.pst");
    EXPECT_EQ(header.tempFolder, L"");
}

TEST(SnapshotFileReader, DamagedOrHostileLengthsAreRefusedWithEmptyTexts) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // The two lengths near 4 GiB are there because a 32-bit sum would wrap: 60 + 0xFFFFFFFF gives
    // 59, which would seem to lie inside the file. Cutting to 61 bytes leaves the fixed part whole
    // with a single byte of the path.
    const Case cases[] = {
        {"fixed part cut short", [](auto& b) { b.resize(59); }},
        {"store path cut short", [](auto& b) { b.resize(61); }},
        {"temporary folder cut short", [](auto& b) { b.pop_back(); }},
        {"store path longer than the file",
         [](auto& b) { PutU32(b, 0, static_cast<std::uint32_t>(b.size())); }},
        {"temporary folder longer than the file", [](auto& b) { PutU32(b, 4, 0x10000); }},
        {"store path of 4 GiB", [](auto& b) { PutU32(b, 0, 0xFFFFFFFF); }},
        {"temporary folder of 4 GiB", [](auto& b) { PutU32(b, 4, 0xFFFFFFFE); }},
        {"text above the cap although the file holds it",
         [](auto& b) {
             // The file grows by the same amount as the claimed length, so the end of the file is
             // no reason to refuse it and only the cap can be.
             PutU32(b, 0, CSnapshotFileReader::kMaxStringBytes + 2);
             b.resize(b.size() + CSnapshotFileReader::kMaxStringBytes + 2, 0x41);
         }},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Header(1, {});
        c.damage(bytes);
        CSnapshotFileReader reader;
        ASSERT_TRUE(reader.Open(folder.WriteFile(L"damaged.qrsnp", bytes))) << c.what;
        ST_SNAPSHOT_HEADER header;
        // The old text shows that a failed read clears the header instead of leaving the values of
        // an earlier file in it.
        header.storePath = L"left over";
        EXPECT_FALSE(reader.ReadHeader(header)) << c.what;
        EXPECT_EQ(header.storePath, L"") << c.what;
        EXPECT_EQ(header.tempFolder, L"") << c.what;
        EXPECT_FALSE(reader.IsWholeSnapshot(header)) << c.what;
    }
}

TEST(SnapshotFileReader, OnlyASnapshotWhoseSectionsLieWholeInTheFileIsWhole) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool whole;
    };
    const std::uint32_t h = HeaderSize();
    // Byte 12 holds the header size, byte 16 the folder section's length, and bytes 20 to 59 the
    // five pairs for the index copies. The huge length at byte 56 checks for wrapping: 224 +
    // 0xFFFFFFF0 is 208 in 32 bits, which would fall inside the 236-byte file.
    const Case cases[] = {
        {"as written", [](auto&) {}, true},
        {"a shallow snapshot without index copies",
         [h](auto& b) {
             // Words 5 to 14 are the five pairs. With them zeroed, the file may end right after
             // the folder section.
             for (int word = 5; word < 15; ++word) PutU32(b, 4 * word, 0);
             b.resize(h + 40);
         },
         true},
        {"save stopped before the sizes were filled in", [](auto& b) { PutU32(b, 16, 0); }, false},
        {"folder section shorter than its counts", [](auto& b) { PutU32(b, 16, 4); }, false},
        {"header size disagrees with the texts", [h](auto& b) { PutU32(b, 12, h + 2); }, false},
        {"last index copy cut short", [](auto& b) { b.pop_back(); }, false},
        {"folder section cut short", [h](auto& b) { b.resize(h + 39); }, false},
        {"index copy offset past the end", [](auto& b) { PutU32(b, 52, 0xFFFFFFF0); }, false},
        {"index copy length past the end", [](auto& b) { PutU32(b, 56, 0xFFFFFFF0); }, false},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = WholeDeepSnapshot();
        c.change(bytes);
        CSnapshotFileReader reader;
        ASSERT_TRUE(reader.Open(folder.WriteFile(L"s.qrsnp", bytes))) << c.what;
        ST_SNAPSHOT_HEADER header;
        // The changes leave the fixed part and both texts readable, so the header must still load
        // and the verdict comes from IsWholeSnapshot alone.
        ASSERT_TRUE(reader.ReadHeader(header)) << c.what;
        EXPECT_EQ(reader.IsWholeSnapshot(header), c.whole) << c.what;
    }
}

// Acts as an unprivileged user for file access while it lives when the test runs as root, to
// whom permission bits mean nothing.
class UnprivilegedFileAccess {
public:
    UnprivilegedFileAccess() {
        // On Linux setfsuid changes only the identity used for file access, and only for the
        // calling thread. geteuid() therefore still returns 0 in the destructor, which is how it
        // knows to switch back.
        if (::geteuid() == 0) ::setfsuid(65534);
    }
    ~UnprivilegedFileAccess() {
        if (::geteuid() == 0) ::setfsuid(0);
    }
};

TEST(SnapshotFileReader, AReadOnlySnapshotIsReadAndLeftAsItWas) {
    testsupport::TempFolder folder;
    const std::vector<std::uint8_t> bytes = WholeDeepSnapshot();
    const std::wstring path = folder.WriteFile(L"kept.qrsnp", bytes);
    // The other user has to be able to enter the folder, or opening the file would fail for the
    // wrong reason. Both modes are set before the identity changes, while the test still owns the
    // files.
    ASSERT_EQ(::chmod(folder.NativePath().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(platform::Utf8FromWide(path).c_str(), 0444), 0);
    {
        // The inner block ends the switch before the temporary folder is removed, which needs the
        // owner's rights again.
        UnprivilegedFileAccess unprivileged;
        platform::ReadWriteFile writable;
        // Proves that the write protection really holds here; without this, a reader that asks for
        // write access could pass unnoticed.
        ASSERT_FALSE(writable.Open(path, platform::ReadWriteFile::Mode::OpenExisting));
        CSnapshotFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        ST_SNAPSHOT_HEADER header;
        ASSERT_TRUE(reader.ReadHeader(header));
        EXPECT_EQ(header.storePath, kStore);
        EXPECT_TRUE(reader.IsWholeSnapshot(header));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), bytes);
}

}  // namespace
