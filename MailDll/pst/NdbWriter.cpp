// The order of a new store's making: blocks of the nodes in node id order (block ids and offsets
// both increasing), the node B-tree, the block B-tree (each block referenced once, counted as the
// usual client counts it: once for the tree and once for the reference), the maps, the density
// list, then the whole image to a temporary file with the header written last, and the rename.
#include "MailDll/pst/NdbWriter.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "MailDll/pst/AllocationMaps.h"
#include "MailDll/pst/BTreeWriter.h"
#include "MailDll/pst/BlockWriter.h"
#include "MailDll/pst/HeaderWriter.h"
#include "MailDll/pst/MapPages.h"
#include "MailDll/pst/NodeTrees.h"
#include "MailDll/pst/PageTrailer.h"

namespace pst {
namespace {

constexpr std::uint16_t kReferencesOfABlock = 2;
constexpr std::uint32_t kNidTypeMask = 0x1F;

// rgnid as a new store has it: node index 0x400 for most types, search folders (type 3) from
// 0x4000, normal messages (type 4) from 0x10000, associated messages (type 8) from 0x8000; then
// past every node written.
std::array<std::uint32_t, 32> NextNodeIndexes(const std::vector<NodeEntry>& nodes) {
    std::array<std::uint32_t, 32> next;
    next.fill(0x400);
    next[3] = 0x4000;
    next[4] = 0x10000;
    next[8] = 0x8000;
    for (const auto& node : nodes) {
        auto& slot = next[node.nid & kNidTypeMask];
        slot = std::max(slot, (node.nid >> 5) + 1);
    }
    return next;
}

bool WriteNodes(const std::vector<NodeContent>& nodes, BlockWriter& blocks, std::vector<NodeEntry>& entries,
                std::string& errorText) {
    std::vector<const NodeContent*> sorted;
    for (const auto& node : nodes) sorted.push_back(&node);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->nid < b->nid; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i]->nid == sorted[i - 1]->nid) {
            errorText = "two nodes have the same node id";
            return false;
        }
        NodeEntry entry{sorted[i]->nid, 0, 0, sorted[i]->parentNid};
        if (!WriteDataTree(blocks, sorted[i]->data, entry.dataBid, errorText) ||
            !WriteSubnodeTree(blocks, sorted[i]->subnodes, entry.subnodeBid, errorText))
            return false;
        entries.push_back(entry);
    }
    return true;
}

// The density list page at its fixed place: no entries (nothing is free to compact), signed.
void WriteDensityList(const StoreForm& form, FileImage& image, PageIds& ids) {
    std::array<std::uint8_t, kPageSize> page{};
    SealPage(page, form, kPageDList, kDListOffset, ids.next++, true);
    image.Put(kDListOffset, page);
}

bool WriteFile(const std::wstring& path, const Bytes& image, const Bytes& header, std::string& errorText) {
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    temporary += L".writing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.seekp(0);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.flush();
        if (!out) {
            errorText = "the store file could not be written";
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        errorText = "the store file could not be put in place: " + error.message();
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

bool WriteNewStore(const std::wstring& path, const std::vector<NodeContent>& nodes,
                   const NewStoreOptions& options, std::string& errorText) {
    const StoreForm& form = StoreFormOf(options.kind);
    FileImage image;
    FileSpace space;
    BlockWriter blocks(form, options.encoding, image, space);
    std::vector<NodeEntry> nodeEntries;
    if (!WriteNodes(nodes, blocks, nodeEntries, errorText)) return false;

    std::vector<BlockEntry> blockEntries;
    for (const auto& block : blocks.Blocks())
        blockEntries.push_back({block.bid, block.offset, block.size, kReferencesOfABlock});
    PageIds pageIds;
    HeaderFields fields;
    fields.nbtRoot = WriteNodeBTree(form, nodeEntries, image, space, pageIds);
    fields.bbtRoot = WriteBlockBTree(form, blockEntries, image, space, pageIds);
    if (form.ansi && space.End() > RangeStart(kFirstFPMapRange)) {
        errorText = "the store is too large for the 32-bit layout";
        return false;
    }
    const MapSummary maps = space.WriteMaps(form, image);
    if (!form.ansi) WriteDensityList(form, image, pageIds);

    fields.nextBid = blocks.NextBid();
    fields.nextPageId = pageIds.next;
    fields.unique = 1;
    fields.nextNids = NextNodeIndexes(nodeEntries);
    fields.fileEnd = maps.fileEnd;
    fields.lastAMap = maps.lastAMap;
    fields.amapFree = maps.freeBytes;
    fields.cryptMethod = options.encoding == BlockEncoding::Permute ? 1 : 0;
    return WriteFile(path, image.Contents(), BuildHeader(form, fields), errorText);
}

}  // namespace pst
