// A crafted store whose attached message holds itself, for the tests of attached messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

// The fixture with three levels (a message holding an attached message holding another), its
// second attachment's subnode entry made to name the first attached message's property context
// and subnode tree: the first attached message then holds itself, level after level. Written into
// the folder; its path.
inline std::wstring SelfHoldingStore(const TempFolder& folder) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(FixturePath("hiraoka-msgInMsgInMsg.pst"));
    // A subnode entry's data block id and subnode tree block id, as the store keeps them.
    const auto entry = [](std::uint64_t dataBid, std::uint64_t subnodeBid) {
        std::vector<std::uint8_t> out;
        for (const std::uint64_t value : {dataBid, subnodeBid})
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return out;
    };
    const std::vector<std::uint8_t> inner = entry(0x160, 0x15E);
    const std::vector<std::uint8_t> outer = entry(0x1F0, 0x1EE);
    const auto at = std::search(bytes.begin(), bytes.end(), inner.begin(), inner.end());
    if (at != bytes.end()) std::copy(outer.begin(), outer.end(), at);
    return folder.WriteFile(L"self-holding.pst", bytes);
}

}  // namespace testsupport
