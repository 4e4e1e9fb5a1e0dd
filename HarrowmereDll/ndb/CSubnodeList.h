// The subnodes of one node, in the order the subnode tree lists them: each with its node id,
// its data block id and its own subnode block id. Filled by the subnode tree reader; owned by
// the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct SubnodeEntry {
    std::uint64_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
};

class CSubnodeList {
public:
    void Add(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid) {
        m_firstByNid.emplace(nid, m_entries.size());
        m_entries.push_back({nid, dataBid, subnodeBid});
    }
    // The first entry with the node id, or null. One hash look-up, as callers look up every
    // entry of a list that a damaged store can make very long.
    const SubnodeEntry* Find(std::uint64_t nid) const;
    const std::vector<SubnodeEntry>& Entries() const { return m_entries; }
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<SubnodeEntry> m_entries;
    std::unordered_map<std::uint64_t, std::size_t> m_firstByNid;  // node id -> index of its first entry
};
