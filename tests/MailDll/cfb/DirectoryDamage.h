// Damage to the directory of a compound file our writer built (512-byte sectors, its sector
// table in one sector): an entry's child pointer set to name another entry, as a damaged or
// hostile file may have it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MailDll/cfb/CompoundFileFormat.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace cfbtest {

// Where the directory entry lies in the file, its sectors followed through the sector table.
inline std::size_t EntryOffset(const std::vector<std::uint8_t>& file, std::uint32_t id) {
    constexpr std::size_t kSector = 512;
    constexpr std::size_t kPerSector = kSector / cfb::kDirectoryEntrySize;
    const ByteReader header(file);
    const std::size_t table = kSector * (header.U32(cfb::kOffHeaderDifat) + std::size_t{1});
    std::uint32_t sector = header.U32(cfb::kOffFirstDirectorySector);
    for (std::size_t k = id / kPerSector; k > 0; --k) sector = header.U32(table + 4 * std::size_t{sector});
    return kSector * (sector + std::size_t{1}) + cfb::kDirectoryEntrySize * (id % kPerSector);
}

inline void SetChild(std::vector<std::uint8_t>& file, std::uint32_t id, std::uint32_t child) {
    ByteWriter::Store(file, EntryOffset(file, id) + cfb::kOffEntryChild, child, 4);
}

}  // namespace cfbtest
