// The deep recovery index of one store: record files that the page-by-page scan fills with the
// folder and message nodes and the block positions it found, read by the deep-mode readers and
// carried by recovery snapshots. The findings stay on disk, not in memory; only the block
// lookup keeps a sorted copy of the block records so that each lookup is fast.
//
// Index file format (little-endian): a 4-byte record count, then 32-byte records in the order
// they were appended.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"

inline constexpr std::size_t kRecoveredRecordSize = 32;
using RecoveredRecordBytes = std::array<std::uint8_t, kRecoveredRecordSize>;

// A node entry found by the scan (folder and message index).
struct ST_RECOVERED_NODE {
    std::uint32_t nid = 0;        // low 5 bits: NID type (2 folder, 4 message)
    std::uint64_t bidData = 0;    // data block id of the node
    std::uint64_t bidSub = 0;     // subnode block id, 0 when none
    std::uint32_t nidParent = 0;  // NID of the parent folder

    RecoveredRecordBytes ToBytes() const;
    static ST_RECOVERED_NODE FromBytes(const RecoveredRecordBytes& bytes);
};

// A block position found by the scan (block index).
struct ST_RECOVERED_BLOCK {
    std::uint64_t firstBid = 0;  // first BID covered
    std::uint64_t lastBid = 0;   // last BID covered
    std::int64_t offset = 0;     // file offset
    std::uint32_t size = 0;      // 0: a block B-tree leaf page at the offset holds first..last;
                                 // above 0: one block (first = last) of that size at the offset

    RecoveredRecordBytes ToBytes() const;
    static ST_RECOVERED_BLOCK FromBytes(const RecoveredRecordBytes& bytes);
};

// One index file: a count and records. Appends are buffered and flushed before any read, so
// the file always shows a consistent count to its readers.
class RecoveredIndexFile {
public:
    bool Create(const std::wstring& path);
    // Closes and deletes the file.
    void Remove();
    const std::wstring& Path() const { return m_path; }

    void Append(const RecoveredRecordBytes& record);
    std::uint32_t Count();
    // Record i (0-based); false when it can't be read.
    bool Read(std::uint32_t index, RecoveredRecordBytes& record);
    // The whole file as it stands on disk, and replacing it whole (snapshots).
    bool ReadAll(std::vector<std::uint8_t>& bytes);
    bool ReplaceAll(const std::vector<std::uint8_t>& bytes);
    // Changes whenever records reach the file or the file is replaced.
    std::uint64_t Generation() const { return m_generation; }

private:
    void Flush();
    platform::ReadWriteFile m_file;
    std::wstring m_path;
    std::uint32_t m_count = 0;            // records on disk
    std::vector<std::uint8_t> m_pending;  // appended records not yet written
    std::uint64_t m_generation = 0;
};

class CKRDeepPstParcer {
public:
    // The files live in the data folder beside the store's temporary folder.
    explicit CKRDeepPstParcer(const std::wstring& storeTempFolder);
    virtual ~CKRDeepPstParcer();
    CKRDeepPstParcer(const CKRDeepPstParcer&) = delete;
    CKRDeepPstParcer& operator=(const CKRDeepPstParcer&) = delete;

    // The data folder, created when missing and private to this process (a new private folder
    // holds it when the one beside the store's temporary folder can't be claimed).
    std::wstring GetDataFolder();

    // Type 4 goes to the message index, type 2 to the folder index; others are ignored.
    void AddRecoveredNode(const ST_RECOVERED_NODE& record);
    void AddRecoveredBlock(const ST_RECOVERED_BLOCK& record);

    std::uint32_t FolderCount() { return m_folderIndex.Count(); }
    std::uint32_t MessageCount() { return m_messageIndex.Count(); }
    std::uint32_t BlockCount() { return m_blockIndex.Count(); }
    bool ReadFolder(std::uint32_t index, ST_RECOVERED_NODE& record);
    bool ReadMessage(std::uint32_t index, ST_RECOVERED_NODE& record);
    bool ReadBlock(std::uint32_t index, ST_RECOVERED_BLOCK& record);

    // The recovered message records of a folder, in the order they were appended.
    std::vector<ST_RECOVERED_NODE> MessagesOfFolder(std::uint32_t parentNid);

    // The block records whose range first..last holds the BID, in the order they were appended.
    std::vector<ST_RECOVERED_BLOCK> FindBlockCandidates(std::uint64_t bid);

    // The five files in the order snapshots carry them: folder index, two spare files, message
    // index, block index.
    static constexpr int kFileCount = 5;
    RecoveredIndexFile& File(int which);

private:
    struct SortedBlock {
        ST_RECOVERED_BLOCK record;
        std::uint32_t order;  // position in the index file
    };
    void RebuildBlockLookup();

    std::wstring m_dataFolder;
    std::wstring m_privateRoot;  // a private folder made for the data folder, if any
    RecoveredIndexFile m_folderIndex;
    RecoveredIndexFile m_spareFirst;
    RecoveredIndexFile m_spareSecond;
    RecoveredIndexFile m_messageIndex;
    RecoveredIndexFile m_blockIndex;
    std::vector<SortedBlock> m_sortedBlocks;  // sorted by first BID; rebuilt when the index grew
    std::uint64_t m_sortedGeneration = 0;     // block index generation of m_sortedBlocks
    std::uint64_t m_widestRange = 0;          // largest last - first among the sorted records
    // The message records grouped by parent folder; rebuilt when the message index changed.
    std::unordered_map<std::uint32_t, std::vector<ST_RECOVERED_NODE>> m_messagesByFolder;
    std::uint64_t m_messagesGeneration = 0;
};
