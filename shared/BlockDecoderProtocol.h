// What the parser library and the block decoder program agree on: the decoder's endpoint
// (named after its title), the request codes and their little-endian payload records, the
// exchange files and the limits both sides enforce. Everything lives in the private per-user
// runtime folder; an empty path means there is none, and every exchange then fails.
//
// A request names a job; its data travels in the job's exchange file, which the decoder
// rewrites with the result before it answers. The answer's result says whether the job was
// done (DECODER_REQUEST_SERVED) and carries the payload as the decoder left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The decoder's endpoint name (its window title).
inline constexpr wchar_t DecoderWindowTitle[] = L"OskelDialog12OskelDialog";
// The exchange files of the two jobs.
inline constexpr wchar_t DecryptExchangeFile[] = L"TempOskelDecryptData.dat";
inline constexpr wchar_t ZipExchangeFile[] = L"TempZipData.dat";
// The decoder's single-instance mutex.
inline constexpr wchar_t DecoderMutexName[] = L"OSKEL_DATA_DECRIPT-93C1-4f80-97C5-006FF4A4E302";
// The decoder's executable, found in the parser library's own folder.
inline constexpr wchar_t DecoderProgramName[] = L"QuintaroOskelData";

// Request codes.
inline constexpr std::uint32_t COPYDATA_DECODE_CYCLIC = 0x523;  // payload ST_DECRYPT_REQUEST
inline constexpr std::uint32_t COPYDATA_INFLATE = 0x524;        // payload ST_ZIP_REQUEST
inline constexpr std::uint32_t COPYDATA_APP_CLOSING = 0x525;    // payload 4 zero bytes; the decoder ends
inline constexpr std::uint32_t COPYDATA_DECODE_BATCH = 0x526;   // payload ST_BATCH_REQUEST

// Results of an answer.
inline constexpr std::uint32_t DECODER_REQUEST_REFUSED = 0;
inline constexpr std::uint32_t DECODER_REQUEST_SERVED = 1;

// Longest block either job takes, and longest inflated result that counts as success.
inline constexpr std::size_t kMaxDecoderBlockLength = 65536;
// Inflation stops once it has produced this many bytes (one more than any usable result).
inline constexpr std::size_t kInflateOutputLimit = kMaxDecoderBlockLength + 1;

// A batch: several blocks, each with its own job, decoded in one exchange. It travels in an
// exchange file of the client's own (GetBatchDataPath), so clients side by side never share one
// and need no lock. At most this many blocks and stored bytes go in one batch, and only as many
// as leave the answer within its bound (BatchAnswerRoom); the files of both directions are
// bounded by what that allows.
inline constexpr std::size_t kMaxBatchBlocks = 256;
// Decoders of earlier versions take at most this many blocks a batch.
inline constexpr std::size_t kEarlierMaxBatchBlocks = 64;
inline constexpr std::size_t kMaxBatchStoredBytes = std::size_t{1} << 20;
inline constexpr std::size_t kBatchRequestEntryHeader = 12;  // job, key, length
inline constexpr std::size_t kBatchAnswerEntryHeader = 8;    // served, length
inline constexpr std::size_t kMaxBatchRequestBytes =
    kMaxBatchBlocks * kBatchRequestEntryHeader + kMaxBatchStoredBytes;
// As large as the answer of 64 blocks inflated to the most they may: however many blocks a batch
// has, its answer is no larger.
inline constexpr std::size_t kMaxBatchAnswerBytes =
    kEarlierMaxBatchBlocks * (kBatchAnswerEntryHeader + kMaxDecoderBlockLength);

// Exit codes of the decoder program.
inline constexpr int DECODER_EXIT_DONE = 0;  // closed, idle or stopped by a signal
inline constexpr int DECODER_EXIT_BAD_ARGUMENTS = 1;
inline constexpr int DECODER_EXIT_NO_ENDPOINT = 2;      // no private folder, or it can't listen
inline constexpr int DECODER_EXIT_ALREADY_RUNNING = 3;  // another copy holds the mutex

// Payload of COPYDATA_DECODE_CYCLIC (16 bytes).
struct ST_DECRYPT_REQUEST {
    static constexpr std::size_t kSize = 16;
    std::uint32_t reserved = 0;
    std::uint32_t length = 0;  // bytes in the exchange file
    std::uint32_t key = 0;     // the cyclic key: low 32 bits of the block id
    std::uint32_t result = 0;  // 0 when sent; the decoder's result

    std::vector<std::uint8_t> ToBytes() const;
    // False unless the bytes are exactly kSize long.
    static bool FromBytes(std::span<const std::uint8_t> bytes, ST_DECRYPT_REQUEST& out);
};

// Payload of COPYDATA_INFLATE (8 bytes).
struct ST_ZIP_REQUEST {
    static constexpr std::size_t kSize = 8;
    std::uint32_t length = 0;  // bytes in the exchange file; the inflated length in the answer
    std::uint32_t unused = 0;

    std::vector<std::uint8_t> ToBytes() const;
    static bool FromBytes(std::span<const std::uint8_t> bytes, ST_ZIP_REQUEST& out);
};

// Payload of COPYDATA_DECODE_BATCH (16 bytes). The exchange file holds `count` entries of
// (job, key, length, stored bytes); the decoder rewrites it with `count` entries of (served,
// length, result bytes) and answers with the answer file's length.
struct ST_BATCH_REQUEST {
    static constexpr std::size_t kSize = 16;
    std::uint64_t fileId = 0;  // names the client's exchange file
    std::uint32_t count = 0;   // entries in the file, 1 to kMaxBatchBlocks
    std::uint32_t length = 0;  // bytes in the exchange file

    std::vector<std::uint8_t> ToBytes() const;
    static bool FromBytes(std::span<const std::uint8_t> bytes, ST_BATCH_REQUEST& out);
};

enum class BatchJob : std::uint32_t { Cyclic = 1, Inflate = 2 };

// The most room a block's answer can take in the answer file: a decoded block keeps its length,
// an inflated one may grow to the longest result that counts.
constexpr std::size_t BatchAnswerRoom(BatchJob job, std::size_t storedLength) {
    return kBatchAnswerEntryHeader + (job == BatchJob::Cyclic ? storedLength : kMaxDecoderBlockLength);
}

// One block of a batch as the client sends it.
struct BatchBlock {
    BatchJob job = BatchJob::Cyclic;
    std::uint32_t key = 0;  // the cyclic key; 0 for inflation
    std::span<const std::uint8_t> bytes;
};

// One result of a batch as the decoder answers it.
struct BatchResult {
    bool served = false;
    std::span<const std::uint8_t> bytes;  // the decoded or inflated bytes when served
};

// The request file of a batch. Callers keep to kMaxBatchBlocks and kMaxBatchStoredBytes.
std::vector<std::uint8_t> EncodeBatchRequest(std::span<const BatchBlock> blocks);
// The same as pieces to write one after the other (no copy of the blocks' bytes): each entry's
// header, kept in `heads`, then the block's bytes where they are. Both vectors are replaced and
// keep their memory for the next batch; the pieces are valid while `heads` and the blocks are
// unchanged. Returns the file's length.
std::size_t EncodeBatchRequest(std::span<const BatchBlock> blocks, std::vector<std::uint8_t>& heads,
                               std::vector<std::span<const std::uint8_t>>& pieces);
// The request file's entries; false unless exactly `count` well-formed entries (known job,
// 1 to kMaxDecoderBlockLength bytes) fill it, `count` is within the batch bounds and the answer's
// room within kMaxBatchAnswerBytes. The spans
// point into `file`.
bool ParseBatchRequest(std::span<const std::uint8_t> file, std::uint32_t count,
                       std::vector<BatchBlock>& blocks);
// Appends one answer entry (the bytes only when served).
void AppendBatchResult(std::vector<std::uint8_t>& answer, bool served, std::span<const std::uint8_t> bytes);
// The answer file's entries; false unless exactly `count` entries, each of at most
// kMaxDecoderBlockLength bytes, fill it. The spans point into `file`.
bool ParseBatchAnswer(std::span<const std::uint8_t> file, std::uint32_t count,
                      std::vector<BatchResult>& results);

// The private runtime folder and the paths in it; empty when there is no private folder.
std::wstring GetDecoderRuntimeFolder();
std::wstring GetDecoderEndpointPath(const std::wstring& runtimeFolder);
std::wstring GetDecryptDataPath(const std::wstring& runtimeFolder);
std::wstring GetZipDataPath(const std::wstring& runtimeFolder);
// "TempOskelBatch-<16 hex digits of the id>.dat".
std::wstring GetBatchDataPath(const std::wstring& runtimeFolder, std::uint64_t fileId);

// Asks a running decoder to end (the main program does this when it closes). True when a
// decoder received the request; false when none was running.
bool SendAppClosingToDecoder();
