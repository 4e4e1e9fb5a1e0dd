#include "MailDll/mime/Base64ReadStream.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "MailDll/mime/StreamType.h"

namespace mime {

namespace {

constexpr std::size_t kLineBytes = 57;       // bytes of the data on one line
constexpr std::size_t kLineCharacters = 78;  // 76 digits and CRLF
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lines of data read from a source at once (about 64 KiB).
constexpr std::size_t kPieceLines = 1150;

struct QuintaroBase64ReadStream {
    GMimeStream parent;
    const std::uint8_t* data;  // the bytes, when they are in memory
    std::size_t size;
    Base64Source* source;              // else where they are read from
    std::vector<std::uint8_t>* piece;  // the piece of them last read
    std::size_t pieceStart;            // its offset in the bytes
    char line[kLineCharacters];        // the line the position is in
    std::size_t lineNumber;            // which line `line` holds; SIZE_MAX for none
    std::size_t lineLength;
};

struct QuintaroBase64ReadStreamClass {
    GMimeStreamClass parentClass;
};

gpointer g_parentClass = nullptr;

QuintaroBase64ReadStream* Self(GMimeStream* stream) {
    return reinterpret_cast<QuintaroBase64ReadStream*>(stream);
}

// The characters of the whole text: full lines, then the last one's digits and CRLF.
gint64 EncodedLength(std::size_t size) {
    const std::size_t rest = size % kLineBytes;
    return static_cast<gint64>(size / kLineBytes * kLineCharacters +
                               (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2));
}

// The two digits of every 12 bits, so that three bytes take two look-ups.
constexpr std::array<std::array<char, 2>, 4096> kDigitPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kDigits[i >> 6], kDigits[i & 63]};
    return pairs;
}();

// Digits are put together in words and stored as bytes, the first digit in the lowest byte.
static_assert(std::endian::native == std::endian::little);

// The four digits of a group of three bytes (its 24 low bits), the first digit lowest.
std::uint32_t GroupDigits(std::uint32_t group) {
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    std::memcpy(&high, kDigitPairs[group >> 12].data(), 2);
    std::memcpy(&low, kDigitPairs[group & 0xFFF].data(), 2);
    return std::uint32_t{high} | std::uint32_t{low} << 16;
}

// Encodes one line of up to 57 bytes with its CRLF; its length.
std::size_t EncodeLine(const std::uint8_t* in, std::size_t count, char* out) {
    char* put = out;
    std::size_t i = 0;
    // Two groups at a time from one load of eight bytes (the last two are not used, and are
    // never past the line's bytes), their eight digits stored at once.
    for (; i + 8 <= count; i += 6) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, in + i, 8);
        bytes = __builtin_bswap64(bytes);  // the first byte highest
        const std::uint64_t digits =
            GroupDigits(static_cast<std::uint32_t>(bytes >> 40)) |
            std::uint64_t{GroupDigits(static_cast<std::uint32_t>(bytes >> 16) & 0xFFFFFF)} << 32;
        std::memcpy(put, &digits, 8);
        put += 8;
    }
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(put, kDigitPairs[group >> 12].data(), 2);
        std::memcpy(put + 2, kDigitPairs[group & 0xFFF].data(), 2);
        put += 4;
    }
    if (i < count) {
        const std::uint32_t group =
            std::uint32_t{in[i]} << 16 | (i + 1 < count ? std::uint32_t{in[i + 1]} << 8 : 0);
        put[0] = kDigits[group >> 18];
        put[1] = kDigits[(group >> 12) & 63];
        put[2] = i + 1 < count ? kDigits[(group >> 6) & 63] : '=';
        put[3] = '=';
        put += 4;
    }
    *put++ = '\r';
    *put++ = '\n';
    return static_cast<std::size_t>(put - out);
}

// The bytes of the line with this number (of `count` bytes), read from the source when they are
// not in memory; null when the source fails.
const std::uint8_t* LineBytes(QuintaroBase64ReadStream* self, std::size_t number, std::size_t count) {
    const std::size_t start = number * kLineBytes;
    if (self->data != nullptr) return self->data + start;
    std::vector<std::uint8_t>& piece = *self->piece;
    if (start < self->pieceStart || start + count > self->pieceStart + piece.size()) {
        const std::size_t rest = self->size - start;
        piece.resize(rest < kPieceLines * kLineBytes ? rest : kPieceLines * kLineBytes);
        self->pieceStart = start;
        if (!(*self->source)(start, piece)) {
            piece.clear();
            return nullptr;
        }
    }
    return piece.data() + (start - self->pieceStart);
}

// Makes `line` hold the line with this number; false when its bytes can't be had.
bool LoadLine(QuintaroBase64ReadStream* self, std::size_t number) {
    if (self->lineNumber == number) return true;
    const std::size_t start = number * kLineBytes;
    const std::size_t count = self->size - start < kLineBytes ? self->size - start : kLineBytes;
    const std::uint8_t* bytes = LineBytes(self, number, count);
    if (bytes == nullptr) return false;
    self->lineLength = EncodeLine(bytes, count, self->line);
    self->lineNumber = number;
    return true;
}

ssize_t StreamRead(GMimeStream* stream, char* buffer, std::size_t count) {
    QuintaroBase64ReadStream* self = Self(stream);
    const gint64 end = EncodedLength(self->size);
    if (stream->position >= end) return 0;
    std::size_t copied = 0;
    // Whole lines go straight into the buffer; a line cut by its end goes through `line`.
    while (copied < count && stream->position < end) {
        const auto position = static_cast<std::size_t>(stream->position);
        const std::size_t number = position / kLineCharacters;
        const std::size_t offset = position % kLineCharacters;
        const std::size_t start = number * kLineBytes;
        const std::size_t lineBytes = self->size - start < kLineBytes ? self->size - start : kLineBytes;
        std::size_t put = 0;
        if (offset == 0 && lineBytes == kLineBytes && count - copied >= kLineCharacters) {
            const std::uint8_t* bytes = LineBytes(self, number, lineBytes);
            if (bytes == nullptr) break;
            put = EncodeLine(bytes, lineBytes, buffer + copied);
        } else {
            if (!LoadLine(self, number)) break;
            put = self->lineLength - offset < count - copied ? self->lineLength - offset : count - copied;
            std::memcpy(buffer + copied, self->line + offset, put);
        }
        copied += put;
        stream->position += static_cast<gint64>(put);
    }
    if (copied == 0 && stream->position < end) {
        errno = EIO;  // the source failed
        return -1;
    }
    return static_cast<ssize_t>(copied);
}

ssize_t StreamWrite(GMimeStream*, const char*, std::size_t) {
    errno = EBADF;
    return -1;
}

int StreamFlush(GMimeStream*) { return 0; }

int StreamClose(GMimeStream*) { return 0; }

gboolean StreamEos(GMimeStream* stream) {
    return stream->position >= EncodedLength(Self(stream)->size) ? TRUE : FALSE;
}

int StreamReset(GMimeStream*) { return 0; }

gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    const gint64 end = EncodedLength(Self(stream)->size);
    gint64 target = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) target = stream->position + offset;
    if (whence == GMIME_STREAM_SEEK_END) target = end + offset;
    if (target < 0 || target > end) return -1;
    stream->position = target;
    return target;
}

gint64 StreamTell(GMimeStream* stream) { return stream->position; }

gint64 StreamLength(GMimeStream* stream) { return EncodedLength(Self(stream)->size); }

GMimeStream* StreamSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

void InitInstance(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<QuintaroBase64ReadStream*>(instance);
    self->data = nullptr;
    self->size = 0;
    self->lineNumber = SIZE_MAX;
    self->lineLength = 0;
    self->source = nullptr;
    self->piece = nullptr;
    self->pieceStart = 0;
}

void StreamFinalize(GObject* object) {
    QuintaroBase64ReadStream* self = reinterpret_cast<QuintaroBase64ReadStream*>(object);
    delete self->source;
    delete self->piece;
    G_OBJECT_CLASS(g_parentClass)->finalize(object);
}

void InitClass(gpointer typeClass, gpointer) {
    g_parentClass = g_type_class_peek_parent(typeClass);
    G_OBJECT_CLASS(typeClass)->finalize = StreamFinalize;
    GMimeStreamClass* stream = &static_cast<QuintaroBase64ReadStreamClass*>(typeClass)->parentClass;
    SetStreamFunctions(*stream, {StreamRead, StreamWrite, StreamFlush, StreamClose, StreamEos, StreamReset,
                                 StreamSeek, StreamTell, StreamLength, StreamSubstream});
}

GType Base64ReadStreamType() {
    static const GType type =
        RegisterStreamType("QuintaroBase64ReadStream", sizeof(QuintaroBase64ReadStreamClass), InitClass,
                           sizeof(QuintaroBase64ReadStream), InitInstance);
    return type;
}

}  // namespace

GMimeStream* NewBase64ReadStream(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t kNone = 0;
    auto* self = static_cast<QuintaroBase64ReadStream*>(g_object_new(Base64ReadStreamType(), nullptr));
    self->data = bytes.empty() ? &kNone : bytes.data();
    self->size = bytes.size();
    GMimeStream* stream = &self->parent;
    g_mime_stream_construct(stream, 0, -1);
    return stream;
}

GMimeStream* NewBase64ReadStream(std::uint64_t size, Base64Source source) {
    auto* self = static_cast<QuintaroBase64ReadStream*>(g_object_new(Base64ReadStreamType(), nullptr));
    self->size = static_cast<std::size_t>(size);
    self->source = new Base64Source(std::move(source));
    self->piece = new std::vector<std::uint8_t>();
    GMimeStream* stream = &self->parent;
    g_mime_stream_construct(stream, 0, -1);
    return stream;
}

}  // namespace mime
