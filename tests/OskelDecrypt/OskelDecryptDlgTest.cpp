#include <gtest/gtest.h>

#include <algorithm>

#include "OskelDecrypt/OskelDecryptDlg.h"
#include "shared/PstCrypt.h"
#include "tests/OskelDecrypt/DecoderTestData.h"
#include "tests/support/TestSupport.h"

namespace {

using decodertest::Compress;
using decodertest::NoiseBytes;
using decodertest::TextBytes;

platform::CopyDataFrame DecryptFrame(std::uint32_t length, std::uint32_t key) {
    ST_DECRYPT_REQUEST request;
    request.length = length;
    request.key = key;
    return {COPYDATA_DECODE_CYCLIC, request.ToBytes()};
}

platform::CopyDataFrame ZipFrame(std::uint32_t length) {
    ST_ZIP_REQUEST request;
    request.length = length;
    return {COPYDATA_INFLATE, request.ToBytes()};
}

TEST(OskelDecryptDlg, DecodesARealCyclicBlockInItsExchangeFile) {
    testsupport::TempFolder runtime;
    const auto block = decodertest::ReadCyclicFixtureBlock();
    ASSERT_EQ(block.size(), decodertest::kCyclicBlockLength);
    const std::wstring path = runtime.WriteFile(DecryptExchangeFile, block);

    COskelDecryptDlg dialog(runtime.Path());
    const auto answer = dialog.OnCopyData(
        DecryptFrame(static_cast<std::uint32_t>(block.size()), decodertest::kCyclicBlockKey));
    ASSERT_EQ(answer.value, DECODER_REQUEST_SERVED);
    ST_DECRYPT_REQUEST served;
    ASSERT_TRUE(ST_DECRYPT_REQUEST::FromBytes(answer.payload, served));
    EXPECT_EQ(served.result, 0u);
    EXPECT_EQ(served.length, block.size());
    EXPECT_TRUE(decodertest::IsDecodedFixtureBlock(testsupport::ReadFileBytes(path)));
}

TEST(OskelDecryptDlg, RefusedRequestsLeaveTheFileAsItWas) {
    struct Case {
        const char* what;
        bool hasFile;
        std::size_t fileSize;
        platform::CopyDataFrame request;
    };
    const std::vector<Case> cases = {
        {"cyclic length differs from the file", true, 512, DecryptFrame(511, 0x12345)},
        {"cyclic block above 64 KB", true, 70000, DecryptFrame(70000, 0x12345)},
        {"cyclic empty block", true, 0, DecryptFrame(0, 1)},
        {"cyclic without a file", false, 0, DecryptFrame(512, 1)},
        {"cyclic payload of the wrong size",
         true,
         512,
         {COPYDATA_DECODE_CYCLIC, std::vector<std::uint8_t>(15, 0)}},
        {"inflate length differs from the file", true, 600, ZipFrame(599)},
        {"inflate block above 64 KB", true, 70000, ZipFrame(70000)},
        {"inflate of bytes that are no zlib stream", true, 600, ZipFrame(600)},
        {"unknown request code", true, 512, {0x527, std::vector<std::uint8_t>(16, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder runtime;
        const auto bytes = NoiseBytes(c.fileSize, 7);
        const bool isZip = c.request.value == COPYDATA_INFLATE;
        const std::wstring path = runtime.Path() + L"/" + (isZip ? ZipExchangeFile : DecryptExchangeFile);
        if (c.hasFile) runtime.WriteFile(isZip ? ZipExchangeFile : DecryptExchangeFile, bytes);

        COskelDecryptDlg dialog(runtime.Path());
        const auto answer = dialog.OnCopyData(c.request);
        EXPECT_EQ(answer.value, DECODER_REQUEST_REFUSED);
        EXPECT_EQ(answer.payload, c.request.payload);
        if (c.hasFile) {
            EXPECT_EQ(testsupport::ReadFileBytes(path), bytes);
        }
        EXPECT_FALSE(dialog.IsClosing());
    }
}

platform::CopyDataFrame BatchFrame(std::uint64_t fileId, std::uint32_t count, std::size_t length) {
    ST_BATCH_REQUEST request;
    request.fileId = fileId;
    request.count = count;
    request.length = static_cast<std::uint32_t>(length);
    return {COPYDATA_DECODE_BATCH, request.ToBytes()};
}

// An entry of a batch request file, with any job, key and announced length.
std::vector<std::uint8_t> BatchEntry(std::uint32_t job, std::uint32_t length,
                                     std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> entry;
    for (std::uint32_t value : {job, 7u, length})
        for (int i = 0; i < 4; ++i) entry.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    entry.insert(entry.end(), bytes.begin(), bytes.end());
    return entry;
}

std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& entry, std::size_t times) {
    std::vector<std::uint8_t> file;
    for (std::size_t i = 0; i < times; ++i) file.insert(file.end(), entry.begin(), entry.end());
    return file;
}

TEST(OskelDecryptDlg, ServesABatchBlockByBlock) {
    testsupport::TempFolder runtime;
    const auto plain = NoiseBytes(3000, 4);
    auto encoded = plain;
    pstcrypt::CyclicEncode(encoded.data(), encoded.size(), 9);
    const auto stream = Compress(plain);
    const std::vector<std::uint8_t> notZlib(100, 0x55);
    const BatchBlock blocks[] = {
        {BatchJob::Cyclic, 9, encoded}, {BatchJob::Inflate, 0, notZlib}, {BatchJob::Inflate, 0, stream}};
    const auto request = EncodeBatchRequest(blocks);
    const std::wstring path =
        runtime.WriteFile(GetBatchDataPath(runtime.Path(), 42).substr(runtime.Path().size() + 1), request);

    COskelDecryptDlg dialog(runtime.Path());
    const auto answer = dialog.OnCopyData(BatchFrame(42, 3, request.size()));
    ASSERT_EQ(answer.value, DECODER_REQUEST_SERVED);
    ST_BATCH_REQUEST served;
    ASSERT_TRUE(ST_BATCH_REQUEST::FromBytes(answer.payload, served));
    const auto file = testsupport::ReadFileBytes(path);
    ASSERT_EQ(served.length, file.size());
    std::vector<BatchResult> results;
    ASSERT_TRUE(ParseBatchAnswer(file, 3, results));
    EXPECT_TRUE(results[0].served);
    EXPECT_TRUE(std::ranges::equal(results[0].bytes, plain));
    EXPECT_FALSE(results[1].served);
    EXPECT_TRUE(results[2].served);
    EXPECT_TRUE(std::ranges::equal(results[2].bytes, plain));
}

// A batch of as many blocks as the bound allows is served, past the 64 that earlier decoders took.
TEST(OskelDecryptDlg, ServesAsManyBlocksABatchAsItsBoundAllows) {
    testsupport::TempFolder runtime;
    const auto plain = NoiseBytes(300, 6);
    auto encoded = plain;
    pstcrypt::CyclicEncode(encoded.data(), encoded.size(), 7);
    const auto request = Repeated(BatchEntry(1, 300, encoded), kMaxBatchBlocks);
    const std::wstring path =
        runtime.WriteFile(GetBatchDataPath(runtime.Path(), 8).substr(runtime.Path().size() + 1), request);
    COskelDecryptDlg dialog(runtime.Path());
    const auto count = static_cast<std::uint32_t>(kMaxBatchBlocks);
    ASSERT_EQ(dialog.OnCopyData(BatchFrame(8, count, request.size())).value, DECODER_REQUEST_SERVED);
    const auto file = testsupport::ReadFileBytes(path);
    std::vector<BatchResult> results;
    ASSERT_TRUE(ParseBatchAnswer(file, count, results));
    for (const BatchResult& result : results) {
        EXPECT_TRUE(result.served);
        EXPECT_TRUE(std::ranges::equal(result.bytes, plain));
    }
}

TEST(OskelDecryptDlg, RefusedBatchesLeaveTheFileAsItWas) {
    const auto bytes = NoiseBytes(300, 3);
    const auto good = BatchEntry(1, 300, bytes);
    auto twoEntries = good;
    twoEntries.insert(twoEntries.end(), good.begin(), good.end());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t count;
        std::int64_t announced;  // -1: the file's length
    };
    const std::vector<Case> cases = {
        {"fewer entries than counted", good, 2, -1},
        {"more entries than counted", twoEntries, 1, -1},
        {"no entries", {}, 0, -1},
        {"more entries than a batch may hold", good, static_cast<std::uint32_t>(kMaxBatchBlocks + 1), -1},
        {"an answer that could outgrow its bound",
         Repeated(BatchEntry(2, 300, bytes), kEarlierMaxBatchBlocks + 1),
         static_cast<std::uint32_t>(kEarlierMaxBatchBlocks + 1), -1},
        {"unknown job", BatchEntry(3, 300, bytes), 1, -1},
        {"empty block", BatchEntry(1, 0, {}), 1, -1},
        {"block length past the end", BatchEntry(1, 301, bytes), 1, -1},
        {"block above 64 KB", BatchEntry(1, 70000, NoiseBytes(70000, 1)), 1, -1},
        {"file length differs from the request", good, 1, 311},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder runtime;
        const std::wstring name = GetBatchDataPath(runtime.Path(), 5).substr(runtime.Path().size() + 1);
        const std::wstring path = runtime.WriteFile(name, c.file);
        COskelDecryptDlg dialog(runtime.Path());
        const auto request =
            BatchFrame(5, c.count, c.announced < 0 ? c.file.size() : static_cast<std::size_t>(c.announced));
        const auto answer = dialog.OnCopyData(request);
        EXPECT_EQ(answer.value, DECODER_REQUEST_REFUSED);
        EXPECT_EQ(answer.payload, request.payload);
        EXPECT_EQ(testsupport::ReadFileBytes(path), c.file);
        // Another client's id names no file here.
        EXPECT_EQ(dialog.OnCopyData(BatchFrame(6, 1, good.size())).value, DECODER_REQUEST_REFUSED);
    }
}

TEST(OskelDecryptDlg, InflatesOnlyCompleteStreamsOfAtMost64KB) {
    const auto text = TextBytes(30000);
    const auto noise = NoiseBytes(30000, 3);
    const auto full = NoiseBytes(65536, 5);
    const auto large = TextBytes(100 * 1024);
    auto truncated = Compress(noise);
    truncated.resize(truncated.size() - 10);
    auto corrupt = Compress(text);
    for (std::size_t i = 10; i < 20; ++i) corrupt[i] ^= 0x5A;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> input;
        bool complete;
        std::vector<std::uint8_t> expected;  // when complete
        std::size_t producedAtMost;          // when not complete
    };
    const std::vector<Case> cases = {
        {"compressible text", Compress(text), true, text, 0},
        {"stream of more than 20000 bytes", Compress(noise), true, noise, 0},
        {"exactly 64 KB", Compress(full), true, full, 0},
        {"empty stream", Compress({}), true, {}, 0},
        {"100 KB of output stops at the limit", Compress(large), false, {}, kInflateOutputLimit},
        {"truncated stream", truncated, false, {}, noise.size()},
        {"corrupt stream", corrupt, false, {}, text.size()},
        {"no input", {}, false, {}, 0},
        {"not zlib", NoiseBytes(600, 9), false, {}, 0},
    };
    ASSERT_GT(Compress(noise).size(), 20000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> output;
        EXPECT_EQ(COskelDecryptDlg::InflateBuffer(c.input, output), c.complete);
        if (c.complete) {
            EXPECT_EQ(output, c.expected);
        } else {
            EXPECT_LE(output.size(), c.producedAtMost);
        }
    }
    std::vector<std::uint8_t> output;
    COskelDecryptDlg::InflateBuffer(Compress(large), output);
    EXPECT_EQ(output.size(), kInflateOutputLimit);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), large.begin()));
}

TEST(OskelDecryptDlg, InflationRewritesTheFileAndAnnouncesTheNewLength) {
    testsupport::TempFolder runtime;
    const auto text = TextBytes(40000);
    const auto stream = Compress(text);
    const std::wstring path = runtime.WriteFile(ZipExchangeFile, stream);

    COskelDecryptDlg dialog(runtime.Path());
    const auto answer = dialog.OnCopyData(ZipFrame(static_cast<std::uint32_t>(stream.size())));
    ASSERT_EQ(answer.value, DECODER_REQUEST_SERVED);
    ST_ZIP_REQUEST served;
    ASSERT_TRUE(ST_ZIP_REQUEST::FromBytes(answer.payload, served));
    EXPECT_EQ(served.length, text.size());
    EXPECT_EQ(testsupport::ReadFileBytes(path), text);

    // The decoder keeps the file open; a file made anew under the same name is the one served.
    ASSERT_TRUE(platform::DeleteFileAt(path));
    const auto noise = NoiseBytes(3000, 4);
    const auto second = Compress(noise);
    runtime.WriteFile(ZipExchangeFile, second);
    EXPECT_EQ(dialog.OnCopyData(ZipFrame(static_cast<std::uint32_t>(second.size()))).value,
              DECODER_REQUEST_SERVED);
    EXPECT_EQ(testsupport::ReadFileBytes(path), noise);
}

TEST(OskelDecryptDlg, CyclicDecodingIsKeyedAndNullIsRefused) {
    const auto plain = NoiseBytes(512, 11);
    auto encoded = plain;
    pstcrypt::CyclicEncode(encoded.data(), encoded.size(), 0x12345);
    EXPECT_NE(encoded, plain);
    auto wrongKey = encoded;
    EXPECT_EQ(COskelDecryptDlg::DecodeCyclic(wrongKey.data(), wrongKey.size(), 0x12346), 0);
    EXPECT_NE(wrongKey, plain);
    EXPECT_EQ(COskelDecryptDlg::DecodeCyclic(encoded.data(), encoded.size(), 0x12345), 0);
    EXPECT_EQ(encoded, plain);
    EXPECT_EQ(COskelDecryptDlg::DecodeCyclic(nullptr, 16, 1), -1);
}

TEST(OskelDecryptDlg, AppClosingIsAnsweredAndEndsServing) {
    testsupport::TempFolder runtime;
    COskelDecryptDlg dialog(runtime.Path());
    const auto answer = dialog.OnCopyData({COPYDATA_APP_CLOSING, std::vector<std::uint8_t>(4, 0)});
    EXPECT_EQ(answer.value, DECODER_REQUEST_SERVED);
    EXPECT_TRUE(dialog.IsClosing());
}

}  // namespace
