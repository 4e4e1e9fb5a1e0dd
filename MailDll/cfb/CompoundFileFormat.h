// The compound file layout that message files are stored in: a 512-byte header, sectors chained
// through the sector allocation table (FAT, its own sectors listed by the DIFAT), small streams
// kept in 64-byte mini sectors inside the mini stream, and a directory of 128-byte entries whose
// siblings form a red-black tree. Shared by the writer and the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cfb {

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::uint16_t kMinorVersion = 0x003E;
inline constexpr std::uint16_t kByteOrderMark = 0xFFFE;
inline constexpr std::uint16_t kMiniSectorShift = 6;
inline constexpr std::size_t kMiniSectorSize = 64;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;  // smaller streams live in the mini stream
inline constexpr std::size_t kHeaderDifatEntries = 109;
inline constexpr std::size_t kDirectoryEntrySize = 128;
inline constexpr std::size_t kMaxNameUnits = 31;  // UTF-16 code units, without the terminator

// Header field offsets.
inline constexpr std::size_t kOffMinorVersion = 24;
inline constexpr std::size_t kOffMajorVersion = 26;
inline constexpr std::size_t kOffByteOrder = 28;
inline constexpr std::size_t kOffSectorShift = 30;
inline constexpr std::size_t kOffMiniSectorShift = 32;
inline constexpr std::size_t kOffDirectorySectors = 40;
inline constexpr std::size_t kOffFatSectors = 44;
inline constexpr std::size_t kOffFirstDirectorySector = 48;
inline constexpr std::size_t kOffMiniStreamCutoff = 56;
inline constexpr std::size_t kOffFirstMiniFatSector = 60;
inline constexpr std::size_t kOffMiniFatSectors = 64;
inline constexpr std::size_t kOffFirstDifatSector = 68;
inline constexpr std::size_t kOffDifatSectors = 72;
inline constexpr std::size_t kOffHeaderDifat = 76;

// Directory entry field offsets.
inline constexpr std::size_t kOffEntryNameLength = 64;
inline constexpr std::size_t kOffEntryType = 66;
inline constexpr std::size_t kOffEntryColor = 67;
inline constexpr std::size_t kOffEntryLeft = 68;
inline constexpr std::size_t kOffEntryRight = 72;
inline constexpr std::size_t kOffEntryChild = 76;
inline constexpr std::size_t kOffEntryClsid = 80;
inline constexpr std::size_t kOffEntryStart = 116;
inline constexpr std::size_t kOffEntrySize = 120;

// Sector numbers with a meaning of their own.
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };
enum class EntryColor : std::uint8_t { Red = 0, Black = 1 };

// A name as the directory stores it (UTF-16 code units).
std::u16string Utf16Name(const std::wstring& name);

// The order of siblings in the directory tree: shorter names first, then by the upper case of
// each UTF-16 code unit.
int CompareNames(const std::u16string& a, const std::u16string& b);
// The upper case of each code unit, so that names compare by their bytes in that order.
std::u16string UpperName(const std::u16string& name);

}  // namespace cfb
