/*
 * Turns the header, the folder tree and the index copies into bytes and back, moving through the
 * file by one shared position. Writing must go header, folders, index copies, because each write
 * lands where the last one ended, and WriteHeader alone goes back to the start. Reading begins
 * with ReadHeader, whose checked sizes and offsets tell ReadFolders and ReadIndexCopy where to go.
 * ReadBytes holds every read against the file size taken at opening, and a failed check ends in
 * Fail, which words the reason.
 */
#include "HarrowmereDll/recovery/SnapshotFile.h"

#include <limits>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

namespace {

// Three string lengths (12), content count (4), node id (8), parent node id (4) and child count
// (4) make 32 bytes; the strings come on top.
constexpr std::uint32_t kFolderRecordFixedSize = 32;
// A path or folder name longer than this (in bytes, terminator included) is not a real one.
constexpr std::uint32_t kMaxStringBytes = 2 * 32768 + 2;
const wchar_t kDamaged[] = L"The recovery snapshot is damaged: ";

// A string as stored: UTF-16LE followed by its terminator.
std::string Stored(const std::wstring& text) {
    // The terminator counts towards the stored length: "Inbox" takes 5 * 2 + 2 = 12 bytes and an
    // empty text 2, so no stored string is shorter than 2 bytes.
    return platform::Utf16LeFromWide(text) + std::string(2, '\0');
}

// The span only points into the string, which must outlive it.
std::span<const std::uint8_t> BytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool Fail(std::wstring& reason, const std::wstring& what) {
    reason = kDamaged + what;
    return false;
}

}  // namespace

// The size stays 0 while writing, so ReadBytes gets no data from a snapshot opened this way.
bool CSnapshotFile::Create(const std::wstring& path) {
    m_position = 0;
    m_size = 0;
    return m_file.Open(path, platform::ReadWriteFile::Mode::CreateAlways, 0644);
}

bool CSnapshotFile::OpenForReading(const std::wstring& path) {
    m_position = 0;
    if (!m_file.Open(path, platform::ReadWriteFile::Mode::OpenForReading)) return false;
    m_size = m_file.Size();
    return m_size >= 0;
}

bool CSnapshotFile::Write(const std::vector<std::uint8_t>& bytes) {
    if (!m_file.WriteAt(m_position, bytes.data(), bytes.size())) return false;
    m_position += static_cast<std::int64_t>(bytes.size());
    return true;
}

// The header size is worked out here from the strings, not taken from the header given, so the
// call works before SaveSnapshot knows any size. Afterwards the position stands right behind the
// header, where WriteFolders goes on; after a rewrite nothing more may be appended, as it would
// overwrite the folders.
std::int64_t CSnapshotFile::WriteHeader(const ST_SNAPSHOT_HEADER& header) {
    const std::string path = Stored(header.storePath);
    const std::string temp = Stored(header.tempFolder);
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writer.U32(static_cast<std::uint32_t>(path.size()));
    writer.U32(static_cast<std::uint32_t>(temp.size()));
    writer.U32(header.deep == 1 ? 1 : 0);
    writer.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(kSnapshotFixedHeaderSize) + path.size() +
                                          temp.size()));
    writer.U32(static_cast<std::uint32_t>(header.folderSectionSize));
    for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
        writer.U32(static_cast<std::uint32_t>(header.indexOffset[i]));
        writer.U32(static_cast<std::uint32_t>(header.indexLength[i]));
    }
    writer.Bytes(BytesOf(path));
    writer.Bytes(BytesOf(temp));
    m_position = 0;
    return Write(out) ? static_cast<std::int64_t>(out.size()) : -1;
}

std::int64_t CSnapshotFile::WriteFolders(const CFolderContainer& folders) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writer.U32(static_cast<std::uint32_t>(folders.TopLevel().size()));
    writer.U32(static_cast<std::uint32_t>(folders.Orphans().size()));
    // Depth first, each record followed by its children, without recursion.
    std::vector<const ST_FOLDER_DETAILS*> stack;
    // The list is pushed backwards so that its first record is on top of the stack and comes out
    // first.
    auto pushList = [&stack](const FolderList& list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(it->get());
    };
    // Orphans go in first and so lie beneath the top-level folders, which ReadFolders expects to
    // come first.
    pushList(folders.Orphans());
    pushList(folders.TopLevel());
    while (!stack.empty()) {
        const ST_FOLDER_DETAILS* record = stack.back();
        stack.pop_back();
        const std::string name = Stored(record->displayName);
        const std::string containerClass = Stored(record->containerClass);
        const std::string third = Stored(record->thirdText);
        writer.U32(static_cast<std::uint32_t>(name.size()));
        writer.U32(static_cast<std::uint32_t>(containerClass.size()));
        writer.U32(static_cast<std::uint32_t>(third.size()));
        writer.U32(static_cast<std::uint32_t>(record->contentCount));
        // The field has 8 bytes, but only the low 32 bits of the id are kept; reading masks it in
        // the same way.
        writer.U64(record->nodeId & 0xFFFFFFFFu);
        writer.U32(static_cast<std::uint32_t>(record->parentNodeId));
        writer.U32(static_cast<std::uint32_t>(record->children.size()));
        writer.Bytes(BytesOf(name));
        writer.Bytes(BytesOf(containerClass));
        writer.Bytes(BytesOf(third));
        // The children now lie above the record's remaining siblings: A with children A1 and A2,
        // followed by B, is written as A, A1, A2, B.
        pushList(record->children);
    }
    return Write(out) ? static_cast<std::int64_t>(out.size()) : -1;
}

std::int64_t CSnapshotFile::AppendIndexFile(RecoveredIndexFile& index) {
    std::vector<std::uint8_t> bytes;
    if (!index.ReadAll(bytes)) return -1;
    return Write(bytes) ? static_cast<std::int64_t>(bytes.size()) : -1;
}

bool CSnapshotFile::ReadBytes(std::int64_t count, std::vector<std::uint8_t>& out) {
    // Checked before the buffer grows, so a false length can not cause a huge allocation. The room
    // left is subtracted rather than the count added, which avoids overflow: at position 90 of 100
    // bytes, a count of 12 is refused.
    if (count < 0 || count > m_size - m_position) return false;
    out.resize(static_cast<std::size_t>(count));
    if (m_file.ReadAt(m_position, out.data(), out.size()) != out.size()) return false;
    m_position += count;
    return true;
}

bool CSnapshotFile::ReadU32(std::uint32_t& value) {
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(4, bytes)) return false;
    value = ByteReader(bytes).U32(0);
    return true;
}

bool CSnapshotFile::ReadString(std::uint32_t byteLength, std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(byteLength, bytes)) return false;
    text = platform::WideFromUtf16Le(bytes);
    return true;
}

bool CSnapshotFile::ReadHeader(ST_SNAPSHOT_HEADER& header, std::wstring& reason) {
    m_position = 0;
    std::vector<std::uint8_t> fixed;
    if (!ReadBytes(kSnapshotFixedHeaderSize, fixed)) return Fail(reason, L"its header is cut short.");
    const ByteReader r(fixed);
    const std::uint32_t pathBytes = r.U32(0);
    const std::uint32_t tempBytes = r.U32(4);
    // At least the terminator, whole 2-byte units, and no more than 65538 bytes.
    auto validLength = [](std::uint32_t n) { return n >= 2 && n % 2 == 0 && n <= kMaxStringBytes; };
    if (!validLength(pathBytes) || !validLength(tempBytes))
        return Fail(reason, L"its header holds impossible lengths.");
    header.deep = static_cast<std::uint8_t>(r.U32(8) & 0xFF);
    header.headerSize = static_cast<std::int32_t>(r.U32(12));
    header.folderSectionSize = static_cast<std::int32_t>(r.U32(16));
    for (int i = 0; i < CKRDeepPstParcer::kFileCount; ++i) {
        // The pairs start behind five 32-bit words, at byte 20; the fifth pair is at 52 and 56 and
        // ends exactly at byte 60.
        header.indexOffset[i] = static_cast<std::int32_t>(r.U32(20 + 8 * static_cast<std::size_t>(i)));
        header.indexLength[i] = static_cast<std::int32_t>(r.U32(24 + 8 * static_cast<std::size_t>(i)));
    }
    if (!ReadString(pathBytes, header.storePath) || !ReadString(tempBytes, header.tempFolder)) {
        header.storePath.clear();
        header.tempFolder.clear();
        return Fail(reason, L"its header is cut short.");
    }
    // Strings of 14 and 30 bytes require a header size of 104. The folder section needs at least 8
    // bytes for its two counts, even without folders.
    if (header.headerSize != kSnapshotFixedHeaderSize + pathBytes + tempBytes ||
        header.folderSectionSize < 8) {
        return Fail(reason, L"its header sizes do not agree.");
    }
    // Added in 64 bits, since two large 32-bit sizes would overflow.
    if (static_cast<std::int64_t>(header.headerSize) + header.folderSectionSize > m_size) {
        return Fail(reason, L"its folder section is cut short.");
    }
    return true;
}

// Rebuilds the order WriteFolders wrote. Each frame is a list still being filled and the number of
// records it lacks; a record with children puts a new frame on top, so its whole subtree is read
// before its next sibling. The stack lives on the heap, so deep nesting does not use up the call
// stack.
bool CSnapshotFile::ReadFolderList(FolderList& list, std::uint32_t count, std::wstring& reason) {
    struct Frame {
        FolderList* list;
        std::uint32_t remaining;
    };
    std::vector<Frame> stack{{&list, count}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.remaining == 0) {
            stack.pop_back();
            continue;
        }
        // Counted down and the list pointer copied out now, because the push at the end of the
        // loop may move the frames and leave this reference dangling.
        --frame.remaining;
        FolderList* target = frame.list;
        std::vector<std::uint8_t> fixed;
        if (!ReadBytes(kFolderRecordFixedSize, fixed)) return Fail(reason, L"a folder record is cut short.");
        const ByteReader r(fixed);
        const std::uint32_t lengths[3] = {r.U32(0), r.U32(4), r.U32(8)};
        const std::uint32_t children = r.U32(28);
        for (std::uint32_t n : lengths) {
            if (n < 2 || n % 2 != 0 || n > kMaxStringBytes)
                return Fail(reason, L"a folder record holds impossible lengths.");
        }
        // Each child needs at least 32 bytes, so with 320 bytes left a claim of 11 children is
        // refused at once.
        if (children > (m_size - m_position) / kFolderRecordFixedSize) {
            return Fail(reason, L"a folder record claims more children than the file holds.");
        }
        auto record = std::make_unique<ST_FOLDER_DETAILS>();
        record->contentCount = r.U32(12);
        record->nodeId = r.U64(16) & 0xFFFFFFFFu;
        record->parentNodeId = r.U32(24);
        if (!ReadString(lengths[0], record->displayName) || !ReadString(lengths[1], record->containerClass) ||
            !ReadString(lengths[2], record->thirdText)) {
            return Fail(reason, L"a folder record is cut short.");
        }
        // Taken before the move empties the pointer. The record itself stays in place on the heap,
        // so the address remains good while its list grows.
        FolderList* childList = &record->children;
        target->push_back(std::move(record));
        if (children > 0) stack.push_back({childList, children});
    }
    return true;
}

bool CSnapshotFile::ReadFolders(const ST_SNAPSHOT_HEADER& header, CFolderContainer& folders,
                                std::wstring& reason) {
    // Relies on a header that ReadHeader has accepted; the size is not checked again here.
    m_position = header.headerSize;
    std::uint32_t topCount = 0;
    std::uint32_t orphanCount = 0;
    if (!ReadU32(topCount) || !ReadU32(orphanCount)) return Fail(reason, L"its folder section is cut short.");
    const std::int64_t room = (m_size - m_position) / kFolderRecordFixedSize;
    if (topCount > room || orphanCount > room)
        return Fail(reason, L"it claims more folders than the file holds.");
    // Filled locally first, so a failure in either list leaves the caller's container as it was.
    FolderList topLevel;
    FolderList orphans;
    if (!ReadFolderList(topLevel, topCount, reason) || !ReadFolderList(orphans, orphanCount, reason))
        return false;
    // The records must end exactly where the header says: with a 104-byte header and no folders,
    // at 112. Bytes left over are refused as well.
    if (m_position != static_cast<std::int64_t>(header.headerSize) + header.folderSectionSize) {
        return Fail(reason, L"its folder section does not have the size its header gives.");
    }
    for (auto& record : topLevel) folders.TopLevel().push_back(std::move(record));
    for (auto& record : orphans) folders.Orphans().push_back(std::move(record));
    return true;
}

bool CSnapshotFile::ExtractIndexFile(const ST_SNAPSHOT_HEADER& header, int which, RecoveredIndexFile& index,
                                     std::wstring& reason) {
    std::vector<std::uint8_t> bytes;
    if (!ReadIndexCopy(header, which, bytes, reason)) return false;
    // The snapshot holds no copy here, so the index file is left as it is rather than emptied.
    if (bytes.empty()) return true;
    if (!index.ReplaceAll(bytes)) return Fail(reason, L"a recovery index could not be restored.");
    return true;
}

bool CSnapshotFile::ReadIndexCopy(const ST_SNAPSHOT_HEADER& header, int which,
                                  std::vector<std::uint8_t>& bytes, std::wstring& reason) {
    bytes.clear();
    const std::int64_t offset = header.indexOffset[which];
    const std::int64_t length = header.indexLength[which];
    // Offset 0 is where the header lies, so it can not belong to a copy; snapshots that are not
    // deep have zeros here.
    if (offset == 0 || length == 0) return true;
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset) {
        return Fail(reason, L"a recovery index copy lies outside the file.");
    }
    m_position = offset;
    if (!ReadBytes(length, bytes)) return Fail(reason, L"a recovery index copy is cut short.");
    const ByteReader r(bytes);
    // A copy is a 4-byte record count followed by that many records of fixed size, so 4 bytes with
    // count 0 pass. The length test stands first so that the count is not read from fewer than 4
    // bytes.
    if (length < 4 || (length - 4) % kRecoveredRecordSize != 0 ||
        r.U32(0) != static_cast<std::uint64_t>(length - 4) / kRecoveredRecordSize) {
        bytes.clear();
        return Fail(reason, L"a recovery index copy is inconsistent.");
    }
    return true;
}
