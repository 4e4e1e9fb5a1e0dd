// Fuzz target: the block decoder program's cyclic decoding and inflation, directly and through
// its request handler with hostile request frames and exchange files. The first byte chooses:
//   0: cyclic decoding with a 4-byte key; encoding the result again must give the input back;
//   1: inflation of the remaining bytes;
//   2: the remaining bytes compressed with zlib must inflate to themselves (up to one block);
//   3: a request frame (code, payload length, payload) served with the rest as exchange files
//      (a batch's file among them).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OskelDecrypt/OskelDecryptDlg.h"
#include "fuzz/FuzzSupport.h"
#include "platform/CopyData.h"
#include "platform/Files.h"
#include "shared/BlockDecoderProtocol.h"
#include "shared/PstCrypt.h"

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void CyclicRoundTrip(const std::uint8_t* data, std::size_t size) {
    if (size <= 4) return;
    const std::uint32_t key = U32(data);
    std::vector<std::uint8_t> block(data + 4, data + size);
    if (COskelDecryptDlg::DecodeCyclic(block.data(), block.size(), key) != 0) std::abort();
    pstcrypt::CyclicEncode(block.data(), block.size(), key);
    if (std::memcmp(block.data(), data + 4, block.size()) != 0) std::abort();
}

void Inflate(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> output;
    const bool inflated = COskelDecryptDlg::InflateBuffer({data, size}, output);
    if (inflated && output.size() > kMaxDecoderBlockLength) std::abort();
}

void CompressedRoundTrip(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxDecoderBlockLength) return;
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, data, static_cast<uLong>(size), static_cast<int>(size % 10)) !=
        Z_OK)
        return;
    std::vector<std::uint8_t> output;
    if (!COskelDecryptDlg::InflateBuffer({packed.data(), packedSize}, output)) std::abort();
    if (output.size() != size || (size > 0 && std::memcmp(output.data(), data, size) != 0)) std::abort();
}

void ServeRequest(const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::ScratchFolder runtime;
    static COskelDecryptDlg dialog(runtime.Path());
    if (size < 6) return;
    platform::CopyDataFrame request;
    request.value = COPYDATA_DECODE_CYCLIC + (data[0] % 5);  // the four codes and one unknown
    const std::size_t payloadLength = std::min<std::size_t>(data[1], size - 2);
    request.payload.assign(data + 2, data + 2 + payloadLength);
    const std::vector<std::uint8_t> exchange(data + 2 + payloadLength, data + size);
    // A batch names its client's file by the id in its payload.
    ST_BATCH_REQUEST batch;
    const bool isBatch = ST_BATCH_REQUEST::FromBytes(request.payload, batch);
    const std::wstring batchPath = GetBatchDataPath(runtime.Path(), batch.fileId);
    for (const std::wstring& path :
         {GetDecryptDataPath(runtime.Path()), GetZipDataPath(runtime.Path()), batchPath}) {
        platform::ReadWriteFile file;
        if (file.Open(path, platform::ReadWriteFile::Mode::CreateAlways))
            file.Append(exchange.data(), exchange.size());
    }
    const platform::CopyDataFrame answer = dialog.OnCopyData(request);
    if (answer.value != DECODER_REQUEST_SERVED && answer.payload != request.payload) std::abort();
    if (answer.value == DECODER_REQUEST_SERVED && request.value == COPYDATA_DECODE_BATCH) {
        // A served batch leaves an answer of exactly the announced length and count.
        ST_BATCH_REQUEST answered;
        std::vector<std::uint8_t> file;
        std::vector<BatchResult> results;
        if (!isBatch || !ST_BATCH_REQUEST::FromBytes(answer.payload, answered) ||
            !platform::ReadWholeFile(batchPath, file) || file.size() != answered.length ||
            !ParseBatchAnswer(file, answered.count, results))
            std::abort();
    }
    platform::DeleteFileAt(batchPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 4) {
        case 0:
            CyclicRoundTrip(data + 1, size - 1);
            break;
        case 1:
            Inflate(data + 1, size - 1);
            break;
        case 2:
            CompressedRoundTrip(data + 1, size - 1);
            break;
        default:
            ServeRequest(data + 1, size - 1);
            break;
    }
    return 0;
}
