// Reading a recovery snapshot's header: the fixed words, the two texts, each length bounded by
// the file's size and a cap; and the check that a header describes a snapshot written whole.
#include "app/model/SnapshotFileReader.h"

#include <iterator>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace {

// The folder section starts with two 32-bit counts (top-level folders, orphans).
constexpr std::uint32_t kMinFolderSectionBytes = 8;
constexpr int kIndexCopyCount = 5;

// The section [offset, offset + length) lies within a file of the given size.
bool LiesWithin(std::int64_t offset, std::int64_t length, std::int64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

bool CSnapshotFileReader::Open(const std::wstring& path) {
    Close();
    m_isOpen = m_file.Open(path, platform::ReadWriteFile::Mode::OpenForReading);
    if (m_isOpen) m_size = m_file.Size();
    if (m_size < 0) Close();
    return m_isOpen;
}

void CSnapshotFileReader::Close() {
    if (m_isOpen) m_file.Close();
    m_isOpen = false;
    m_position = 0;
    m_size = 0;
    m_headerEnd = -1;
}

bool CSnapshotFileReader::ReadString(std::wstring& text, std::uint32_t byteLength) {
    text.clear();
    if (!m_isOpen || byteLength > kMaxStringBytes || byteLength > m_size - m_position) return false;
    std::vector<std::uint8_t> bytes(byteLength);
    m_file.ReadAt(m_position, bytes.data(), bytes.size());
    m_position += byteLength;
    text = platform::WideFromUtf16Le(bytes);
    return true;
}

bool CSnapshotFileReader::ReadHeader(ST_SNAPSHOT_HEADER& header) {
    header = ST_SNAPSHOT_HEADER();
    m_headerEnd = -1;
    m_position = 0;
    if (!m_isOpen || m_size < kFixedHeaderBytes) return false;
    std::vector<std::uint8_t> fixed(kFixedHeaderBytes);
    if (m_file.ReadAt(0, fixed.data(), fixed.size()) != fixed.size()) return false;
    m_position = kFixedHeaderBytes;
    const ByteReader words(fixed);
    header.deep = static_cast<std::uint8_t>(words.U32(8) & 0xFF);
    for (std::size_t i = 0; i < std::size(header.words); ++i) header.words[i] = words.U32(12 + 4 * i);
    if (!ReadString(header.storePath, words.U32(0)) || !ReadString(header.tempFolder, words.U32(4))) {
        header.storePath.clear();
        header.tempFolder.clear();
        return false;
    }
    m_headerEnd = m_position;
    return true;
}

bool CSnapshotFileReader::IsWholeSnapshot(const ST_SNAPSHOT_HEADER& header) const {
    const std::int64_t headerSize = header.words[0];
    const std::int64_t folderSize = header.words[1];
    if (m_headerEnd < 0 || headerSize != m_headerEnd || folderSize < kMinFolderSectionBytes) return false;
    if (!LiesWithin(headerSize, folderSize, m_size)) return false;
    for (int i = 0; i < kIndexCopyCount; ++i) {
        if (!LiesWithin(header.words[2 + 2 * i], header.words[3 + 2 * i], m_size)) return false;
    }
    return true;
}
