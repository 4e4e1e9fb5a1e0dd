/*
 * Implements a write-only GMime stream as a GObject type written in C++. NewWriteBufferStream
 * makes the instance and hands it the descriptor and the buffer's size; StreamWrite collects bytes
 * and passes them on through WritePending and WriteAll, and flush and close send the rest. A
 * failed write sets a flag that stops later writing, while closing still releases the descriptor.
 */
#include "MailDll/mime/WriteBufferStream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "MailDll/mime/StreamType.h"

namespace mime {

namespace {

struct QuintaroWriteBufferStream {
    // Must stay the first member: Self and the GObject casts treat a pointer to the stream as a
    // pointer to the whole struct.
    GMimeStream parent;
    int fd;
    std::vector<char>* pending;  // bytes not written yet; its capacity is the buffer's size
    bool failed;                 // a write failed: nothing more is written
};

struct QuintaroWriteBufferStreamClass {
    GMimeStreamClass parentClass;
};

// Set by InitClass, and needed by StreamFinalize to pass the release on to the parent.
gpointer g_parentClass = nullptr;

QuintaroWriteBufferStream* Self(GMimeStream* stream) {
    return reinterpret_cast<QuintaroWriteBufferStream*>(stream);
}

// Writes the bytes whole, going on after short writes and interruptions.
bool WriteAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

bool WritePending(QuintaroWriteBufferStream* self) {
    if (self->failed || self->fd < 0) return false;
    if (!self->pending->empty() && !WriteAll(self->fd, self->pending->data(), self->pending->size())) {
        // Part of the bytes may already be in the file, so a second try could write them twice;
        // the flag rules that out.
        self->failed = true;
        return false;
    }
    // clear() keeps the capacity, which StreamWrite reads as the buffer's size.
    self->pending->clear();
    return true;
}

ssize_t StreamWrite(GMimeStream* stream, const char* data, std::size_t count) {
    QuintaroWriteBufferStream* self = Self(stream);
    if (self->failed || self->fd < 0) return -1;
    std::vector<char>& pending = *self->pending;
    // With a capacity of 100 and 60 bytes waiting, a write of 30 makes 90; another 30 would make
    // 120, so the 90 go out first and the new 30 wait.
    if (pending.size() + count > pending.capacity() && !WritePending(self)) return -1;
    // Nothing is waiting when this holds: either the bytes were just written, or the sum fitted
    // the capacity, which leaves no room for older ones. Writing directly therefore keeps the
    // order.
    if (count >= pending.capacity()) {
        if (!WriteAll(self->fd, data, count)) {
            self->failed = true;
            return -1;
        }
    } else {
        pending.insert(pending.end(), data, data + count);
    }
    stream->position += static_cast<gint64>(count);
    return static_cast<ssize_t>(count);
}

int StreamFlush(GMimeStream* stream) { return WritePending(Self(stream)) ? 0 : -1; }

// Closes the descriptor even when the last write failed. Setting it to -1 makes a second close
// return 0 and keeps StreamFinalize from closing a number the system may have given out again.
int StreamClose(GMimeStream* stream) {
    QuintaroWriteBufferStream* self = Self(stream);
    if (self->fd < 0) return 0;
    const bool written = WritePending(self);
    const bool closed = ::close(self->fd) == 0;
    self->fd = -1;
    return written && closed ? 0 : -1;
}

ssize_t StreamRead(GMimeStream*, char*, std::size_t) {
    errno = EBADF;
    return -1;
}

gboolean StreamEos(GMimeStream*) { return TRUE; }

// Reset and seek are refused because earlier bytes may have left the buffer already.
int StreamReset(GMimeStream*) { return -1; }

gint64 StreamSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }

gint64 StreamTell(GMimeStream* stream) { return stream->position; }

gint64 StreamLength(GMimeStream*) { return -1; }

GMimeStream* StreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

void InitInstance(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<QuintaroWriteBufferStream*>(instance);
    self->fd = -1;
    // GObject allocates the instance as raw memory and runs no C++ constructors, so the vector is
    // made here and deleted in StreamFinalize.
    self->pending = new std::vector<char>();
    self->failed = false;
}

// Released without a close: the descriptor is closed, and what waits is dropped (the caller
// that wanted it written flushed or closed first).
void StreamFinalize(GObject* object) {
    QuintaroWriteBufferStream* self = reinterpret_cast<QuintaroWriteBufferStream*>(object);
    if (self->fd >= 0) ::close(self->fd);
    delete self->pending;
    G_OBJECT_CLASS(g_parentClass)->finalize(object);
}

void InitClass(gpointer typeClass, gpointer) {
    auto* type = static_cast<QuintaroWriteBufferStreamClass*>(typeClass);
    g_parentClass = g_type_class_peek_parent(type);
    G_OBJECT_CLASS(type)->finalize = StreamFinalize;
    GMimeStreamClass* stream = &type->parentClass;
    SetStreamFunctions(*stream, {StreamRead, StreamWrite, StreamFlush, StreamClose, StreamEos, StreamReset,
                                 StreamSeek, StreamTell, StreamLength, StreamSubstream});
}

GType WriteBufferStreamType() {
    // The static makes registration happen once, even with several threads; each further call
    // would register another type under the next number.
    static const GType type =
        RegisterStreamType("QuintaroWriteBufferStream", sizeof(QuintaroWriteBufferStreamClass), InitClass,
                           sizeof(QuintaroWriteBufferStream), InitInstance);
    return type;
}

}  // namespace

GMimeStream* NewWriteBufferStream(int fd, std::size_t bufferBytes) {
    auto* self = static_cast<QuintaroWriteBufferStream*>(g_object_new(WriteBufferStreamType(), nullptr));
    self->fd = fd;
    self->pending->reserve(bufferBytes);
    GMimeStream* stream = &self->parent;
    // Starts the position at 0 with no end bound.
    g_mime_stream_construct(stream, 0, -1);
    return stream;
}

}  // namespace mime
