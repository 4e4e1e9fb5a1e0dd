// A GMime stream that writes into a file descriptor through a large write buffer, so that an
// Internet message goes to its file in a few large writes without being held whole in memory.
// GMime's own buffered stream writes in blocks of 4 KiB: a message with a few megabytes of
// attachments took a thousand system calls.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>

namespace mime {

// A new stream that owns the descriptor and closes it when closed or released. Written bytes
// are held until `bufferBytes` of them are waiting, then written at once; a write that is at
// least that long goes straight through. A write that fails makes every later write and flush
// fail. Its flush writes what waits, without forcing the file to disk. It can't be read or
// sought.
GMimeStream* NewWriteBufferStream(int fd, std::size_t bufferBytes);

}  // namespace mime
