// The message store level: the message store node (0x21) and the root folder (0x122) exist; every
// normal folder node has its hierarchy, contents and associated contents table nodes as readable
// tables, and the contents and hierarchy tables' row counts agree with the folder's content count
// and has-subfolders flag. The associated content count is not compared: stores the mail client
// exported itself keep a count there while leaving the associated table empty. Node data is read
// through the block B-tree collected earlier and decoded with the header's encoding; the heap,
// property context and table context parsing is the reader's.
#include <optional>

#include "HarrowmereDll/ltp/PropertyContext.h"
#include "HarrowmereDll/ltp/TableContext.h"
#include "bench/pstcheck/NodeData.h"

namespace pstcheck {

namespace {
constexpr std::uint32_t kMessageStoreNid = 0x21, kRootFolderNid = 0x122;
constexpr std::uint32_t kNormalFolder = 0x02, kHierarchyTable = 0x0D, kContentsTable = 0x0E,
                        kAssocContentsTable = 0x0F;
constexpr std::uint16_t kContentCount = 0x3602, kSubfolders = 0x360A;
// The 4-byte inline value of a property, when the node is a property context holding it.
std::optional<std::uint32_t> InlineProperty(const HeapBlockList& blocks, std::uint16_t id) {
    const CHeapOnNode heap(blocks);
    std::vector<PcRecord> records;
    if (!heap.IsValid() || !propertycontext::ReadRecords(heap, false, records)) return std::nullopt;
    for (const auto& r : records)
        if (r.id == id && propertycontext::IsInlineType(r.type)) return r.hnid;
    return std::nullopt;
}

std::optional<std::size_t> RowCount(const HeapBlockList& blocks) {
    const CHeapOnNode heap(blocks);
    CTableContext table(heap);
    if (!heap.IsValid() || !table.Open()) return std::nullopt;
    return table.RowCount();
}

void CheckFolder(StoreImage& s, const NodeReader& reader, std::uint32_t nid) {
    const std::string where = "folder " + Hex(nid);
    const auto folder = reader.Blocks(nid);
    std::optional<std::size_t> rows[3];
    const std::uint32_t kinds[3] = {kHierarchyTable, kContentsTable, kAssocContentsTable};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t table = (nid & ~0x1Fu) | kinds[i];
        if (!reader.Exists(table)) {
            s.Find(where, "table node " + Hex(table) + " is missing");
            continue;
        }
        rows[i] = RowCount(reader.Blocks(table));
        if (!rows[i]) s.Find(where, "table node " + Hex(table) + " is not a readable table");
    }
    const auto contents = InlineProperty(folder, kContentCount);
    const auto subfolders = InlineProperty(folder, kSubfolders);
    if (rows[1] && contents && *contents != *rows[1])
        s.Find(where, "content count " + std::to_string(*contents) + " but the contents table has " +
                          std::to_string(*rows[1]) + " rows");
    if (rows[0] && subfolders && ((*subfolders & 0xFF) != 0) != (*rows[0] > 0))
        s.Find(where, "has-subfolders flag disagrees with the hierarchy table's " + std::to_string(*rows[0]) +
                          " rows");
}
}  // namespace

void CheckFolders(StoreImage& store) {
    const NodeReader reader(store);
    for (auto [nid, name] :
         {std::pair{kMessageStoreNid, "message store"}, std::pair{kRootFolderNid, "root folder"}})
        if (!reader.Exists(nid))
            store.Find("node B-tree", std::string(name) + " node " + Hex(nid) + " is missing");
    for (const auto& node : store.nbt)
        if ((node.nid & 0x1F) == kNormalFolder) CheckFolder(store, reader, node.nid);
}

}  // namespace pstcheck
