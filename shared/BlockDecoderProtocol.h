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

// Results of an answer.
inline constexpr std::uint32_t DECODER_REQUEST_REFUSED = 0;
inline constexpr std::uint32_t DECODER_REQUEST_SERVED = 1;

// Longest block either job takes, and longest inflated result that counts as success.
inline constexpr std::size_t kMaxDecoderBlockLength = 65536;
// Inflation stops once it has produced this many bytes (one more than any usable result).
inline constexpr std::size_t kInflateOutputLimit = kMaxDecoderBlockLength + 1;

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

// The private runtime folder and the paths in it; empty when there is no private folder.
std::wstring GetDecoderRuntimeFolder();
std::wstring GetDecoderEndpointPath(const std::wstring& runtimeFolder);
std::wstring GetDecryptDataPath(const std::wstring& runtimeFolder);
std::wstring GetZipDataPath(const std::wstring& runtimeFolder);

// Asks a running decoder to end (the main program does this when it closes). True when a
// decoder received the request; false when none was running.
bool SendAppClosingToDecoder();
