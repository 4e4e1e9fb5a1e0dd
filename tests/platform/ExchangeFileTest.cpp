#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/ExchangeFile.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t length, std::uint8_t seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Pieces written over a longer content become the file's whole content, in their order: empty
// pieces add nothing, and more pieces than one system call takes are all written.
TEST(ExchangeFile, PiecesReplaceTheWholeContent) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"exchange.dat", Pattern(300000, 1));
    platform::ExchangeFile file;
    ASSERT_TRUE(file.Open(path, platform::ExchangeFile::Mode::OpenExisting));

    const Bytes head = Pattern(12, 2);
    const Bytes large = Pattern(200000, 3);
    std::vector<Bytes> many;
    for (std::size_t i = 0; i < 3000; ++i) many.push_back(Pattern(1 + i % 5, static_cast<std::uint8_t>(i)));
    std::vector<std::span<const std::uint8_t>> pieces{head, {}, large};
    for (const Bytes& piece : many) pieces.emplace_back(piece);
    Bytes expected = head;
    expected.insert(expected.end(), large.begin(), large.end());
    for (const Bytes& piece : many) expected.insert(expected.end(), piece.begin(), piece.end());

    ASSERT_TRUE(file.Replace(pieces));
    EXPECT_EQ(testsupport::ReadFileBytes(path), expected);
    ASSERT_TRUE(file.Replace(std::span<const std::span<const std::uint8_t>>{}));
    EXPECT_TRUE(testsupport::ReadFileBytes(path).empty());
}

// One buffer read into again and again holds each time exactly the file's content, whether it
// held more or less before; a length that is not the file's leaves it empty.
TEST(ExchangeFile, AReusedBufferHoldsExactlyEachContentRead) {
    testsupport::TempFolder folder;
    const std::wstring path = folder.WriteFile(L"exchange.dat", {});
    platform::ExchangeFile file;
    ASSERT_TRUE(file.Open(path, platform::ExchangeFile::Mode::OpenExisting));
    Bytes buffer;
    for (const std::size_t length : {5000u, 100u, 7000u, 1u}) {
        const Bytes content = Pattern(length, static_cast<std::uint8_t>(length));
        ASSERT_TRUE(file.Replace(content));
        ASSERT_TRUE(file.ReadExactly(length, 10000, buffer));
        EXPECT_EQ(buffer, content);
    }
    EXPECT_FALSE(file.ReadExactly(2, 10000, buffer));
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
