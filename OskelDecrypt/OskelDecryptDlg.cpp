#include "OskelDecrypt/OskelDecryptDlg.h"

#include <zlib.h>

#include <algorithm>

#include "platform/ExchangeFile.h"
#include "shared/PstCrypt.h"

namespace {

constexpr std::size_t kInflateInputChunk = 20000;
constexpr std::size_t kInflateOutputWindow = 4000;

// Reads the request's block from the exchange file when its length is the request's and usable.
// The file stays open between requests; one that has lost its name is opened anew.
bool ReadRequestBlock(platform::ExchangeFile& file, const std::wstring& path, std::uint32_t length,
                      std::vector<std::uint8_t>& block) {
    if (length == 0 || length > kMaxDecoderBlockLength) return false;
    if (file.IsOpen() && file.ReadExactly(length, kMaxDecoderBlockLength, block)) return true;
    file.Close();
    if (!file.Open(path, platform::ExchangeFile::Mode::OpenExisting)) return false;
    return file.ReadExactly(length, kMaxDecoderBlockLength, block);
}

}  // namespace

COskelDecryptDlg::COskelDecryptDlg(const std::wstring& runtimeFolder)
    : m_decryptPath(GetDecryptDataPath(runtimeFolder)),
      m_zipPath(GetZipDataPath(runtimeFolder)),
      m_runtimeFolder(runtimeFolder) {}

platform::CopyDataFrame COskelDecryptDlg::OnCopyData(const platform::CopyDataFrame& request) {
    platform::CopyDataFrame answer{DECODER_REQUEST_REFUSED, request.payload};
    switch (request.value) {
        case COPYDATA_DECODE_CYCLIC: {
            ST_DECRYPT_REQUEST decrypt;
            if (ST_DECRYPT_REQUEST::FromBytes(request.payload, decrypt) && OnDecryptRequest(decrypt)) {
                answer = {DECODER_REQUEST_SERVED, decrypt.ToBytes()};
            }
            break;
        }
        case COPYDATA_INFLATE: {
            ST_ZIP_REQUEST zip;
            if (ST_ZIP_REQUEST::FromBytes(request.payload, zip) && OnZipRequest(zip)) {
                answer = {DECODER_REQUEST_SERVED, zip.ToBytes()};
            }
            break;
        }
        case COPYDATA_DECODE_BATCH: {
            ST_BATCH_REQUEST batch;
            if (ST_BATCH_REQUEST::FromBytes(request.payload, batch) && OnBatchRequest(batch)) {
                answer = {DECODER_REQUEST_SERVED, batch.ToBytes()};
            }
            break;
        }
        case COPYDATA_APP_CLOSING:
            m_closing = true;
            answer.value = DECODER_REQUEST_SERVED;
            break;
        default:
            break;
    }
    return answer;
}

bool COskelDecryptDlg::OnDecryptRequest(ST_DECRYPT_REQUEST& request) {
    if (!ReadRequestBlock(m_decryptFile, m_decryptPath, request.length, m_input)) return false;
    const int result = DecodeCyclic(m_input.data(), m_input.size(), request.key);
    if (result != 0) return false;
    if (!m_decryptFile.Replace(m_input)) return false;
    request.result = static_cast<std::uint32_t>(result);
    request.length = static_cast<std::uint32_t>(m_input.size());
    return true;
}

bool COskelDecryptDlg::OnZipRequest(ST_ZIP_REQUEST& request) {
    if (!ReadRequestBlock(m_zipFile, m_zipPath, request.length, m_input)) return false;
    if (!InflateBuffer(m_input, m_output)) return false;
    if (!m_zipFile.Replace(m_output)) return false;
    request.length = static_cast<std::uint32_t>(m_output.size());
    return true;
}

bool COskelDecryptDlg::OnBatchRequest(ST_BATCH_REQUEST& request) {
    if (request.count == 0 || request.count > kMaxBatchBlocks || request.length > kMaxBatchRequestBytes ||
        m_runtimeFolder.empty()) {
        return false;
    }
    // A client sends its batches through one file: it stays open until another client's comes.
    if (!m_batchFile.IsOpen() || m_batchFileId != request.fileId || m_batchFile.IsRemoved()) {
        m_batchFile.Close();
        m_batchFileId = request.fileId;
        if (!m_batchFile.Open(GetBatchDataPath(m_runtimeFolder, request.fileId),
                              platform::ExchangeFile::Mode::OpenExisting)) {
            return false;
        }
    }
    std::vector<BatchBlock> blocks;
    if (!m_batchFile.ReadExactly(request.length, kMaxBatchRequestBytes, m_input) ||
        !ParseBatchRequest(m_input, request.count, blocks)) {
        return false;
    }
    m_answer.clear();
    for (const BatchBlock& block : blocks) {
        if (block.job == BatchJob::Cyclic) {
            // Decoded where it lies in the request: the request is not used again.
            std::uint8_t* bytes = m_input.data() + (block.bytes.data() - m_input.data());
            const bool served = DecodeCyclic(bytes, block.bytes.size(), block.key) == 0;
            AppendBatchResult(m_answer, served, block.bytes);
        } else {
            const bool served = InflateBuffer(block.bytes, m_output);
            AppendBatchResult(m_answer, served, m_output);
        }
    }
    if (!m_batchFile.Replace(m_answer)) return false;
    request.length = static_cast<std::uint32_t>(m_answer.size());
    return true;
}

int COskelDecryptDlg::DecodeCyclic(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    if (buffer == nullptr) return -1;
    pstcrypt::CyclicDecode(buffer, length, key);
    return 0;
}

bool COskelDecryptDlg::InflateBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
    output.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    bool ended = false;
    bool failed = false;
    for (std::size_t offset = 0; offset < input.size() && !ended && !failed; offset += kInflateInputChunk) {
        const std::size_t chunk = std::min(kInflateInputChunk, input.size() - offset);
        stream.next_in = const_cast<Bytef*>(input.data() + offset);
        stream.avail_in = static_cast<uInt>(chunk);
        do {
            const std::size_t room = std::min(kInflateOutputWindow, kInflateOutputLimit - output.size());
            if (room == 0) {
                failed = true;  // larger than any block: stop here
                break;
            }
            const std::size_t before = output.size();
            output.resize(before + room);
            stream.next_out = output.data() + before;
            stream.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&stream, Z_SYNC_FLUSH);
            const std::size_t produced = room - stream.avail_out;
            output.resize(before + produced);
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break;  // this chunk is used up
            if (rc != Z_OK) {
                failed = true;  // corrupt data, a dictionary we don't have, or no memory
                break;
            }
            if (produced == 0) break;
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    return ended && !failed && output.size() <= kMaxDecoderBlockLength;
}
