// Writing a new store file from its nodes: every node's data and subnodes as blocks, the node
// and block B-trees, the allocation maps, the density list page (64-bit layout) and the header.
#pragma once

#include <string>
#include <vector>

#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/StoreForm.h"

namespace pst {

// Writes the nodes as a new store at the path (a temporary file beside it, renamed over the path
// when whole); false with a text when a node cannot be stored (repeated node ids, a block or tree
// past its capacity, a store too large for this writer) or the file cannot be written.
bool WriteNewStore(const std::wstring& path, const std::vector<NodeContent>& nodes,
                   const NewStoreOptions& options, std::string& errorText);

}  // namespace pst
