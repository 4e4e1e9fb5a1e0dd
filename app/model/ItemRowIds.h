// The ids that a listed message's row keeps so that the message can be read again from the
// parser library: its node id, the ids of its data block and subnode block (full 64 bits), and
// whether it was found by the deep scan.
#pragma once

#include <cstdint>

struct ItemRowIds {
    std::uint32_t nodeId = 0;
    std::uint64_t dataBlockId = 0;
    std::uint64_t subnodeBlockId = 0;
    bool recovered = false;
};
