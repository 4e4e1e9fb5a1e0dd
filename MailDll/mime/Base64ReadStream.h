// A GMime stream that reads bytes as base64, in lines of 76 characters (57 bytes) each ended by a
// newline, the last one padded with "=": exactly what GMime's own encoder makes of them. An
// attachment part given this stream as content already in base64 is copied to the message as
// it stands, so its data is encoded once, a line at a time, rather than through GMime's filter
// chain (which took half of the time to write a message with attachments).
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <span>

namespace mime {

// A new stream over the bytes, which must stay where they are until the stream is released. It
// can be read, reset and sought, never written.
GMimeStream* NewBase64ReadStream(std::span<const std::uint8_t> bytes);

}  // namespace mime
