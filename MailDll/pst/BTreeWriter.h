// The node B-tree and the block B-tree of a new store, built bottom-up from their leaf entries
// in key order: full leaf pages, then levels of intermediate pages whose entries carry each
// child's first key, its page id and offset, up to a single root page.
#pragma once

#include <cstdint>
#include <vector>

#include "MailDll/pst/AllocationMaps.h"
#include "MailDll/pst/FileImage.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

struct NodeEntry {
    std::uint32_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    std::uint32_t parentNid = 0;
};

struct BlockEntry {
    std::uint64_t bid = 0;
    std::uint64_t offset = 0;
    std::uint16_t size = 0;
    std::uint16_t references = 0;  // cRef
};

// Id and offset of a page (a BREF).
struct PageRef {
    std::uint64_t id = 0;
    std::uint64_t offset = 0;
};

// Page ids in the order pages are made (bidNextP is the next one).
struct PageIds {
    std::uint64_t next = 1;
};

// Each writes the tree (one empty leaf when there are no entries) and gives its root. Entries
// must be sorted by key without repeats.
PageRef WriteNodeBTree(const StoreForm& form, const std::vector<NodeEntry>& entries, FileImage& image,
                       FileSpace& space, PageIds& ids);
PageRef WriteBlockBTree(const StoreForm& form, const std::vector<BlockEntry>& entries, FileImage& image,
                        FileSpace& space, PageIds& ids);

}  // namespace pst
