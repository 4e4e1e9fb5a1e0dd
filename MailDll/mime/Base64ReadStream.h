// A GMime stream that reads bytes as base64, in lines of 76 characters (57 bytes) each ended by
// CRLF, the last one padded with "=": exactly what GMime's own encoder makes of them, in the line
// ends of a message written with CRLF. An attachment part given this stream as content already
// in base64 is copied to the message as it stands, so its data is encoded once, a line at a time,
// rather than through GMime's filter chain (which took half of the time to write a message with
// attachments); a part from NewEncodedPart also skips GMime's line-end filter.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <functional>
#include <span>

namespace mime {

// A new stream over the bytes, which must stay where they are until the stream is released. It
// can be read, reset and sought, never written.
GMimeStream* NewBase64ReadStream(std::span<const std::uint8_t> bytes);
// Fills `into` with the bytes from the offset on; false when they can't be had.
using Base64Source = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;
// The same over `size` bytes that the source gives, read in pieces of about 64 KiB as the stream
// is read; a source that fails makes the read fail.
GMimeStream* NewBase64ReadStream(std::uint64_t size, Base64Source source);

}  // namespace mime
