// Reading a node's blocks back. A block is found by its id in the block B-tree, read at its
// aligned size (its cb plus trailer, rounded up to 64 bytes) and checked: the trailer's cb equals
// the size the block B-tree gives, its id is the block's, its signature matches offset and id
// and its CRC the stored bytes. Data blocks are decoded as the store encodes them. Data trees:
// an XBLOCK (btype 1, cLevel 1) lists data blocks, an XXBLOCK (cLevel 2) XBLOCKs, and lcbTotal
// must equal the bytes below. Subnode trees: an SLBLOCK (btype 2, cLevel 0) lists node id, data
// block id and subnode block id, an SIBLOCK (cLevel 1) the first node id and id of SLBLOCKs.
// A subnode tree block met again below itself is a loop; blocks shared within a node are read
// again, up to a fixed budget, so what a node can make us read and allocate stays bounded.
#include "MailDll/pst/StoredNodes.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "MailDll/pst/StoreChecksums.h"
#include "shared/PstCrypt.h"

namespace pst {
namespace {

constexpr std::uint64_t kBidIgnoredBit = 1;
constexpr std::uint64_t kBidInternalBit = 2;
constexpr std::size_t kTreeHeaderSize = 8;
// Subnodes of subnodes are used for a few levels (attachments of embedded messages); deeper
// nesting is taken as damage.
constexpr int kMaxSubnodeNesting = 16;
// Blocks may be shared within a node (two subnodes with the same data or subnode tree), but
// reading the same blocks again and again is bounded: at most this many repeated reads and bytes.
constexpr std::uint64_t kMaxRepeatedReads = 1 << 16;
constexpr std::uint64_t kMaxRepeatedBytes = 64 << 20;

class NodeReading {
public:
    // `readData` false: data blocks are listed by id but neither looked up nor read (a data tree's
    // total is then not checked).
    NodeReading(StoreIo& io, PageRef bbtRoot, bool readData = true)
        : m_io(io), m_form(io.Form()), m_bbtRoot(bbtRoot), m_readData(readData) {}

    NodeData ReadData(std::uint64_t bid) {
        NodeData data;
        if (bid == 0) return data;
        if ((bid & kBidInternalBit) == 0) {
            data.blocks.push_back(ReadDataBlock(bid));
            return data;
        }
        ReadDataTree(bid, 2, data);
        return data;
    }

    std::vector<SubnodeContent> ReadSubnodes(std::uint64_t bid, int nesting) {
        std::vector<SubnodeContent> subnodes;
        if (bid == 0) return subnodes;
        if (nesting > kMaxSubnodeNesting)
            throw StoreIoError("subnode trees nest too deep at block " + HexText(bid));
        const PathStep step(*this, bid);
        const Bytes block = ReadBlock(bid);
        const std::size_t header = m_form.ansi ? 4 : 8;
        const int level = SubnodeLevel(block, bid);
        if (level == 1) {
            for (std::size_t i = 0; i < Count(block, bid, header, 2 * m_form.idSize); ++i) {
                const std::uint64_t leaf = LoadLe(block, header + (2 * i + 1) * m_form.idSize, m_form.idSize);
                const PathStep leafStep(*this, leaf);
                const Bytes leafBlock = ReadBlock(leaf);
                if (SubnodeLevel(leafBlock, leaf) != 0)
                    throw StoreIoError("SIBLOCK " + HexText(bid) + " lists a non-leaf");
                ReadSubnodeLeaf(leafBlock, leaf, nesting, subnodes);
            }
        } else {
            ReadSubnodeLeaf(block, bid, nesting, subnodes);
        }
        return subnodes;
    }

    std::vector<std::uint64_t> TakeBlocks() { return std::move(m_blocks); }

    // The ids of the data blocks under a data tree, in order, without reading them.
    std::vector<std::uint64_t> DataBlockIds(std::uint64_t bid) {
        std::vector<std::uint64_t> ids;
        if (bid == 0) return ids;
        if ((bid & kBidInternalBit) == 0) return {bid & ~kBidIgnoredBit};
        CollectDataBlockIds(bid, 2, ids);
        return ids;
    }

    // The entries of a subnode tree's leaves in order, their own trees not followed.
    std::vector<SubnodeIds> SubnodeEntries(std::uint64_t bid) {
        std::vector<SubnodeIds> entries;
        if (bid == 0) return entries;
        const Bytes block = ReadBlock(bid);
        const std::size_t header = m_form.ansi ? 4 : 8;
        if (SubnodeLevel(block, bid) == 0) {
            AddLeafEntries(block, bid, entries);
            return entries;
        }
        for (std::size_t i = 0; i < Count(block, bid, header, 2 * m_form.idSize); ++i) {
            const std::uint64_t leaf = LoadLe(block, header + (2 * i + 1) * m_form.idSize, m_form.idSize);
            const Bytes leafBlock = ReadBlock(leaf);
            if (SubnodeLevel(leafBlock, leaf) != 0)
                throw StoreIoError("SIBLOCK " + HexText(bid) + " lists a non-leaf");
            AddLeafEntries(leafBlock, leaf, entries);
        }
        return entries;
    }

    // A data block's plain bytes.
    Bytes PlainDataBlock(std::uint64_t bid) {
        if ((bid & kBidInternalBit) != 0) throw StoreIoError("block " + HexText(bid) + " is no data block");
        return ReadDataBlock(bid);
    }

private:
    // A subnode tree block on the way down from the node; meeting it again below itself is a
    // loop.
    class PathStep {
    public:
        PathStep(NodeReading& reading, std::uint64_t bid)
            : m_path(reading.m_path), m_key(bid & ~kBidIgnoredBit) {
            if (!m_path.insert(m_key).second)
                throw StoreIoError("subnode tree block " + HexText(m_key) + " lies below itself");
        }
        ~PathStep() { m_path.erase(m_key); }
        PathStep(const PathStep&) = delete;
        PathStep& operator=(const PathStep&) = delete;

    private:
        std::set<std::uint64_t>& m_path;
        std::uint64_t m_key;
    };

    void ReadSubnodeLeaf(const Bytes& block, std::uint64_t bid, int nesting,
                         std::vector<SubnodeContent>& subnodes) {
        const std::size_t header = m_form.ansi ? 4 : 8;
        const std::size_t w = m_form.idSize;
        for (std::size_t i = 0; i < Count(block, bid, header, 3 * w); ++i) {
            const std::size_t at = header + 3 * i * w;
            SubnodeContent subnode;
            subnode.nid = static_cast<std::uint32_t>(LoadLe(block, at, w));
            subnode.data = ReadData(LoadLe(block, at + w, w));
            subnode.subnodes = ReadSubnodes(LoadLe(block, at + 2 * w, w), nesting + 1);
            subnodes.push_back(std::move(subnode));
        }
    }

    void CollectDataBlockIds(std::uint64_t bid, int highestLevel, std::vector<std::uint64_t>& ids) {
        const Bytes block = ReadBlock(bid);
        if (block.size() < kTreeHeaderSize || block[0] != 1 || block[1] < 1 || block[1] > highestLevel)
            throw StoreIoError("block " + HexText(bid) + " is not a data tree block of a fitting level");
        for (std::size_t i = 0; i < Count(block, bid, kTreeHeaderSize, m_form.idSize); ++i) {
            const std::uint64_t child = LoadLe(block, kTreeHeaderSize + i * m_form.idSize, m_form.idSize);
            if (block[1] == 2) {
                CollectDataBlockIds(child, 1, ids);
            } else {
                if (child & kBidInternalBit)
                    throw StoreIoError("XBLOCK " + HexText(bid) + " lists a tree block");
                ids.push_back(child & ~kBidIgnoredBit);
            }
        }
    }

    void AddLeafEntries(const Bytes& block, std::uint64_t bid, std::vector<SubnodeIds>& entries) const {
        const std::size_t header = m_form.ansi ? 4 : 8;
        const std::size_t w = m_form.idSize;
        for (std::size_t i = 0; i < Count(block, bid, header, 3 * w); ++i) {
            const std::size_t at = header + 3 * i * w;
            entries.push_back({static_cast<std::uint32_t>(LoadLe(block, at, w)), LoadLe(block, at + w, w),
                               LoadLe(block, at + 2 * w, w)});
        }
    }

    int SubnodeLevel(const Bytes& block, std::uint64_t bid) const {
        if (block.size() < 4 || block[0] != 2 || block[1] > 1)
            throw StoreIoError("block " + HexText(bid) + " is not a subnode tree block");
        return block[1];
    }

    // An XBLOCK (level 1) or XXBLOCK (level 2): its data blocks appended in order.
    std::uint64_t ReadDataTree(std::uint64_t bid, int highestLevel, NodeData& data) {
        const Bytes block = ReadBlock(bid);
        if (block.size() < kTreeHeaderSize || block[0] != 1 || block[1] < 1 || block[1] > highestLevel)
            throw StoreIoError("block " + HexText(bid) + " is not a data tree block of a fitting level");
        const int level = block[1];
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < Count(block, bid, kTreeHeaderSize, m_form.idSize); ++i) {
            const std::uint64_t child = LoadLe(block, kTreeHeaderSize + i * m_form.idSize, m_form.idSize);
            if (level == 2) {
                total += ReadDataTree(child, 1, data);
            } else {
                if (child & kBidInternalBit)
                    throw StoreIoError("XBLOCK " + HexText(bid) + " lists a tree block");
                data.blocks.push_back(ReadDataBlock(child));
                total += data.blocks.back().size();
            }
        }
        if (m_readData && total != LoadLe(block, 4, 4))
            throw StoreIoError("data tree block " + HexText(bid) + " has a wrong total size");
        return total;
    }

    std::size_t Count(const Bytes& block, std::uint64_t bid, std::size_t header,
                      std::size_t entrySize) const {
        const std::size_t count = LoadLe(block, 2, 2);
        if (header > block.size() || count > (block.size() - header) / entrySize)
            throw StoreIoError("tree block " + HexText(bid) + " counts more entries than it holds");
        return count;
    }

    Bytes ReadDataBlock(std::uint64_t bid) {
        if (!m_readData) {
            const std::uint64_t key = bid & ~kBidIgnoredBit;
            if (m_seen.insert(key).second) m_blocks.push_back(key);
            return {};
        }
        Bytes block = ReadBlock(bid);
        if (m_io.Encoding() == BlockEncoding::Permute) pstcrypt::PermuteDecode(block.data(), block.size());
        return block;
    }

    BlockEntry Locate(std::uint64_t key) {
        const auto entry = FindBlock(m_io, m_bbtRoot, key);
        if (!entry) throw StoreIoError("block " + HexText(key) + " is missing from the block B-tree");
        if (entry->size > kMaxStoredBlock - m_form.blockTrailerSize)
            throw StoreIoError("block " + HexText(key) + " is larger than a block can be");
        return *entry;
    }

    // The stored bytes of the block (cb of them), checked, and counted as used by the node.
    Bytes ReadBlock(std::uint64_t bid) {
        const std::uint64_t key = bid & ~kBidIgnoredBit;
        const BlockEntry entry = Locate(key);
        if (m_seen.insert(key).second) {
            m_blocks.push_back(key);
        } else if (++m_repeatedReads > kMaxRepeatedReads ||
                   (m_repeatedBytes += entry.size) > kMaxRepeatedBytes) {
            throw StoreIoError("the node uses block " + HexText(key) + " and others again too often");
        }
        const std::size_t total =
            (entry.size + m_form.blockTrailerSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
        Bytes stored = m_io.Read(entry.offset, total);
        if (stored.size() != total) throw StoreIoError("block " + HexText(key) + " is cut short");
        CheckTrailer(stored, entry, key);
        stored.resize(entry.size);
        return stored;
    }

    void CheckTrailer(const Bytes& stored, const BlockEntry& entry, std::uint64_t key) const {
        const std::size_t at = stored.size() - m_form.blockTrailerSize;
        const std::uint64_t id = LoadLe(stored, m_form.ansi ? at + 4 : at + 8, m_form.ansi ? 4 : 8);
        const auto crc = static_cast<std::uint32_t>(LoadLe(stored, m_form.ansi ? at + 8 : at + 4, 4));
        const std::string where = "block " + HexText(key) + " at " + HexText(entry.offset);
        if (LoadLe(stored, at, 2) != entry.size)
            throw StoreIoError(where + " has a size other than its entry's");
        if ((id & ~kBidIgnoredBit) != key) throw StoreIoError(where + " carries another block id");
        if (LoadLe(stored, at + 2, 2) != StoreSignature(entry.offset, id))
            throw StoreIoError(where + " has a wrong signature");
        if (crc != StoreCrc(std::span<const std::uint8_t>(stored).first(entry.size)))
            throw StoreIoError(where + " fails its CRC");
    }

    StoreIo& m_io;
    const StoreForm& m_form;
    PageRef m_bbtRoot;
    std::set<std::uint64_t> m_seen;  // every block read so far
    std::set<std::uint64_t> m_path;  // subnode tree blocks from the node down to the one read
    std::uint64_t m_repeatedReads = 0;
    std::uint64_t m_repeatedBytes = 0;
    bool m_readData = true;
    std::vector<std::uint64_t> m_blocks;
};

}  // namespace

std::optional<StoredNode> ReadStoredNode(StoreIo& io, PageRef nbtRoot, PageRef bbtRoot, std::uint32_t nid) {
    const auto entry = FindNode(io, nbtRoot, nid);
    if (!entry) return std::nullopt;
    NodeReading reading(io, bbtRoot);
    StoredNode node;
    node.entry = *entry;
    node.content.nid = entry->nid;
    node.content.parentNid = entry->parentNid;
    node.content.data = reading.ReadData(entry->dataBid);
    node.content.subnodes = reading.ReadSubnodes(entry->subnodeBid, 0);
    node.blocks = reading.TakeBlocks();
    return node;
}

std::optional<NodeBlocks> ListStoredNodeBlocks(StoreIo& io, PageRef nbtRoot, PageRef bbtRoot,
                                               std::uint32_t nid) {
    const auto entry = FindNode(io, nbtRoot, nid);
    if (!entry) return std::nullopt;
    NodeBlocks listed{*entry, ListTreeBlocks(io, bbtRoot, entry->dataBid, entry->subnodeBid)};
    return listed;
}

std::vector<std::uint64_t> ListTreeBlocks(StoreIo& io, PageRef bbtRoot, std::uint64_t dataBid,
                                          std::uint64_t subnodeBid) {
    NodeReading reading(io, bbtRoot, false);
    reading.ReadData(dataBid);
    reading.ReadSubnodes(subnodeBid, 0);
    return reading.TakeBlocks();
}

std::vector<std::uint64_t> ReadDataBlockIds(StoreIo& io, PageRef bbtRoot, std::uint64_t bid) {
    return NodeReading(io, bbtRoot).DataBlockIds(bid);
}

std::vector<SubnodeIds> ReadSubnodeEntries(StoreIo& io, PageRef bbtRoot, std::uint64_t bid) {
    return NodeReading(io, bbtRoot).SubnodeEntries(bid);
}

Bytes ReadPlainDataBlock(StoreIo& io, PageRef bbtRoot, std::uint64_t bid) {
    return NodeReading(io, bbtRoot).PlainDataBlock(bid);
}

}  // namespace pst
