// The block decoder's request handler (what the decoder's hidden dialog does): it serves cyclic
// decoding and zlib inflation requests whose data lies in the exchange files, rewriting a file
// with the result before the request is answered. Every request is hostile until checked: the
// payload must have its record's exact size, the exchange file must be a regular file whose
// length equals the request's and is 1 to 65536 bytes, and an inflation counts only when the
// zlib stream reached its end with at most 65536 bytes of output. A request that fails any of
// these is refused and leaves its file as it was. A batch request brings several blocks at
// once in an exchange file of its client's own; each is held to the same bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/CopyData.h"
#include "platform/ExchangeFile.h"
#include "shared/BlockDecoderProtocol.h"

class COskelDecryptDlg {
public:
    // Serves the exchange files of the given runtime folder.
    explicit COskelDecryptDlg(const std::wstring& runtimeFolder);

    // Serves one request and gives its answer: DECODER_REQUEST_SERVED with the updated payload,
    // or DECODER_REQUEST_REFUSED with the payload as it came (unknown codes included).
    platform::CopyDataFrame OnCopyData(const platform::CopyDataFrame& request);
    // True once COPYDATA_APP_CLOSING was received: the decoder ends after answering it.
    bool IsClosing() const { return m_closing; }

    // Decodes the cyclic exchange file in place; stores the result and length in the request.
    bool OnDecryptRequest(ST_DECRYPT_REQUEST& request);
    // Inflates the zip exchange file in place; stores the inflated length in the request.
    bool OnZipRequest(ST_ZIP_REQUEST& request);
    // Serves a batch: each block of the client's exchange file is decoded or inflated on its own
    // (a block that fails is answered as not served), and the file is rewritten with the results;
    // the request then carries the answer's length. False when the file or its entries are not
    // usable, which leaves the file as it was.
    bool OnBatchRequest(ST_BATCH_REQUEST& request);

    // The cyclic decoding of the buffer in place with the key: 0, or -1 for a null buffer.
    static int DecodeCyclic(std::uint8_t* buffer, std::size_t length, std::uint32_t key);
    // Inflates a zlib stream, taking the input in chunks of 20000 bytes and the output in windows
    // of 4000 bytes. True only when the stream reached its end with at most 65536 bytes of output;
    // the output stops growing at kInflateOutputLimit bytes.
    static bool InflateBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);

private:
    std::wstring m_decryptPath;
    std::wstring m_zipPath;
    platform::ExchangeFile m_decryptFile;  // kept open between requests
    platform::ExchangeFile m_zipFile;
    std::wstring m_runtimeFolder;
    std::uint64_t m_batchFileId = 0;  // the batch file kept open, by its client's id
    platform::ExchangeFile m_batchFile;
    std::vector<std::uint8_t> m_answer;  // a batch's answer, reused between requests
    bool m_closing = false;
    std::vector<std::uint8_t> m_input;   // the request's block or batch, reused between requests
    std::vector<std::uint8_t> m_output;  // the inflated bytes, reused between requests and blocks
};
