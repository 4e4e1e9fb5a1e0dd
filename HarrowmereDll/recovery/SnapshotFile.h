// The recovery snapshot file (".qrsnp"): what reading a store's folder hierarchy produced — the
// store path, its temporary folder, the deep flag, the folder hierarchy and, in deep mode,
// copies of the five recovery index files — so that a long reading need not be repeated.
//
// Layout (little-endian; strings UTF-16LE with their 2-byte terminator, lengths in bytes):
//   header: L1, L2, deep flag, header size (60 + L1 + L2), folder section size, and offset and
//           length of the five index copies (twelve 32-bit words in all), then the two strings;
//   folder section: top-level count, orphan count, then each record depth first:
//           three string lengths, content count, node id (8 bytes), parent node id, child count,
//           the three strings, then its children;
//   index copies: the five files as they stand on disk, without gaps.
// Every length and count read is checked against the bytes the file holds before anything is
// allocated; a snapshot that is cut short or inconsistent is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HarrowmereDll/messaging/FolderContainer.h"
#include "HarrowmereDll/recovery/DeepRecoveryIndex.h"
#include "platform/Files.h"

inline constexpr std::int64_t kSnapshotFixedHeaderSize = 60;

struct ST_SNAPSHOT_HEADER {
    std::wstring storePath;
    std::wstring tempFolder;  // the store's temporary folder (ending in "/PSTTempPath")
    std::uint8_t deep = 0;
    std::int32_t headerSize = 0;
    std::int32_t folderSectionSize = 0;
    std::int32_t indexOffset[CKRDeepPstParcer::kFileCount] = {};
    std::int32_t indexLength[CKRDeepPstParcer::kFileCount] = {};
};

class CSnapshotFile {
public:
    // Creates (or empties) a snapshot for writing.
    bool Create(const std::wstring& path);
    // Opens an existing snapshot read-only.
    bool OpenForReading(const std::wstring& path);
    bool IsOpen() const { return m_file.IsOpen(); }
    void Close() { m_file.Close(); }

    // Writing. Each returns the bytes written, or -1 on a write failure.
    std::int64_t WriteHeader(const ST_SNAPSHOT_HEADER& header);
    std::int64_t WriteFolders(const CFolderContainer& folders);
    std::int64_t AppendIndexFile(RecoveredIndexFile& index);

    // Reading. False, with a reason, when the file is cut short or inconsistent.
    bool ReadHeader(ST_SNAPSHOT_HEADER& header, std::wstring& reason);
    bool ReadFolders(const ST_SNAPSHOT_HEADER& header, CFolderContainer& folders, std::wstring& reason);
    bool ExtractIndexFile(const ST_SNAPSHOT_HEADER& header, int which, RecoveredIndexFile& index,
                          std::wstring& reason);
    // Reads and checks one index copy (empty when the snapshot holds none).
    bool ReadIndexCopy(const ST_SNAPSHOT_HEADER& header, int which, std::vector<std::uint8_t>& bytes,
                       std::wstring& reason);

private:
    bool Write(const std::vector<std::uint8_t>& bytes);
    bool ReadBytes(std::int64_t count, std::vector<std::uint8_t>& out);
    bool ReadU32(std::uint32_t& value);
    bool ReadString(std::uint32_t byteLength, std::wstring& text);
    bool ReadFolderList(FolderList& list, std::uint32_t count, std::wstring& reason);

    platform::ReadWriteFile m_file;
    std::int64_t m_position = 0;
    std::int64_t m_size = 0;
};
