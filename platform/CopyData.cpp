#include "platform/CopyData.h"

#include <algorithm>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace platform {

namespace {

constexpr std::size_t kHeaderSize = 8;

}  // namespace

LocalSocket::Transfer WriteCopyDataFrame(LocalSocket& socket, const CopyDataFrame& frame,
                                         std::chrono::milliseconds timeout) {
    if (frame.payload.size() > kMaxCopyDataPayload) return LocalSocket::Transfer::Failed;
    // One buffer, one send: the header and the payload leave together.
    std::vector<std::uint8_t> wire(kHeaderSize + frame.payload.size());
    ByteWriter::Store(wire, 0, frame.value, 4);
    ByteWriter::Store(wire, 4, frame.payload.size(), 4);
    std::copy(frame.payload.begin(), frame.payload.end(), wire.begin() + kHeaderSize);
    return socket.SendAll(wire.data(), wire.size(), timeout);
}

LocalSocket::Transfer ReadCopyDataFrame(LocalSocket& socket, CopyDataFrame& frame,
                                        std::chrono::milliseconds timeout) {
    std::uint8_t header[kHeaderSize];
    const auto got = socket.ReceiveAll(header, sizeof header, timeout);
    if (got != LocalSocket::Transfer::Complete) return got;
    const ByteReader fields(header, sizeof header);
    const std::uint32_t length = fields.U32(4);
    if (length > kMaxCopyDataPayload) return LocalSocket::Transfer::Failed;
    frame.value = fields.U32(0);
    frame.payload.assign(length, 0);
    if (length == 0) return LocalSocket::Transfer::Complete;
    const auto rest = socket.ReceiveAll(frame.payload.data(), length, timeout);
    return rest == LocalSocket::Transfer::PeerGone ? LocalSocket::Transfer::Failed : rest;
}

LocalSocket::Transfer SendCopyData(LocalSocket& socket, const CopyDataFrame& request, CopyDataFrame& answer,
                                   std::chrono::milliseconds timeout) {
    const auto sent = WriteCopyDataFrame(socket, request, timeout);
    if (sent != LocalSocket::Transfer::Complete) return sent;
    return ReadCopyDataFrame(socket, answer, timeout);
}

}  // namespace platform
