/*
 * Turns decoder requests, batches and their answers into bytes and back, and builds the paths both
 * sides meet at. Writers append fields in sequence while readers fetch them by fixed offset, so a
 * field's place must change on both sides together. A batch goes from EncodeBatchRequest to
 * ParseBatchRequest, and its results from AppendBatchResult to ParseBatchAnswer, with the count
 * carried outside the file in ST_BATCH_REQUEST. Nothing here keeps state between calls.
 */
#include "shared/BlockDecoderProtocol.h"

#include <chrono>
#include <cwchar>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/CopyData.h"
#include "platform/LocalEndpoint.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"

namespace {

// An empty folder must stay empty: joined with a name it would no longer show that there is no
// private folder, which SendAppClosingToDecoder tests for.
std::wstring InFolder(const std::wstring& folder, const wchar_t* name) {
    return folder.empty() ? std::wstring() : platform::JoinPath(folder, name);
}

}  // namespace

std::vector<std::uint8_t> ST_DECRYPT_REQUEST::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    ByteWriter(out).U32(reserved).U32(length).U32(key).U32(result);
    return out;
}

bool ST_DECRYPT_REQUEST::FromBytes(std::span<const std::uint8_t> bytes, ST_DECRYPT_REQUEST& out) {
    // Checked before any read, so the fixed offsets below stay in range and a refused payload
    // leaves `out` unchanged.
    if (bytes.size() != kSize) return false;
    const ByteReader r(bytes);
    out.reserved = r.U32(0);
    out.length = r.U32(4);
    out.key = r.U32(8);
    out.result = r.U32(12);
    return true;
}

std::vector<std::uint8_t> ST_ZIP_REQUEST::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    ByteWriter(out).U32(length).U32(unused);
    return out;
}

bool ST_ZIP_REQUEST::FromBytes(std::span<const std::uint8_t> bytes, ST_ZIP_REQUEST& out) {
    if (bytes.size() != kSize) return false;
    const ByteReader r(bytes);
    out.length = r.U32(0);
    out.unused = r.U32(4);
    return true;
}

std::vector<std::uint8_t> ST_BATCH_REQUEST::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    ByteWriter(out).U64(fileId).U32(count).U32(length);
    // The 8-byte id comes first, which puts count at offset 8 and length at 12 in FromBytes.
    return out;
}

bool ST_BATCH_REQUEST::FromBytes(std::span<const std::uint8_t> bytes, ST_BATCH_REQUEST& out) {
    if (bytes.size() != kSize) return false;
    const ByteReader r(bytes);
    out.fileId = r.U64(0);
    out.count = r.U32(8);
    out.length = r.U32(12);
    return true;
}

std::vector<std::uint8_t> EncodeBatchRequest(std::span<const BatchBlock> blocks) {
    std::vector<std::uint8_t> heads;
    std::vector<std::span<const std::uint8_t>> pieces;
    std::vector<std::uint8_t> file;
    // This call also fills `heads` and `pieces`, so it has to come before the loop that joins
    // them.
    file.reserve(EncodeBatchRequest(blocks, heads, pieces));
    for (const auto piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
    return file;
}

std::size_t EncodeBatchRequest(std::span<const BatchBlock> blocks, std::vector<std::uint8_t>& heads,
                               std::vector<std::span<const std::uint8_t>>& pieces) {
    heads.clear();
    // Made whole before any piece points into it.
    heads.reserve(blocks.size() * kBatchRequestEntryHeader);
    ByteWriter writer(heads);
    for (const BatchBlock& block : blocks) {
        writer.U32(static_cast<std::uint32_t>(block.job))
            .U32(block.key)
            .U32(static_cast<std::uint32_t>(block.bytes.size()));
    }
    pieces.clear();
    std::size_t length = 0;
    // Blocks of 5 and 3 bytes give pieces of 12, 5, 12 and 3 bytes and a length of 32.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        pieces.emplace_back(heads.data() + i * kBatchRequestEntryHeader, kBatchRequestEntryHeader);
        pieces.push_back(blocks[i].bytes);
        length += kBatchRequestEntryHeader + blocks[i].bytes.size();
    }
    return length;
}

// On false, `blocks` may still hold the entries read before the bad one, so callers must go by the
// result.
bool ParseBatchRequest(std::span<const std::uint8_t> file, std::uint32_t count,
                       std::vector<BatchBlock>& blocks) {
    blocks.clear();
    if (count == 0 || count > kMaxBatchBlocks || file.size() > kMaxBatchRequestBytes) return false;
    const ByteReader r(file);
    std::size_t at = 0;
    std::size_t answerRoom = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!r.Has(at, kBatchRequestEntryHeader)) return false;
        const std::uint32_t job = r.U32(at);
        const std::uint32_t length = r.U32(at + 8);
        if ((job != static_cast<std::uint32_t>(BatchJob::Cyclic) &&
             job != static_cast<std::uint32_t>(BatchJob::Inflate)) ||
            length == 0 || length > kMaxDecoderBlockLength || !r.Has(at + kBatchRequestEntryHeader, length)) {
            return false;
        }
        // Room is summed from the stored lengths, before anything is decoded. A cyclic block of
        // 100 bytes counts 108, an inflate block always 8 + 65536 = 65544, so 64 inflate blocks
        // just fit and a 65th is refused.
        answerRoom += BatchAnswerRoom(static_cast<BatchJob>(job), length);
        if (answerRoom > kMaxBatchAnswerBytes) return false;
        blocks.push_back(
            {static_cast<BatchJob>(job), r.U32(at + 4), r.Slice(at + kBatchRequestEntryHeader, length)});
        at += kBatchRequestEntryHeader + length;
    }
    // Bytes left over after the last entry make the whole file invalid.
    return at == file.size();
}

void AppendBatchResult(std::vector<std::uint8_t>& answer, bool served, std::span<const std::uint8_t> bytes) {
    // A block that failed is written with length 0, since ParseBatchAnswer refuses an unserved
    // entry that has bytes.
    if (!served) bytes = {};
    ByteWriter(answer).U32(served ? 1 : 0).U32(static_cast<std::uint32_t>(bytes.size())).Bytes(bytes);
}

bool ParseBatchAnswer(std::span<const std::uint8_t> file, std::uint32_t count,
                      std::vector<BatchResult>& results) {
    results.clear();
    if (count == 0 || count > kMaxBatchBlocks || file.size() > kMaxBatchAnswerBytes) return false;
    const ByteReader r(file);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!r.Has(at, kBatchAnswerEntryHeader)) return false;
        const std::uint32_t served = r.U32(at);
        const std::uint32_t length = r.U32(at + 4);
        // A served entry may be empty, unlike a request entry. As there, the length is bounded
        // before the slice is taken, and entries already read stay in `results` on failure.
        if (served > 1 || length > kMaxDecoderBlockLength || (served == 0 && length != 0) ||
            !r.Has(at + kBatchAnswerEntryHeader, length)) {
            return false;
        }
        results.push_back({served == 1, r.Slice(at + kBatchAnswerEntryHeader, length)});
        at += kBatchAnswerEntryHeader + length;
    }
    return at == file.size();
}

std::wstring GetDecoderRuntimeFolder() { return platform::PrivateRuntimeFolder(); }

std::wstring GetDecoderEndpointPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, DecoderWindowTitle);
}

std::wstring GetBatchDataPath(const std::wstring& runtimeFolder, std::uint64_t fileId) {
    wchar_t name[40];
    // The padded id makes the name 35 characters whatever its value, which fits the 40 with the
    // terminator; id 0x2a ends in 002a.dat.
    std::swprintf(name, sizeof name / sizeof name[0], L"TempOskelBatch-%016llx.dat",
                  static_cast<unsigned long long>(fileId));
    return InFolder(runtimeFolder, name);
}

std::wstring GetDecryptDataPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, DecryptExchangeFile);
}

std::wstring GetZipDataPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, ZipExchangeFile);
}

bool SendAppClosingToDecoder() {
    const std::wstring endpoint = GetDecoderEndpointPath(GetDecoderRuntimeFolder());
    if (endpoint.empty()) return false;
    platform::LocalSocket socket = platform::ConnectToEndpoint(endpoint);
    if (!socket.IsOpen()) return false;
    platform::CopyDataFrame request{COPYDATA_APP_CLOSING, std::vector<std::uint8_t>(4, 0)};
    platform::CopyDataFrame answer;
    // Success rests on the exchange completing; the content of `answer` is not examined.
    return platform::SendCopyData(socket, request, answer, std::chrono::seconds(5)) ==
           platform::LocalSocket::Transfer::Complete;
}
