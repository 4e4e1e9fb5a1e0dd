// Compressed RTF bodies: real bodies of a store decompress whole with their check value, a body
// made here of literals and the end mark reads back, and damaged bodies are refused with a text.
#include <gtest/gtest.h>

#include <string>

#include "MailDll/rtf/CompressedRtf.h"
#include "platform/ByteWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds compressed RTF bodies by hand, so that the decompressor is tested without a compressor of
// ours. LiteralBody makes a valid body, which must read back as its text; the damage test then
// alters copies of such a body, one defect each, and expects a refusal with an error text and no
// output.
constexpr std::size_t kPrefixLength = 207;  // the dictionary's fixed start

// A compressed body of literals only, ended by a reference to the write position.
Bytes LiteralBody(const std::string& text) {
    Bytes data;
    std::size_t i = 0;
    for (;;) {
        // A control byte announces up to eight items, a set bit meaning a reference. Thirteen
        // characters give a run of 8 under control byte 0, then a run of 5 under 1 << 5. A length
        // divisible by eight ends with an empty run, leaving room for the end mark.
        const std::size_t run = std::min<std::size_t>(8, text.size() - i);
        const bool ends = run < 8;
        data.push_back(ends ? static_cast<std::uint8_t>(1 << run) : 0);
        data.insert(data.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                    text.begin() + static_cast<std::ptrdiff_t>(i + run));
        i += run;
        if (ends) {
            // The dictionary wraps at 4096. For thirteen characters the position is 220, or 0xDC,
            // stored as 0D C0.
            const std::size_t position = (kPrefixLength + text.size()) % 4096;
            data.push_back(static_cast<std::uint8_t>(position >> 4));
            data.push_back(static_cast<std::uint8_t>((position & 0xF) << 4));
            break;
        }
    }
    Bytes body;
    // The first field counts what follows it: the data and twelve more header bytes.
    ByteWriter(body)
        .U32(static_cast<std::uint32_t>(data.size() + 12))
        .U32(static_cast<std::uint32_t>(text.size()))
        .U32(0x75465A4C)
        .U32(rtf::RtfCrc(data))
        .Bytes(data);
    return body;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CompressedRtf, BodiesOfLiteralsAndUncompressedBodiesReadBack) {
    for (const std::string& text : std::vector<std::string>{
             "{\\rtf1 hello}", "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n", std::string(5000, 'x')}) {
        Bytes rtf;
        std::wstring error;
        ASSERT_TRUE(rtf::DecompressRtf(LiteralBody(text), rtf, error)) << text;
        EXPECT_EQ(Text(rtf), text);
        ASSERT_TRUE(rtf::DecompressRtf(rtf::UncompressedRtfBody(rtf), rtf, error));
        EXPECT_EQ(Text(rtf), text);
    }
}

TEST(CompressedRtf, DamagedBodiesAreRefused) {
    const Bytes good = LiteralBody("{\\rtf1 a damaged body}");
    struct Case {
        const char* what;
        Bytes body;
    };
    Bytes badCrc = good;
    // Byte 20 lies in the data, past the sixteen header bytes, so the stored check value no longer
    // fits.
    badCrc[20] ^= 0x40;
    Bytes unknownForm = good;
    ByteWriter::Store(unknownForm, 8, 0x12345678, 4);
    Bytes huge = good;
    ByteWriter::Store(huge, 4, 0x7FFFFFFF, 4);
    // Drops the end mark and three literals. Size and check value are then corrected, so only the
    // missing end can cause the refusal.
    Bytes cut(good.begin(), good.end() - 5);
    ByteWriter::Store(cut, 0, cut.size() - 4, 4);
    ByteWriter::Store(cut, 12, rtf::RtfCrc(std::span<const std::uint8_t>(cut).subspan(16)), 4);
    const Case cases[] = {{"too short for a header", Bytes(10, 0)},
                          {"check value does not match", badCrc},
                          {"unknown form", unknownForm},
                          {"announces more than a body holds", huge},
                          {"ends before its announced size", cut}};
    for (const Case& c : cases) {
        Bytes rtf;
        std::wstring error;
        EXPECT_FALSE(rtf::DecompressRtf(c.body, rtf, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(rtf.empty()) << c.what;
    }
}

}  // namespace
