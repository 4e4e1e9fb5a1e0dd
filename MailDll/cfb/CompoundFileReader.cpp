/*
 * Turns the raw bytes of a compound file into tables in memory and serves its streams from them.
 * Open and OpenFile both end in Load, which checks the header and then builds the sector table,
 * the directory and the mini stream tables in that order, since each is found through the one
 * before. FindChildren then settles which storage owns which entry, and Children, Find and
 * ReadStream work from those results. A load that goes wrong passes through Fail, which empties
 * the tables, so later lookups find nothing. Reads of streams share one allowance, which shrinks
 * from call to call until the next load sets it again.
 */
#include "MailDll/cfb/CompoundFileReader.h"

#include <algorithm>

#include "platform/ByteReader.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace cfb {

namespace {

constexpr std::uint16_t kVersion3 = 3;
constexpr std::uint16_t kVersion4 = 4;
// These are shifts, not sizes: 1 << 9 gives sectors of 512 bytes and 1 << 12 gives sectors of
// 4096.
constexpr std::uint16_t kVersion3SectorShift = 9;
constexpr std::uint16_t kVersion4SectorShift = 12;
const wchar_t kNotCompound[] = L"The file is not a compound file: ";
const wchar_t kDamaged[] = L"The compound file is damaged: ";
// The reading of streams may cost this many times the file's size: enough to read every stream
// of a sound file a few times over.
constexpr std::uint64_t kReadAllowanceFactor = 4;

// A stream's child field is ignored because of this test, so a stream that names a child does not
// bring that entry into the tree.
bool HasChildren(const CompoundFileReader::Entry& entry) {
    return entry.type == EntryType::Storage || entry.type == EntryType::Root;
}

}  // namespace

// Empties whatever a half-done load has gathered, so that EntryAt gives null and Children gives
// nothing afterwards. It returns false so that a caller can fail and return in one statement.
bool CompoundFileReader::Fail(const std::wstring& why) {
    m_error = why;
    m_entries.clear();
    m_children.clear();
    m_fat.clear();
    m_miniFat.clear();
    m_miniStreamSectors.clear();
    m_readAllowance = 0;
    return false;
}

// An empty vector gives a file size of 0, which Load turns away before it would try the closed
// file.
bool CompoundFileReader::Open(std::vector<std::uint8_t> bytes) {
    m_file.Close();
    m_bytes = std::move(bytes);
    m_fileSize = m_bytes.size();
    return Load();
}

bool CompoundFileReader::OpenFile(const std::wstring& path) {
    // ReadSector and Load choose their source by whether m_bytes is empty, so bytes left from an
    // earlier Open must go before the file is used.
    m_bytes.clear();
    if (!m_file.Open(path, platform::ReadWriteFile::Mode::OpenForReading))
        return Fail(L"The file \"" + path + L"\" can't be opened: " +
                    platform::SystemErrorText(m_file.LastError()));
    const std::int64_t size = m_file.Size();
    // A size of zero or less counts as an empty file, which Load then reports as shorter than a
    // header.
    m_fileSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return Load();
}

bool CompoundFileReader::ReadSector(std::uint32_t sector, std::span<std::uint8_t> out) const {
    std::fill(out.begin(), out.end(), 0);
    if (sector >= m_sectorCount || out.size() > m_sectorSize) return false;
    // The header takes the place of sector -1; a last sector cut short reads as zeros past the end.
    const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * m_sectorSize;
    // The subtraction can't wrap: m_sectorCount rounds up the bytes behind the header's sector, so
    // a sector below it starts inside the file. In a file of 1300 bytes with 512-byte sectors,
    // sector 1 starts at 1024 and has 276 bytes available.
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_fileSize - offset));
    if (!m_bytes.empty()) {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), available, out.begin());
        return true;
    }
    // The length was already cut to the file's size, so a shorter read here is a failure and not
    // the end of the file.
    return m_file.ReadAt(static_cast<std::int64_t>(offset), out.data(), available) == available;
}

// Follows the links from `first` until the end mark. An end mark as `first` is a valid empty
// chain, which is how an absent mini stream passes. On failure the sectors followed so far stay in
// `sectors`, and PaidChain relies on that to charge for them.
bool CompoundFileReader::Chain(const std::vector<std::uint32_t>& table, std::uint32_t first,
                               std::size_t limit, std::vector<std::uint32_t>& sectors) const {
    sectors.clear();
    for (std::uint32_t current = first; current != kEndOfChain; current = table[current]) {
        // A chain can't hold more sectors than there are: one that does loops.
        if (current > kMaxRegularSector || current >= table.size() || sectors.size() >= limit) return false;
        sectors.push_back(current);
    }
    return true;
}

bool CompoundFileReader::PaidChain(const std::vector<std::uint32_t>& table, std::uint32_t first,
                                   std::size_t sectorSize, std::size_t needed,
                                   std::vector<std::uint32_t>& sectors) const {
    // Rounded down to whole sectors, so what is charged below can't exceed the allowance and the
    // subtraction can't wrap.
    const std::uint64_t affordable = m_readAllowance / sectorSize;
    if (needed > affordable) {
        sectors.clear();
        return false;
    }
    const bool followed = Chain(
        table, first, static_cast<std::size_t>(std::min<std::uint64_t>(table.size(), affordable)), sectors);
    // Charged before the result is known to be good, so that broken chains use up the allowance
    // too.
    m_readAllowance -= sectors.size() * sectorSize;
    // A chain longer than needed is accepted; ReadStreamBytes takes the first `needed` sectors and
    // leaves the rest.
    return followed && sectors.size() >= needed;
}

bool CompoundFileReader::Load() {
    m_error.clear();
    std::vector<std::uint8_t> header(kHeaderSize, 0);
    if (m_fileSize < kHeaderSize) return Fail(std::wstring(kNotCompound) + L"it is shorter than a header");
    // The header is read directly because ReadSector depends on the sector size, which is not
    // known until the header has been checked.
    if (!m_bytes.empty()) {
        std::copy_n(m_bytes.begin(), kHeaderSize, header.begin());
    } else if (m_file.ReadAt(0, header.data(), kHeaderSize) != kHeaderSize) {
        return Fail(std::wstring(kNotCompound) + L"its header can't be read");
    }
    const ByteReader r(header);
    if (!std::equal(std::begin(kSignature), std::end(kSignature), header.begin()))
        return Fail(std::wstring(kNotCompound) + L"it does not start with the signature");
    const std::uint16_t major = r.U16(kOffMajorVersion);
    const std::uint16_t shift = r.U16(kOffSectorShift);
    if (r.U16(kOffByteOrder) != kByteOrderMark || !((major == kVersion3 && shift == kVersion3SectorShift) ||
                                                    (major == kVersion4 && shift == kVersion4SectorShift))) {
        return Fail(std::wstring(kNotCompound) + L"its version or sector size is not known");
    }
    // The mini stream arithmetic uses the constant kMiniSectorSize, so a file with another size
    // could not be read correctly.
    if (r.U16(kOffMiniSectorShift) != kMiniSectorShift)
        return Fail(std::wstring(kDamaged) + L"its mini sector size is not 64 bytes");
    m_version3 = major == kVersion3;
    m_sectorSize = std::size_t{1} << shift;
    // The sector holding the header is taken off and the rest rounded up: 1300 bytes with 512-byte
    // sectors give 2 sectors, the second one cut short.
    m_sectorCount =
        m_fileSize > m_sectorSize ? (m_fileSize - m_sectorSize + m_sectorSize - 1) / m_sectorSize : 0;
    // Numbers above kMaxRegularSector are marks. With this cap, the test `sector < m_sectorCount`
    // turns them away as well.
    m_sectorCount = std::min<std::uint64_t>(m_sectorCount, kMaxRegularSector + std::uint64_t{1});
    const std::size_t perSector = m_sectorSize / 4;

    // The sectors of the sector table: from the header, then from the DIFAT chain.
    const std::uint32_t fatSectorCount = r.U32(kOffFatSectors);
    if (fatSectorCount == 0 || fatSectorCount > m_sectorCount)
        return Fail(std::wstring(kDamaged) + L"its sector table has no usable size");
    std::vector<std::uint32_t> fatSectors;
    for (std::size_t k = 0; k < kHeaderDifatEntries && fatSectors.size() < fatSectorCount; ++k)
        fatSectors.push_back(r.U32(kOffHeaderDifat + 4 * k));
    std::vector<std::uint8_t> sector(m_sectorSize);
    std::vector<bool> difatSeen;
    // Entered when the header's 109 entries are not enough; otherwise the DIFAT's first sector is
    // not looked at. An end mark that comes too early is larger than any sector count and fails
    // the first test inside.
    for (std::uint32_t difat = r.U32(kOffFirstDifatSector); fatSectors.size() < fatSectorCount;) {
        if (difat >= m_sectorCount)
            return Fail(std::wstring(kDamaged) + L"its sector table list is cut short");
        if (difatSeen.empty()) difatSeen.assign(static_cast<std::size_t>(m_sectorCount), false);
        if (difatSeen[difat]) return Fail(std::wstring(kDamaged) + L"its sector table list loops");
        difatSeen[difat] = true;
        if (!ReadSector(difat, sector)) return Fail(std::wstring(kDamaged) + L"a sector can't be read");
        const ByteReader d(sector);
        // The last number in a DIFAT sector is the link to the next one, so a 512-byte sector
        // lists 127 table sectors, not 128.
        for (std::size_t j = 0; j + 1 < perSector && fatSectors.size() < fatSectorCount; ++j)
            fatSectors.push_back(d.U32(4 * j));
        difat = d.U32(4 * (perSector - 1));
    }
    m_fat.clear();
    m_fat.reserve(std::min<std::uint64_t>(m_sectorCount, fatSectors.size() * perSector));
    for (const std::uint32_t fatSector : fatSectors) {
        if (fatSector >= m_sectorCount || !ReadSector(fatSector, sector))
            return Fail(std::wstring(kDamaged) + L"its sector table names a sector outside the file");
        const ByteReader f(sector);
        // The table stops at the file's sector count, so an index that Chain accepts in m_fat is
        // also a sector that ReadSector can reach.
        for (std::size_t j = 0; j < perSector && m_fat.size() < m_sectorCount; ++j)
            m_fat.push_back(f.U32(4 * j));
    }

    // The directory.
    std::vector<std::uint32_t> chain;
    // The table's own size is limit enough, because a longer chain must visit a sector twice. An
    // empty chain is refused since the root entry is taken from the front below.
    if (!Chain(m_fat, r.U32(kOffFirstDirectorySector), m_fat.size(), chain) || chain.empty())
        return Fail(std::wstring(kDamaged) + L"its directory can't be followed");
    m_entries.clear();
    for (const std::uint32_t at : chain) {
        if (!ReadSector(at, sector))
            return Fail(std::wstring(kDamaged) + L"a directory sector can't be read");
        for (std::size_t k = 0; k < m_sectorSize / kDirectoryEntrySize; ++k) {
            const ByteReader e(sector.data() + k * kDirectoryEntrySize, kDirectoryEntrySize);
            Entry entry;
            // The stored length is in bytes and includes the terminator: 22 bytes give 22 / 2 - 1
            // = 10 units, the length of "Root Entry". It is capped at the 64 bytes of the name
            // field, and a length below 2 gives an empty name.
            const std::size_t nameBytes = std::min<std::size_t>(e.U16(kOffEntryNameLength), 64);
            const std::size_t units = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
            entry.name = platform::WideFromUtf16Le(e.Slice(0, 2 * units));
            const std::uint8_t type = e.U8(kOffEntryType);
            // An unknown type becomes Unused, and ClaimSiblings stops at such an entry, so nothing
            // is reached through it.
            entry.type =
                type == 1 || type == 2 || type == 5 ? static_cast<EntryType>(type) : EntryType::Unused;
            entry.left = e.U32(kOffEntryLeft);
            entry.right = e.U32(kOffEntryRight);
            entry.child = e.U32(kOffEntryChild);
            const auto clsid = e.Slice(kOffEntryClsid, entry.clsid.size());
            std::copy(clsid.begin(), clsid.end(), entry.clsid.begin());
            entry.start = e.U32(kOffEntryStart);
            // A version 3 file keeps sizes below 4 GB; what stands in the high half is not used.
            entry.size = m_version3 ? e.U32(kOffEntrySize) : e.U64(kOffEntrySize);
            // Unused slots are kept too, because the links between entries are positions in this
            // list.
            m_entries.push_back(std::move(entry));
        }
    }
    if (m_entries.front().type != EntryType::Root)
        return Fail(std::wstring(kDamaged) + L"its directory does not start with the root");

    // The mini sector table and the mini stream (both may be absent).
    m_miniFat.clear();
    m_miniStreamSectors.clear();
    if (!Chain(m_fat, r.U32(kOffFirstMiniFatSector), m_fat.size(), chain))
        return Fail(std::wstring(kDamaged) + L"its mini sector table can't be followed");
    for (const std::uint32_t at : chain) {
        if (!ReadSector(at, sector)) return Fail(std::wstring(kDamaged) + L"a sector can't be read");
        const ByteReader m(sector);
        for (std::size_t j = 0; j < perSector; ++j) m_miniFat.push_back(m.U32(4 * j));
    }
    // The root entry's start is that of the mini stream. Its sectors are listed once here, so that
    // ReadStreamBytes can find a mini sector's place by index.
    if (!Chain(m_fat, m_entries.front().start, m_fat.size(), m_miniStreamSectors))
        return Fail(std::wstring(kDamaged) + L"its mini stream can't be followed");
    FindChildren();
    // Set last, so that a reader that failed to load can't pay for a stream. A file of 10,000
    // bytes allows 40,000; a stream of 5,000 in 512-byte sectors takes ten of them and costs
    // 5,120.
    m_readAllowance = kReadAllowanceFactor * m_fileSize;
    return true;
}

void CompoundFileReader::FindChildren() {
    m_children.assign(m_entries.size(), {});
    std::vector<bool> claimed(m_entries.size(), false);
    // Claimed from the start, so that no entry can take the root as its child.
    claimed[kRoot] = true;
    // Storages nearer the root are walked first, so that they keep what a damaged storage below
    // them names too.
    std::vector<EntryId> storages{kRoot};
    // Walked by index because ClaimSiblings appends the storages it finds to the same list while
    // this loop runs.
    for (std::size_t next = 0; next < storages.size(); ++next)
        ClaimSiblings(storages[next], claimed, storages);
}

void CompoundFileReader::ClaimSiblings(EntryId storage, std::vector<bool>& claimed,
                                       std::vector<EntryId>& storages) {
    // In order, without recursion; an entry met again (a loop, or a second parent) is not
    // followed.
    std::vector<EntryId>& children = m_children[storage];
    std::vector<EntryId> stack;
    EntryId current = m_entries[storage].child;
    while (true) {
        while (current < m_entries.size() && !claimed[current] &&
               m_entries[current].type != EntryType::Unused) {
            // Marked before its left link is followed, so that a link back to this entry ends the
            // descent.
            claimed[current] = true;
            stack.push_back(current);
            current = m_entries[current].left;
        }
        if (stack.empty()) break;
        const EntryId id = stack.back();
        stack.pop_back();
        // An entry is listed after its left side and before its right side: B with A on the left
        // and C on the right gives A, B, C.
        children.push_back(id);
        if (HasChildren(m_entries[id])) storages.push_back(id);
        current = m_entries[id].right;
    }
}

std::vector<CompoundFileReader::EntryId> CompoundFileReader::Children(EntryId storage) const {
    return storage < m_children.size() ? m_children[storage] : std::vector<EntryId>();
}

// Looks through the children one after another instead of descending the tree, so a name is found
// even where the file's tree is out of order. Letter case makes no difference, as CompareNames
// works on upper case.
std::optional<CompoundFileReader::EntryId> CompoundFileReader::Find(EntryId storage,
                                                                    const std::wstring& name) const {
    const std::u16string wanted = Utf16Name(name);
    for (const EntryId id : Children(storage)) {
        if (CompareNames(Utf16Name(m_entries[id].name), wanted) == 0) return id;
    }
    return std::nullopt;
}

bool CompoundFileReader::ReadStream(EntryId id, std::vector<std::uint8_t>& out, std::size_t maxBytes) const {
    const bool read = ReadStreamBytes(id, out, maxBytes);
    // ReadStreamBytes can fail after some sectors have been copied; the caller must not see that
    // part as the stream.
    if (!read) out.clear();
    return read;
}

bool CompoundFileReader::ReadStreamBytes(EntryId id, std::vector<std::uint8_t>& out,
                                         std::size_t maxBytes) const {
    out.clear();
    const Entry* entry = EntryAt(id);
    // The size is held against maxBytes before it is narrowed to size_t, so the cast below loses
    // nothing.
    if (entry == nullptr || entry->type != EntryType::Stream || entry->size > maxBytes) return false;
    const auto size = static_cast<std::size_t>(entry->size);
    if (size == 0) return true;
    std::vector<std::uint32_t> chain;
    std::vector<std::uint8_t> sector(m_sectorSize);
    // The size alone decides which table the start number belongs to: 4095 bytes lie in mini
    // sectors, 4096 in regular ones.
    if (size < m_miniCutoff) {
        const std::size_t needed = (size + kMiniSectorSize - 1) / kMiniSectorSize;
        if (!PaidChain(m_miniFat, entry->start, kMiniSectorSize, needed, chain)) return false;
        for (std::size_t k = 0; k < needed; ++k) {
            // Two steps lead to the bytes: mini sector 9 is at 576 in the mini stream, which with
            // 512-byte sectors is byte 64 of that stream's second sector. Since 64 divides both
            // sector sizes, a mini sector lies within one sector.
            const std::uint64_t at = static_cast<std::uint64_t>(chain[k]) * kMiniSectorSize;
            const std::uint64_t holder = at / m_sectorSize;
            if (holder >= m_miniStreamSectors.size() || !ReadSector(m_miniStreamSectors[holder], sector))
                return false;
            const std::size_t within = static_cast<std::size_t>(at % m_sectorSize);
            // The last piece is cut to the stream's size: 100 bytes are taken as 64 and 36.
            const std::size_t take = std::min(kMiniSectorSize, size - out.size());
            out.insert(out.end(), sector.begin() + static_cast<std::ptrdiff_t>(within),
                       sector.begin() + static_cast<std::ptrdiff_t>(within + take));
        }
        return true;
    }
    const std::size_t needed = (size + m_sectorSize - 1) / m_sectorSize;
    if (!PaidChain(m_fat, entry->start, m_sectorSize, needed, chain)) return false;
    out.reserve(size);  // the chain holds that much of the file
    for (std::size_t k = 0; k < needed; ++k) {
        if (!ReadSector(chain[k], sector)) return false;
        const std::size_t take = std::min(m_sectorSize, size - out.size());
        out.insert(out.end(), sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return true;
}

}  // namespace cfb
