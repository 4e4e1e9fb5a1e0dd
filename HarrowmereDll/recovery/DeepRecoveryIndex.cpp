/*
 * Buffers fixed-size records, writes them to count-prefixed files and answers lookups by block id
 * or parent folder from copies in memory. Added nodes and blocks pass through ToBytes into Append
 * and reach the disk in Flush, which Count, Read and ReadAll run before they look at the file.
 * Each successful flush or replacement raises the file's generation. The block lookup and the
 * grouping by folder remember the generation they were built from and rebuild when it differs, so
 * neither needs to be told of new records.
 */
#include "HarrowmereDll/recovery/DeepRecoveryIndex.h"

#include <algorithm>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "platform/OwnedFolder.h"
#include "platform/Paths.h"
#include "shared/FileHelpers.h"

namespace {

// Appended records are written in groups of this many bytes.
constexpr std::size_t kFlushBytes = 64 * 1024;

}  // namespace

// The ids sit at multiples of 8, so bytes 4 to 7 and 28 to 31 stay zero from the initialiser.
// FromBytes must read the same places, because this layout is also what lies in the files.
RecoveredRecordBytes ST_RECOVERED_NODE::ToBytes() const {
    RecoveredRecordBytes out{};
    ByteWriter::Store(out, 0, nid, 4);
    ByteWriter::Store(out, 8, bidData, 8);
    ByteWriter::Store(out, 16, bidSub, 8);
    ByteWriter::Store(out, 24, nidParent, 4);
    return out;
}

ST_RECOVERED_NODE ST_RECOVERED_NODE::FromBytes(const RecoveredRecordBytes& bytes) {
    const ByteReader r(bytes.data(), bytes.size());
    return {r.U32(0), r.U64(8), r.U64(16), r.U32(24)};
}

// The signed offset is stored as its unsigned 64-bit pattern and cast back in FromBytes; bytes 28
// to 31 stay zero.
RecoveredRecordBytes ST_RECOVERED_BLOCK::ToBytes() const {
    RecoveredRecordBytes out{};
    ByteWriter::Store(out, 0, firstBid, 8);
    ByteWriter::Store(out, 8, lastBid, 8);
    ByteWriter::Store(out, 16, static_cast<std::uint64_t>(offset), 8);
    ByteWriter::Store(out, 24, size, 4);
    return out;
}

ST_RECOVERED_BLOCK ST_RECOVERED_BLOCK::FromBytes(const RecoveredRecordBytes& bytes) {
    const ByteReader r(bytes.data(), bytes.size());
    return {r.U64(0), r.U64(8), static_cast<std::int64_t>(r.U64(16)), r.U32(24)};
}

// Writes a zero count at once, so a file without records already reads as an empty index. The path
// is kept even when opening fails, and Remove goes by it.
bool RecoveredIndexFile::Create(const std::wstring& path) {
    m_path = path;
    m_count = 0;
    m_pending.clear();
    if (!m_file.Open(path, platform::ReadWriteFile::Mode::CreateAlways)) return false;
    const std::uint8_t zero[4] = {};
    return m_file.WriteAt(0, zero, sizeof zero);
}

void RecoveredIndexFile::Remove() {
    m_file.Close();
    m_pending.clear();
    m_count = 0;
    if (!m_path.empty()) platform::DeleteFileAt(m_path);
}

void RecoveredIndexFile::Append(const RecoveredRecordBytes& record) {
    if (!m_file.IsOpen()) return;
    m_pending.insert(m_pending.end(), record.begin(), record.end());
    // At 32 bytes a record, the 2048th pending one triggers the write.
    if (m_pending.size() >= kFlushBytes) Flush();
}

// Records are written behind the last counted one, and only then is the count raised, so the count
// never runs ahead of the records. With 3 records on disk the next batch starts at 4 + 3 * 32 =
// 100. If that write fails, count and generation stay as they were and the batch is dropped.
void RecoveredIndexFile::Flush() {
    if (m_pending.empty() || !m_file.IsOpen()) return;
    const std::int64_t at = 4 + static_cast<std::int64_t>(m_count) * kRecoveredRecordSize;
    if (m_file.WriteAt(at, m_pending.data(), m_pending.size())) {
        m_count += static_cast<std::uint32_t>(m_pending.size() / kRecoveredRecordSize);
        std::uint8_t count[4];
        ByteWriter::Store(count, 0, m_count, sizeof count);
        m_file.WriteAt(0, count, sizeof count);
        ++m_generation;
    }
    m_pending.clear();
}

std::uint32_t RecoveredIndexFile::Count() {
    Flush();
    return m_count;
}

bool RecoveredIndexFile::Read(std::uint32_t index, RecoveredRecordBytes& record) {
    // Count flushes first, so a record appended just before can already be read by its index.
    if (index >= Count()) return false;
    const std::int64_t at = 4 + static_cast<std::int64_t>(index) * kRecoveredRecordSize;
    return m_file.ReadAt(at, record.data(), record.size()) == record.size();
}

bool RecoveredIndexFile::ReadAll(std::vector<std::uint8_t>& bytes) {
    Flush();
    bytes.clear();
    const std::int64_t size = m_file.Size();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return m_file.ReadAt(0, bytes.data(), bytes.size()) == bytes.size();
}

bool RecoveredIndexFile::ReplaceAll(const std::vector<std::uint8_t>& bytes) {
    // The new bytes stand for the whole file, so records still waiting must not be flushed behind
    // them.
    m_pending.clear();
    if (!m_file.IsOpen() || !m_file.Truncate(0)) return false;
    if (!bytes.empty() && !m_file.WriteAt(0, bytes.data(), bytes.size())) return false;
    const ByteReader reader(bytes.data(), bytes.size());
    const std::uint64_t records = bytes.size() >= 4 ? (bytes.size() - 4) / kRecoveredRecordSize : 0;
    // The stored count is capped by what the bytes can hold: 100 bytes have room for (100 - 4) /
    // 32 = 3 records, so a count of 5 becomes 3. Fewer than 4 bytes give 0.
    m_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(reader.U32(0), records));
    ++m_generation;
    return true;
}

CKRDeepPstParcer::CKRDeepPstParcer(const std::wstring& storeTempFolder) {
    std::wstring parent = platform::ParentFolder(storeTempFolder);
    m_dataFolder = parent.empty() ? std::wstring() : parent + L"/HarrowmereDataPath";
    const std::wstring folder = GetDataFolder();
    for (RecoveredIndexFile* file :
         {&m_folderIndex, &m_messageIndex, &m_blockIndex, &m_spareFirst, &m_spareSecond}) {
        file->Create(folder + L"/" + NewGuidString() + L".dat");
    }
    // The spare files stay empty.
    m_spareFirst.ReplaceAll({});
    m_spareSecond.ReplaceAll({});
}

CKRDeepPstParcer::~CKRDeepPstParcer() {
    // The files go first, since the data folder is removed below only when it is empty.
    for (int i = 0; i < kFileCount; ++i) File(i).Remove();
    // Another store of this process may still keep its files in a shared data folder: only an
    // empty one goes.
    platform::RemoveOwnedFolderIfEmpty(m_dataFolder);
    if (!m_privateRoot.empty()) platform::RemoveOwnedFolder(m_privateRoot);
}

// Claims the current folder again on each call. When that fails, a private root is made once and
// reused by later calls; an empty result means that neither place could be claimed.
std::wstring CKRDeepPstParcer::GetDataFolder() {
    if (!m_dataFolder.empty() && platform::ClaimOwnedFolder(m_dataFolder)) return m_dataFolder;
    if (m_privateRoot.empty()) m_privateRoot = platform::MakeOwnedFolder(GetTempFolder(), L"quintaro-work-");
    m_dataFolder = m_privateRoot.empty() ? std::wstring() : m_privateRoot + L"/HarrowmereDataPath";
    if (m_dataFolder.empty() || !platform::ClaimOwnedFolder(m_dataFolder)) m_dataFolder.clear();
    return m_dataFolder;
}

void CKRDeepPstParcer::AddRecoveredNode(const ST_RECOVERED_NODE& record) {
    // The low five bits hold the type: 0x8044 & 0x1F is 4, a message, and 0x8022 & 0x1F is 2, a
    // folder.
    switch (record.nid & 0x1F) {
        case 4:
            m_messageIndex.Append(record.ToBytes());
            break;
        case 2:
            m_folderIndex.Append(record.ToBytes());
            break;
        default:
            break;
    }
}

void CKRDeepPstParcer::AddRecoveredBlock(const ST_RECOVERED_BLOCK& record) {
    m_blockIndex.Append(record.ToBytes());
}

// The caller's record is written only on success, as in the two readers below.
bool CKRDeepPstParcer::ReadFolder(std::uint32_t index, ST_RECOVERED_NODE& record) {
    RecoveredRecordBytes bytes{};
    if (!m_folderIndex.Read(index, bytes)) return false;
    record = ST_RECOVERED_NODE::FromBytes(bytes);
    return true;
}

bool CKRDeepPstParcer::ReadMessage(std::uint32_t index, ST_RECOVERED_NODE& record) {
    RecoveredRecordBytes bytes{};
    if (!m_messageIndex.Read(index, bytes)) return false;
    record = ST_RECOVERED_NODE::FromBytes(bytes);
    return true;
}

bool CKRDeepPstParcer::ReadBlock(std::uint32_t index, ST_RECOVERED_BLOCK& record) {
    RecoveredRecordBytes bytes{};
    if (!m_blockIndex.Read(index, bytes)) return false;
    record = ST_RECOVERED_BLOCK::FromBytes(bytes);
    return true;
}

void CKRDeepPstParcer::RebuildBlockLookup() {
    // Count flushes pending records and may raise the generation, so it has to run before the
    // comparison; the other way round, fresh records would be missed. An index that never received
    // a record matches at generation 0 with an empty copy.
    const std::uint32_t count = m_blockIndex.Count();
    if (m_blockIndex.Generation() == m_sortedGeneration) return;
    m_sortedBlocks.clear();
    m_widestRange = 0;
    std::vector<std::uint8_t> bytes;
    m_blockIndex.ReadAll(bytes);
    const ByteReader reader(bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + static_cast<std::size_t>(i) * kRecoveredRecordSize;
        if (!reader.Has(at, kRecoveredRecordSize)) break;
        RecoveredRecordBytes record{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kRecoveredRecordSize, record.begin());
        const ST_RECOVERED_BLOCK block = ST_RECOVERED_BLOCK::FromBytes(record);
        // A reversed range would wrap to a huge unsigned width and make each lookup walk back much
        // too far. Such a record is kept in the list but can't match an id, as none is both at or
        // above its first and at or below its last.
        if (block.lastBid >= block.firstBid)
            m_widestRange = std::max(m_widestRange, block.lastBid - block.firstBid);
        m_sortedBlocks.push_back({block, i});
    }
    std::stable_sort(
        m_sortedBlocks.begin(), m_sortedBlocks.end(),
        [](const SortedBlock& a, const SortedBlock& b) { return a.record.firstBid < b.record.firstBid; });
    m_sortedGeneration = m_blockIndex.Generation();
}

// Walks back from the last record that begins at or below the id. With ranges 100 to 180 and 150
// to 150 the widest is 80, so for 160 the walk may go down to 80: 150 ends too early, 100 to 180
// is a hit.
std::vector<ST_RECOVERED_BLOCK> CKRDeepPstParcer::FindBlockCandidates(std::uint64_t bid) {
    RebuildBlockLookup();
    std::vector<SortedBlock> hits;
    auto it =
        std::upper_bound(m_sortedBlocks.begin(), m_sortedBlocks.end(), bid,
                         [](std::uint64_t value, const SortedBlock& b) { return value < b.record.firstBid; });
    // Records that begin at or below the BID; none that begins more than the widest range below
    // it can reach it.
    const std::uint64_t lowest = bid > m_widestRange ? bid - m_widestRange : 0;
    while (it != m_sortedBlocks.begin()) {
        --it;
        if (it->record.firstBid < lowest) break;
        if (it->record.lastBid >= bid) hits.push_back(*it);
    }
    // The walk collects hits by descending first id. Sorting by file position restores the append
    // order, which matters because LookupRecoveredBlock settles on the first candidate that yields
    // a location.
    std::sort(hits.begin(), hits.end(),
              [](const SortedBlock& a, const SortedBlock& b) { return a.order < b.order; });
    std::vector<ST_RECOVERED_BLOCK> out;
    out.reserve(hits.size());
    for (const auto& h : hits) out.push_back(h.record);
    return out;
}

std::vector<ST_RECOVERED_NODE> CKRDeepPstParcer::MessagesOfFolder(std::uint32_t parentNid) {
    // As in RebuildBlockLookup, the flush inside Count must come before the generations are
    // compared.
    const std::uint32_t count = m_messageIndex.Count();
    if (m_messageIndex.Generation() != m_messagesGeneration) {
        m_messagesByFolder.clear();
        std::vector<std::uint8_t> bytes;
        m_messageIndex.ReadAll(bytes);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 4 + static_cast<std::size_t>(i) * kRecoveredRecordSize;
            if (at + kRecoveredRecordSize > bytes.size()) break;
            RecoveredRecordBytes record{};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kRecoveredRecordSize,
                        record.begin());
            const ST_RECOVERED_NODE node = ST_RECOVERED_NODE::FromBytes(record);
            // AddRecoveredNode lets only type 4 into this index, but ReplaceAll takes bytes
            // unchecked, so the type is tested again here.
            if ((node.nid & 0x1F) == 4) m_messagesByFolder[node.nidParent].push_back(node);
        }
        m_messagesGeneration = m_messageIndex.Generation();
    }
    // Using find rather than the index operator keeps folders without messages from leaving empty
    // groups in the map. The caller gets a copy, which a later rebuild doesn't touch.
    const auto it = m_messagesByFolder.find(parentNid);
    return it == m_messagesByFolder.end() ? std::vector<ST_RECOVERED_NODE>() : it->second;
}

// Numbers outside 0 to 3 all give the block index. The destructor removes the files through this
// numbering, so a further file needs both its own case here and a higher kFileCount.
RecoveredIndexFile& CKRDeepPstParcer::File(int which) {
    switch (which) {
        case 0:
            return m_folderIndex;
        case 1:
            return m_spareFirst;
        case 2:
            return m_spareSecond;
        case 3:
            return m_messageIndex;
        default:
            return m_blockIndex;
    }
}
