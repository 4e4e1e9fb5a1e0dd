// Layout of a written file: the header, then the large streams (each in its own run of sectors),
// the mini stream, the mini sector table, the directory, the sector table and the DIFAT sectors.
// Every chain is one run of consecutive sectors.
#include "MailDll/cfb/CompoundFileWriter.h"

#include <algorithm>
#include <array>

#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace cfb {

namespace {

// The sector size, the version and the shift belong together: version 3 means 1 << 9 = 512 bytes,
// and the reader refuses other pairings.
constexpr std::size_t kSectorSize = 512;
constexpr std::uint16_t kMajorVersion = 3;
constexpr std::uint16_t kSectorShift = 9;
constexpr std::size_t kEntriesPerSector = kSectorSize / 4;
constexpr std::size_t kDifatEntriesPerSector = kEntriesPerSector - 1;  // the last one chains

// Rounds up: 100 bytes in units of 64 give 2, and 0 gives 0. The unit must not be zero.
std::size_t CeilDiv(std::uint64_t value, std::uint64_t unit) {
    return static_cast<std::size_t>((value + unit - 1) / unit);
}

// Appends one run of `count` sectors to the table; its first sector, or the end mark for none.
std::uint32_t AddRun(std::vector<std::uint32_t>& table, std::size_t count) {
    if (count == 0) return kEndOfChain;
    // The run starts where the table ends, so tables grow in the order in which the sectors are
    // written. Three sectors added to a table of five get the links 6, 7 and the end mark, and 5
    // is returned.
    const auto first = static_cast<std::uint32_t>(table.size());
    for (std::size_t k = 0; k < count; ++k)
        table.push_back(k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : kEndOfChain);
    return first;
}

// Pads the bytes handed to the sink so far up to a multiple of the unit.
class PaddedSink {
public:
    // Keeps a reference to the sink, which must therefore outlive this object.
    explicit PaddedSink(const std::function<bool(std::span<const std::uint8_t>)>& sink) : m_sink(sink) {}
    bool Put(std::span<const std::uint8_t> bytes) {
        m_written += bytes.size();
        return bytes.empty() || m_sink(bytes);
    }
    // Units are at most a sector.
    bool PadTo(std::size_t unit) {
        static constexpr std::array<std::uint8_t, kSectorSize> kZeros{};
        // Padding depends on the position in the whole output, header included, not on the last
        // piece: after 700 bytes, padding to 512 adds 324 zeros.
        const std::size_t rest = m_written % unit;
        if (rest == 0) return true;
        return Put(std::span(kZeros).first(unit - rest));
    }

private:
    const std::function<bool(std::span<const std::uint8_t>)>& m_sink;
    std::uint64_t m_written = 0;
};

// Takes four bytes an entry. Write brings each table to a multiple of 128 entries first, so that
// the result fills whole sectors.
std::vector<std::uint8_t> TableBytes(const std::vector<std::uint32_t>& table) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(table.size() * 4);
    ByteWriter writer(bytes);
    for (const std::uint32_t value : table) writer.U32(value);
    return bytes;
}

}  // namespace

CompoundFileWriter::CompoundFileWriter() {
    // Room for a message file's entries (about a hundred), so that they are seldom moved.
    constexpr std::size_t kUsualNodes = 128;
    m_nodes.reserve(kUsualNodes);
    // The root takes id 0 and ids become positions in the directory, whose first entry has to be
    // the root. It needs no upperName because it is nobody's sibling.
    Node root;
    root.name = u"Root Entry";
    root.type = EntryType::Root;
    m_nodes.push_back(std::move(root));
}

// The single way in for storages and streams, so the rules for names and parents are kept here.
// Nothing is changed until the parent and the name have passed their checks.
std::optional<CompoundFileWriter::NodeId> CompoundFileWriter::Add(NodeId parent, const std::wstring& name,
                                                                  EntryType type) {
    if (parent >= m_nodes.size() || m_nodes[parent].type == EntryType::Stream) return std::nullopt;
    std::u16string units = Utf16Name(name);
    if (units.empty() || units.size() > kMaxNameUnits) return std::nullopt;
    std::u16string upper = UpperName(units);
    // Names are held in upper case per parent, so "Subject" and "SUBJECT" clash, as they would for
    // a reader comparing names in the directory's way. The set gets a copy, since `upper` is moved
    // into the node below.
    if (!m_nodes[parent].childNames.insert(upper).second) return std::nullopt;
    Node node;
    node.name = std::move(units);
    node.upperName = std::move(upper);
    node.type = type;
    m_nodes.push_back(std::move(node));
    const NodeId id = m_nodes.size() - 1;
    // The parent is looked up again by index, because adding the node may have moved the others
    // and left a reference dangling.
    m_nodes[parent].children.push_back(id);
    return id;
}

std::optional<CompoundFileWriter::NodeId> CompoundFileWriter::AddStorage(NodeId parent,
                                                                         const std::wstring& name) {
    return Add(parent, name, EntryType::Storage);
}

bool CompoundFileWriter::AddStream(NodeId parent, const std::wstring& name, std::vector<std::uint8_t> data) {
    if (data.size() > 0xFFFFFFFFu) return false;  // a version 3 file holds streams below 4 GB
    const auto id = Add(parent, name, EntryType::Stream);
    if (!id) return false;
    m_nodes[*id].data = std::move(data);
    return true;
}

bool CompoundFileWriter::AddStreamView(NodeId parent, const std::wstring& name,
                                       std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) return false;
    const auto id = Add(parent, name, EntryType::Stream);
    if (!id) return false;
    // The node takes the span and not a copy of the bytes, so the caller's buffer has to stay
    // alive and unchanged until the last Write.
    m_nodes[*id].viewed = bytes;
    m_nodes[*id].isView = true;
    return true;
}

std::vector<CompoundFileWriter::NodeId> CompoundFileWriter::SortedSiblings(
    const std::vector<NodeId>& children) const {
    // The order is by length, then by the upper-case UTF-16 units. Each name becomes a key of its
    // length and its units packed four to a word (first unit highest), compared word by word:
    // the same order, without walking the names' long shared prefixes unit by unit.
    constexpr std::size_t kKeyWords = 1 + (kMaxNameUnits + 3) / 4;
    // Nine words: one for the length and eight with room for 32 units, enough for the 31 a name
    // may have. An unused unit stays zero and does not affect the order, because names of
    // different length are already told apart by the first word.
    struct Key {
        std::array<std::uint64_t, kKeyWords> words{};
        NodeId id = 0;
    };
    std::vector<Key> keys(children.size());
    for (std::size_t k = 0; k < children.size(); ++k) {
        const std::u16string& name = m_nodes[children[k]].upperName;
        keys[k].id = children[k];
        keys[k].words[0] = name.size();
        // For the units "AB" the first word is 2 and the second 0x0041004200000000: the first unit
        // is shifted by 48 and the next by 32, so comparing the numbers compares the units from
        // left to right.
        for (std::size_t u = 0; u < name.size(); ++u)
            keys[k].words[1 + u / 4] |= std::uint64_t{name[u]} << (48 - 16 * (u % 4));
    }
    // Two siblings can't have equal keys, as Add refuses names with the same upper case, so the
    // order is fully determined.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.words < b.words; });
    std::vector<NodeId> sorted(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) sorted[k] = keys[k].id;
    return sorted;
}

bool CompoundFileWriter::AddStreamFrom(NodeId parent, const std::wstring& name, std::uint64_t size,
                                       StreamReader reader) {
    // The size must be given up front because Write places all the sectors before it asks the
    // reader for a single byte.
    if (size > 0xFFFFFFFFu || !reader) return false;
    const auto id = Add(parent, name, EntryType::Stream);
    if (!id) return false;
    m_nodes[*id].read = std::make_unique<ReadStream>(ReadStream{std::move(reader), size});
    return true;
}

// Hands a stream's content to `put`, whole when it is held in memory and in pieces when it comes
// from a reader. Each call starts at offset 0, so a reader must be able to deliver its bytes again
// if the file is written more than once.
bool CompoundFileWriter::PutStream(const Node& node,
                                   const std::function<bool(std::span<const std::uint8_t>)>& put) {
    if (!node.read) return put(node.Content());
    // Pieces of 64 KiB, each handed on before the next is read.
    constexpr std::uint64_t kPieceBytes = 64 * 1024;
    const std::uint64_t size = node.read->size;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(size, kPieceBytes)));
    // A stream of 150,000 bytes is asked for at offsets 0, 65,536 and 131,072, the last time for
    // 18,928 bytes.
    for (std::uint64_t offset = 0; offset < size; offset += kPieceBytes) {
        const std::span<std::uint8_t> part(piece.data(),
                                           static_cast<std::size_t>(std::min(kPieceBytes, size - offset)));
        if (!node.read->reader(offset, part) || !put(part)) return false;
    }
    return true;
}

// A stream or an unknown id is passed over without an error.
void CompoundFileWriter::SetClsid(NodeId storage, const Clsid& clsid) {
    if (storage < m_nodes.size() && m_nodes[storage].type != EntryType::Stream)
        m_nodes[storage].clsid = clsid;
}

// Works in two halves: first all the sector numbers are settled in tables, then the bytes go to
// the sink from front to back. Nothing can be corrected once it is handed on, so the second half
// must visit the parts, and the nodes within them, in exactly the order in which the first half
// placed them.
bool CompoundFileWriter::Write(const std::function<bool(std::span<const std::uint8_t>)>& sink) const {
    const std::size_t count = m_nodes.size();
    std::vector<std::uint32_t> start(count, 0);

    // Small streams: runs of mini sectors.
    std::vector<std::uint32_t> miniFat;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = m_nodes[i];
        if (node.type != EntryType::Stream) continue;
        // An empty stream takes no sector in either table; its start is the end mark.
        if (node.Size() == 0) {
            start[i] = kEndOfChain;
        } else if (node.Size() < kMiniStreamCutoff) {
            start[i] = AddRun(miniFat, CeilDiv(node.Size(), kMiniSectorSize));
        }
    }
    // Counts whole mini sectors, the padding behind each small stream included, because the
    // streams' start numbers count it too.
    const std::uint64_t miniStreamSize = miniFat.size() * kMiniSectorSize;

    // Regular sectors: large streams, the mini stream, the mini table, the directory.
    std::vector<std::uint32_t> fat;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = m_nodes[i];
        if (node.type == EntryType::Stream && node.Size() >= kMiniStreamCutoff)
            start[i] = AddRun(fat, CeilDiv(node.Size(), kSectorSize));
    }
    const std::uint32_t miniStreamStart = AddRun(fat, CeilDiv(miniStreamSize, kSectorSize));
    const std::size_t miniFatSectors = CeilDiv(miniFat.size() * 4, kSectorSize);
    const std::uint32_t miniFatStart = AddRun(fat, miniFatSectors);
    const std::uint32_t directoryStart = AddRun(fat, CeilDiv(count * kDirectoryEntrySize, kSectorSize));

    // The sector table covers every sector, its own and the DIFAT's included.
    std::size_t fatSectors = 0;
    std::size_t difatSectors = 0;
    // Table sectors need entries in the table themselves, so the counts are raised until they no
    // longer change. With 128 other sectors the first round gives 1 table sector, the second sees
    // 129 entries and gives 2, and the third sees 130 and confirms 2.
    for (;;) {
        const std::size_t needFat = CeilDiv(fat.size() + fatSectors + difatSectors, kEntriesPerSector);
        const std::size_t needDifat = needFat > kHeaderDifatEntries
                                          ? CeilDiv(needFat - kHeaderDifatEntries, kDifatEntriesPerSector)
                                          : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const auto fatStart = static_cast<std::uint32_t>(fat.size());
    // The table's own sectors are marked rather than chained; a reader finds them through the
    // header and the DIFAT.
    fat.insert(fat.end(), fatSectors, kFatSector);
    const auto difatStart = static_cast<std::uint32_t>(fat.size());
    fat.insert(fat.end(), difatSectors, kDifatSector);
    // A file with too many sectors is refused before the sink has received anything.
    if (fat.size() > kMaxRegularSector) return false;
    // Fills up the last table sector; entries past the end of the file count as free.
    fat.resize(fatSectors * kEntriesPerSector, kFreeSector);

    // Siblings as a balanced tree: the nodes below the last full level are red, so every path
    // holds the same number of black nodes.
    std::vector<std::uint32_t> left(count, kNoStream);
    std::vector<std::uint32_t> right(count, kNoStream);
    std::vector<std::uint32_t> child(count, kNoStream);
    std::vector<EntryColor> color(count, EntryColor::Black);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_nodes[i].children.empty()) continue;
        const std::vector<NodeId> sorted = SortedSiblings(m_nodes[i].children);
        // Counts the levels that the siblings fill completely. Five siblings fill two levels (3
        // nodes) but not three (7), so the nodes at depths 0 and 1 are black and the two at depth
        // 2 are red.
        std::size_t fullLevels = 0;
        while ((std::size_t{2} << fullLevels) - 1 <= sorted.size()) ++fullLevels;
        const auto build = [&](auto& self, std::ptrdiff_t lo, std::ptrdiff_t hi,
                               std::size_t depth) -> std::uint32_t {
            if (lo > hi) return kNoStream;
            // Taking the middle of the sorted range keeps smaller names on the left and larger
            // ones on the right, which a search by name depends on, and keeps the depth of the
            // recursion logarithmic. The bounds are signed because `mid - 1` can be -1.
            const std::ptrdiff_t mid = lo + (hi - lo) / 2;
            const NodeId id = sorted[static_cast<std::size_t>(mid)];
            left[id] = self(self, lo, mid - 1, depth + 1);
            right[id] = self(self, mid + 1, hi, depth + 1);
            color[id] = depth >= fullLevels ? EntryColor::Red : EntryColor::Black;
            return static_cast<std::uint32_t>(id);
        };
        child[i] = build(build, 0, static_cast<std::ptrdiff_t>(sorted.size()) - 1, 0);
    }

    // Fields not stored below stay zero, among them the count of directory sectors, which version
    // 3 requires to be zero.
    std::vector<std::uint8_t> header(kHeaderSize, 0);
    std::copy(std::begin(kSignature), std::end(kSignature), header.begin());
    ByteWriter::Store(header, kOffMinorVersion, kMinorVersion, 2);
    ByteWriter::Store(header, kOffMajorVersion, kMajorVersion, 2);
    ByteWriter::Store(header, kOffByteOrder, kByteOrderMark, 2);
    ByteWriter::Store(header, kOffSectorShift, kSectorShift, 2);
    ByteWriter::Store(header, kOffMiniSectorShift, kMiniSectorShift, 2);
    ByteWriter::Store(header, kOffFatSectors, fatSectors, 4);
    ByteWriter::Store(header, kOffFirstDirectorySector, directoryStart, 4);
    ByteWriter::Store(header, kOffMiniStreamCutoff, kMiniStreamCutoff, 4);
    ByteWriter::Store(header, kOffFirstMiniFatSector, miniFatStart, 4);
    ByteWriter::Store(header, kOffMiniFatSectors, miniFatSectors, 4);
    ByteWriter::Store(header, kOffFirstDifatSector, difatSectors > 0 ? difatStart : kEndOfChain, 4);
    ByteWriter::Store(header, kOffDifatSectors, difatSectors, 4);
    // Table sectors are consecutive, so their numbers follow from fatStart. Those past the first
    // 109 go into the DIFAT sectors at the end of the file.
    for (std::size_t k = 0; k < kHeaderDifatEntries; ++k) {
        ByteWriter::Store(header, kOffHeaderDifat + 4 * k,
                          k < fatSectors ? fatStart + static_cast<std::uint32_t>(k) : kFreeSector, 4);
    }

    PaddedSink out(sink);
    if (!out.Put(header)) return false;
    // Same order and same test as the loop that placed the large streams; a difference between the
    // two would make the directory's start numbers point at other streams' bytes.
    for (const Node& node : m_nodes) {
        if (node.type != EntryType::Stream || node.Size() < kMiniStreamCutoff) continue;
        if (!PutStream(node, [&](std::span<const std::uint8_t> part) { return out.Put(part); }) ||
            !out.PadTo(kSectorSize))
            return false;
    }
    // The small streams one after another are the mini stream. What comes before ends on a sector
    // boundary, so padding to 64 in the file also aligns within the mini stream.
    for (const Node& node : m_nodes) {
        if (node.type != EntryType::Stream || node.Size() == 0 || node.Size() >= kMiniStreamCutoff) continue;
        if (!PutStream(node, [&](std::span<const std::uint8_t> part) { return out.Put(part); }) ||
            !out.PadTo(kMiniSectorSize))
            return false;
    }
    // The mini table has to start on a sector boundary, and the last small stream may end inside a
    // sector.
    if (!out.PadTo(kSectorSize)) return false;
    std::vector<std::uint32_t> miniTable = miniFat;
    miniTable.resize(miniFatSectors * kEntriesPerSector, kFreeSector);
    if (!out.Put(TableBytes(miniTable))) return false;

    // Rounded up to whole sectors of four entries: 5 nodes take 640 bytes, hence two sectors with
    // 8 slots, 3 of them unused.
    std::vector<std::uint8_t> directory(CeilDiv(count * kDirectoryEntrySize, kSectorSize) * kSectorSize, 0);
    for (std::size_t i = 0; i < directory.size() / kDirectoryEntrySize; ++i) {
        const std::span<std::uint8_t> entry(directory.data() + i * kDirectoryEntrySize, kDirectoryEntrySize);
        if (i >= count) {
            // In an unused slot the zero bytes already stand for the type Unused, but a zero link
            // would name the root, so the links are set to "none".
            ByteWriter::Store(entry, kOffEntryLeft, kNoStream, 4);
            ByteWriter::Store(entry, kOffEntryRight, kNoStream, 4);
            ByteWriter::Store(entry, kOffEntryChild, kNoStream, 4);
            continue;
        }
        const Node& node = m_nodes[i];
        for (std::size_t u = 0; u < node.name.size(); ++u) ByteWriter::Store(entry, 2 * u, node.name[u], 2);
        // The length is in bytes and counts the terminator, for which the zeroed entry already has
        // the room: 10 units are stored as 22.
        ByteWriter::Store(entry, kOffEntryNameLength, (node.name.size() + 1) * 2, 2);
        entry[kOffEntryType] = static_cast<std::uint8_t>(node.type);
        entry[kOffEntryColor] = static_cast<std::uint8_t>(color[i]);
        ByteWriter::Store(entry, kOffEntryLeft, left[i], 4);
        ByteWriter::Store(entry, kOffEntryRight, right[i], 4);
        ByteWriter::Store(entry, kOffEntryChild, child[i], 4);
        std::copy(node.clsid.begin(), node.clsid.end(), entry.begin() + kOffEntryClsid);
        if (node.type == EntryType::Root) {
            // The root entry's start and size describe the mini stream; a plain storage keeps
            // zeros in both fields.
            ByteWriter::Store(entry, kOffEntryStart, miniStreamStart, 4);
            ByteWriter::Store(entry, kOffEntrySize, miniStreamSize, 8);
        } else if (node.type == EntryType::Stream) {
            ByteWriter::Store(entry, kOffEntryStart, start[i], 4);
            ByteWriter::Store(entry, kOffEntrySize, node.Size(), 8);
        }
    }
    if (!out.Put(directory) || !out.Put(TableBytes(fat))) return false;

    for (std::size_t d = 0; d < difatSectors; ++d) {
        std::vector<std::uint32_t> sector(kEntriesPerSector, kFreeSector);
        for (std::size_t j = 0; j < kDifatEntriesPerSector; ++j) {
            // DIFAT sector 0 lists the table sectors from index 109 on, sector 1 those from 109 +
            // 127 = 236. Places past the last table sector stay marked as free.
            const std::size_t index = kHeaderDifatEntries + d * kDifatEntriesPerSector + j;
            if (index < fatSectors) sector[j] = fatStart + static_cast<std::uint32_t>(index);
        }
        // The last number links to the next DIFAT sector, or ends the chain.
        sector.back() = d + 1 < difatSectors ? difatStart + static_cast<std::uint32_t>(d) + 1 : kEndOfChain;
        if (!out.Put(TableBytes(sector))) return false;
    }
    return true;
}

std::vector<std::uint8_t> CompoundFileWriter::Build() const {
    std::vector<std::uint8_t> bytes;
    Write([&bytes](std::span<const std::uint8_t> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    return bytes;
}

bool CompoundFileWriter::WriteFile(const std::wstring& path) const {
    platform::ReadWriteFile file;
    // Returns before the delete at the end, so whatever is at the path when the opening fails is
    // left alone.
    if (!file.Open(path, platform::ReadWriteFile::Mode::CreateNew, 0666)) return false;
    // The many small pieces (mini streams, padding) go to the file in writes of 64 KiB: a block
    // small enough to come from the heap that the last file's buffer went back to, where a larger
    // one is fresh pages, each a page fault, for every file.
    constexpr std::size_t kWriteSize = std::size_t{64} << 10;
    std::vector<std::uint8_t> pending;
    pending.reserve(kWriteSize);
    // The file is new: its end is where the last write ended, with no need to ask for its size.
    std::int64_t end = 0;
    const auto put = [&](const std::uint8_t* data, std::size_t count) {
        if (!file.WriteAt(end, data, count)) return false;
        // Moves on only after a complete write, so `end` stays the place where the next bytes
        // belong.
        end += static_cast<std::int64_t>(count);
        return true;
    };
    const auto flush = [&] {
        const bool ok = pending.empty() || put(pending.data(), pending.size());
        pending.clear();
        return ok;
    };
    const bool written = Write([&](std::span<const std::uint8_t> part) {
                             // Waiting bytes go out before a part that would not fit beside them,
                             // which keeps the order and the buffer within its reserved size. With
                             // 60,000 bytes waiting, a part of 10,000 exceeds 65,536, so the
                             // buffer is written first and then holds 10,000.
                             if (pending.size() + part.size() > kWriteSize && !flush()) return false;
                             // A part this large skips the buffer. Nothing can be waiting at this
                             // point, because any waiting byte would have taken the sum over the
                             // limit and been flushed above.
                             if (part.size() >= kWriteSize) return put(part.data(), part.size());
                             pending.insert(pending.end(), part.begin(), part.end());
                             return true;
                         }) &&
                         flush();
    // Closed before the delete, since some systems refuse to delete a file that is still open. A
    // failed write thus leaves no partial file behind when the delete succeeds.
    file.Close();
    if (!written) platform::DeleteFileAt(path);
    return written;
}

}  // namespace cfb
