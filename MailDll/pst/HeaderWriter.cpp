// Header layouts. Both start with "!BDN", the partial CRC (over the 471 bytes from the client
// magic), the client magic "SM", wVer, wVerClient 19 and the platform bytes 1 and 1. The 64-bit
// layout then has bidUnused, bidNextP, dwUnique, rgnid, the 72-byte root at 180, the free-map
// bytes, the sentinel 0x80 at 512, bCryptMethod at 513, bidNextB at 516 and the full CRC (over
// the 516 bytes from the client magic) at 524. The 32-bit layout has bidNextB, bidNextP, dwUnique,
// rgnid, the 40-byte root at 164, the free-map bytes, the sentinel at 460 and bCryptMethod at 461.
// The deprecated free-map bytes are written 0xFF in new stores, as the usual client writes them,
// and left as they are when an existing header is patched.
#include "MailDll/pst/HeaderWriter.h"

#include <algorithm>

#include "MailDll/pst/StoreChecksums.h"

namespace pst {
namespace {

constexpr std::size_t kPartialCrcBytes = 471;
constexpr std::size_t kFullCrcBytes = 516;
constexpr std::uint16_t kClientVersion = 19;

struct HeaderPlaces {
    std::size_t nextBid, nextPageId, unique, nids, root, freeMaps, sentinel;
};
constexpr HeaderPlaces kUnicodePlaces{516, 32, 40, 44, 180, 256, 512};
constexpr HeaderPlaces kAnsiPlaces{24, 28, 32, 36, 164, 204, 460};

const HeaderPlaces& PlacesOf(const StoreForm& form) { return form.ansi ? kAnsiPlaces : kUnicodePlaces; }

std::uint32_t PartialCrc(std::span<const std::uint8_t> header) {
    return StoreCrc(header.subspan(8, kPartialCrcBytes));
}
std::uint32_t FullCrc(std::span<const std::uint8_t> header) {
    return StoreCrc(header.subspan(8, kFullCrcBytes));
}

// The root structure: dwReserved, ibFileEof, ibAMapLast, cbAMapFree, cbPMapFree, the node and
// block B-tree roots (id, offset), fAMapValid.
void PutRoot(std::span<std::uint8_t> header, std::size_t at, std::size_t w, const HeaderFields& fields,
             std::uint8_t amapValid) {
    std::size_t place = at + 4;
    for (const std::uint64_t value :
         {fields.fileEnd, fields.lastAMap, fields.amapFree, fields.pmapFree, fields.nbtRoot.id,
          fields.nbtRoot.offset, fields.bbtRoot.id, fields.bbtRoot.offset}) {
        StoreLe(header, place, value, w);
        place += w;
    }
    header[place] = amapValid;
}

}  // namespace

void PatchHeader(const StoreForm& form, std::span<std::uint8_t> header, const HeaderFields& fields,
                 std::uint8_t amapValid) {
    const HeaderPlaces& at = PlacesOf(form);
    const std::size_t w = form.idSize;
    StoreLe(header, at.nextBid, fields.nextBid, w);
    StoreLe(header, at.nextPageId, fields.nextPageId, w);
    StoreLe(header, at.unique, fields.unique, 4);
    for (std::size_t i = 0; i < fields.nextNids.size(); ++i)
        StoreLe(header, at.nids + 4 * i, fields.nextNids[i], 4);
    PutRoot(header, at.root, w, fields, amapValid);
    StoreLe(header, 4, PartialCrc(header), 4);
    if (!form.ansi) StoreLe(header, 524, FullCrc(header), 4);
}

HeaderFields ReadHeaderFields(const StoreForm& form, std::span<const std::uint8_t> header,
                              std::uint8_t& amapValid) {
    const HeaderPlaces& at = PlacesOf(form);
    const std::size_t w = form.idSize;
    HeaderFields fields;
    fields.nextBid = LoadLe(header, at.nextBid, w);
    fields.nextPageId = LoadLe(header, at.nextPageId, w);
    fields.unique = static_cast<std::uint32_t>(LoadLe(header, at.unique, 4));
    for (std::size_t i = 0; i < fields.nextNids.size(); ++i)
        fields.nextNids[i] = static_cast<std::uint32_t>(LoadLe(header, at.nids + 4 * i, 4));
    std::size_t place = at.root + 4;
    for (std::uint64_t* value :
         {&fields.fileEnd, &fields.lastAMap, &fields.amapFree, &fields.pmapFree, &fields.nbtRoot.id,
          &fields.nbtRoot.offset, &fields.bbtRoot.id, &fields.bbtRoot.offset}) {
        *value = LoadLe(header, place, w);
        place += w;
    }
    amapValid = header[place];
    fields.cryptMethod = header[at.sentinel + 1];
    return fields;
}

bool HeaderCrcsMatch(const StoreForm& form, std::span<const std::uint8_t> header) {
    if (LoadLe(header, 4, 4) != PartialCrc(header)) return false;
    return form.ansi || LoadLe(header, 524, 4) == FullCrc(header);
}

Bytes BuildHeader(const StoreForm& form, const HeaderFields& fields) {
    const HeaderPlaces& at = PlacesOf(form);
    Bytes header(form.headerSize, 0);
    std::copy_n("!BDN", 4, header.begin());
    header[8] = 'S';
    header[9] = 'M';
    StoreLe(header, 10, form.version, 2);
    StoreLe(header, 12, kClientVersion, 2);
    header[14] = 1;
    header[15] = 1;
    std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(at.freeMaps), 256, 0xFF);
    header[at.sentinel] = 0x80;
    header[at.sentinel + 1] = fields.cryptMethod;
    PatchHeader(form, header, fields, kAMapValid);
    return header;
}

}  // namespace pst
