// Header layouts. Both start with "!BDN", the partial CRC (over the 471 bytes from the client
// magic), the client magic "SM", wVer, wVerClient 19 and the platform bytes 1 and 1. The 64-bit
// layout then has bidUnused, bidNextP, dwUnique, rgnid, the 72-byte root at 180, the free-map
// bytes, the sentinel 0x80 at 512, bCryptMethod at 513, bidNextB at 516 and the full CRC (over
// the 516 bytes from the client magic) at 524. The 32-bit layout has bidNextB, bidNextP, dwUnique,
// rgnid, the 40-byte root at 164, the free-map bytes, the sentinel at 460 and bCryptMethod at 461.
// The deprecated free-map bytes are written 0xFF, as the usual client writes them.
#include "MailDll/pst/HeaderWriter.h"

#include <algorithm>

#include "MailDll/pst/StoreChecksums.h"

namespace pst {
namespace {

constexpr std::size_t kPartialCrcBytes = 471;
constexpr std::size_t kFullCrcBytes = 516;
constexpr std::uint8_t kAMapValid = 2;
constexpr std::uint16_t kClientVersion = 19;

struct HeaderPlaces {
    std::size_t nextBid, nextPageId, unique, nids, root, freeMaps, sentinel;
};
constexpr HeaderPlaces kUnicodePlaces{516, 32, 40, 44, 180, 256, 512};
constexpr HeaderPlaces kAnsiPlaces{24, 28, 32, 36, 164, 204, 460};

// The root structure: dwReserved, ibFileEof, ibAMapLast, cbAMapFree, cbPMapFree, the node and
// block B-tree roots (id, offset), fAMapValid.
void PutRoot(Bytes& header, std::size_t at, std::size_t w, const HeaderFields& fields) {
    std::size_t place = at + 4;
    for (const std::uint64_t value :
         {fields.fileEnd, fields.lastAMap, fields.amapFree, fields.pmapFree, fields.nbtRoot.id,
          fields.nbtRoot.offset, fields.bbtRoot.id, fields.bbtRoot.offset}) {
        StoreLe(header, place, value, w);
        place += w;
    }
    header[place] = kAMapValid;
}

}  // namespace

Bytes BuildHeader(const StoreForm& form, const HeaderFields& fields) {
    const HeaderPlaces& at = form.ansi ? kAnsiPlaces : kUnicodePlaces;
    const std::size_t w = form.idSize;
    Bytes header(form.headerSize, 0);
    std::copy_n("!BDN", 4, header.begin());
    header[8] = 'S';
    header[9] = 'M';
    StoreLe(header, 10, form.version, 2);
    StoreLe(header, 12, kClientVersion, 2);
    header[14] = 1;
    header[15] = 1;
    StoreLe(header, at.nextBid, fields.nextBid, w);
    StoreLe(header, at.nextPageId, fields.nextPageId, w);
    StoreLe(header, at.unique, fields.unique, 4);
    for (std::size_t i = 0; i < fields.nextNids.size(); ++i)
        StoreLe(header, at.nids + 4 * i, fields.nextNids[i], 4);
    PutRoot(header, at.root, w, fields);
    std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(at.freeMaps), 256, 0xFF);
    header[at.sentinel] = 0x80;
    header[at.sentinel + 1] = fields.cryptMethod;
    StoreLe(header, 4, StoreCrc(std::span(header).subspan(8, kPartialCrcBytes)), 4);
    if (!form.ansi) StoreLe(header, 524, StoreCrc(std::span(header).subspan(8, kFullCrcBytes)), 4);
    return header;
}

}  // namespace pst
