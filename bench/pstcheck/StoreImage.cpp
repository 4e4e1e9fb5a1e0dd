// Layout figures for both widths, bounded little-endian reads, the format's CRC-32 (reflected
// polynomial 0xEDB88320, initial value 0, no final inversion) and the page/block signature.
#include "bench/pstcheck/StoreImage.h"

#include <array>
#include <cstdio>

namespace pstcheck {

// Layout's member defaults are the Unicode figures, so only ANSI needs overrides. A new
// width-dependent field must get its ANSI value here, or ANSI stores are read with the Unicode
// one.
Layout Layout::For(bool unicode) {
    if (unicode) return Layout{};
    Layout ansi;
    ansi.unicode = false;
    ansi.idSize = 4;
    ansi.pageCrcBytes = 500;
    ansi.pageTrailer = 500;
    ansi.entriesBytes = 496;
    ansi.blockTrailerSize = 12;
    ansi.intermediateEntry = 12;
    ansi.nbtLeafEntry = 16;
    ansi.bbtLeafEntry = 12;
    return ansi;
}

namespace {
std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight shifts reduce one byte value, so Crc32 can take a whole byte per lookup.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
}  // namespace

// Starting from 0 with table[0] also 0, leading zero bytes leave the sum unchanged; empty or
// all-zero input gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    static const auto table = MakeCrcTable();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// For offset 0x12400 and id 0x24, mixed is 0x12424 and the result 0x0001 ^ 0x2424 = 0x2425. Equal
// offset and id give 0.
std::uint16_t Signature(std::uint64_t offset, std::uint64_t id) {
    const std::uint64_t mixed = offset ^ id;
    return static_cast<std::uint16_t>((mixed >> 16) ^ mixed);
}

std::string Hex(std::uint64_t value) {
    // The longest text is "0x", 16 digits and the terminator: 19 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A read past the end gives 0, the same as a stored zero; callers that must tell them apart ask
// Has first.
std::uint64_t StoreImage::U16(std::uint64_t at) const {
    return Has(at, 2) ? bytes[at] | std::uint64_t{bytes[at + 1]} << 8 : 0;
}
std::uint64_t StoreImage::U32(std::uint64_t at) const { return Has(at, 4) ? U16(at) | U16(at + 2) << 16 : 0; }
// The halves come back as 64-bit values, so the shift by 32 keeps its bits.
std::uint64_t StoreImage::U64(std::uint64_t at) const { return Has(at, 8) ? U32(at) | U32(at + 4) << 32 : 0; }

// Findings past kMaxFindings are dropped, which cannot turn a faulty report ok. The report pointer
// must be set before any check runs.
void StoreImage::Find(std::string where, std::string what) {
    if (report->findings.size() < kMaxFindings)
        report->findings.push_back({std::move(where), std::move(what)});
}

bool CheckPageTrailer(StoreImage& store, std::uint64_t offset, std::uint8_t type, bool signedPage,
                      std::uint64_t expectedId, const std::string& where) {
    const Layout& l = store.layout;
    if (!store.Has(offset, kPageSize)) {
        store.Find(where, "page lies outside the file");
        return false;
    }
    // Checks run on after a mismatch, so one page can yield several findings.
    const std::uint64_t t = offset + l.pageTrailer;
    const auto ptype = store.U8(t), repeat = store.U8(t + 1), sig = store.U16(t + 2);
    // The two widths store CRC and id in opposite order: Unicode has the CRC at +4 and an 8-byte
    // id at +8, ANSI a 4-byte id at +4 and the CRC at +8.
    const std::uint64_t crc = l.unicode ? store.U32(t + 4) : store.U32(t + 8);
    const std::uint64_t id = l.unicode ? store.U64(t + 8) : store.U32(t + 4);
    bool ok = true;
    auto fail = [&](std::string what) { store.Find(where, std::move(what)), ok = false; };
    if (ptype != type) fail("page type " + Hex(ptype) + ", expected " + Hex(type));
    if (repeat != ptype) fail("repeated page type " + Hex(repeat) + " differs from " + Hex(ptype));
    // Uses the id stored in the page, not expectedId, so a wrong id alone is not reported as a bad
    // signature too.
    const std::uint16_t wantSig = signedPage ? Signature(offset, id) : 0;
    if (sig != wantSig) fail("page signature " + Hex(sig) + ", expected " + Hex(wantSig));
    // Reads the bytes directly, relying on the Has check above.
    const std::uint32_t wantCrc = Crc32(store.bytes.data() + offset, l.pageCrcBytes);
    if (crc != wantCrc) fail("page CRC " + Hex(crc) + ", computed " + Hex(wantCrc));
    if (id != expectedId) fail("page id " + Hex(id) + ", expected " + Hex(expectedId));
    return ok;
}

}  // namespace pstcheck
