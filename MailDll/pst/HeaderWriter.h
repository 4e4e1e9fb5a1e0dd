// The header of a new store, the last thing written: magic, client magic, versions, the next
// block and page ids, the change counter, the next node index of each node type, the root
// structure (file end, last AMap, free space, the two B-tree roots, the AMap-valid flag), the
// sentinel, the encoding byte and the CRCs over it.
#pragma once

#include <array>
#include <cstdint>

#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

struct HeaderFields {
    std::uint64_t nextBid = 0;                 // bidNextB
    std::uint64_t nextPageId = 0;              // bidNextP
    std::uint32_t unique = 0;                  // dwUnique
    std::array<std::uint32_t, 32> nextNids{};  // rgnid: next node index for each node type
    std::uint64_t fileEnd = 0;                 // ibFileEof
    std::uint64_t lastAMap = 0;                // ibAMapLast
    std::uint64_t amapFree = 0;                // cbAMapFree
    std::uint64_t pmapFree = 0;                // cbPMapFree
    PageRef nbtRoot;
    PageRef bbtRoot;
    std::uint8_t cryptMethod = 0;  // bCryptMethod: 0 none, 1 permute
};

// fAMapValid: the maps are stale (a reader rebuilds them from the B-trees) or they hold.
inline constexpr std::uint8_t kAMapInvalid = 0;
inline constexpr std::uint8_t kAMapValid = 2;

// The header's bytes (564 in the 64-bit layout, 512 in the 32-bit one).
Bytes BuildHeader(const StoreForm& form, const HeaderFields& fields);

// Writes the fields (ids, change counter, rgnid, the root with the flag) into an existing
// header of the layout and recomputes its CRCs; every other byte stays as it was.
void PatchHeader(const StoreForm& form, std::span<std::uint8_t> header, const HeaderFields& fields,
                 std::uint8_t amapValid);
// The same fields read from a header of the layout (which must hold form.headerSize bytes), and
// the AMap-valid flag.
HeaderFields ReadHeaderFields(const StoreForm& form, std::span<const std::uint8_t> header,
                              std::uint8_t& amapValid);
// The partial and (64-bit layout) full CRCs as stored and as computed agree.
bool HeaderCrcsMatch(const StoreForm& form, std::span<const std::uint8_t> header);

}  // namespace pst
