// The structure checker's face: checks a store file's header, B-tree pages, blocks and allocation
// maps the way a strict checker would, reading only, and lists every fault it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pstcheck {

// One fault: where names the structure and its file offset, what says what is wrong.
struct Finding {
    std::string where;
    std::string what;
};

struct Report {
    bool opened = false;  // false when the file could not be read as a store at all
    std::vector<Finding> findings;
    std::uint64_t nodes = 0, blocks = 0, pages = 0;  // counted B-tree leaf entries and pages
    bool ok() const { return opened && findings.empty(); }
};

// Checks the store at path. Reads only; never writes. Never throws for damaged input.
Report CheckStore(const std::wstring& path);

}  // namespace pstcheck
