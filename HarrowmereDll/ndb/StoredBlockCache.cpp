/*
 * Keeps recently read blocks keyed by file offset and drops the earliest added first until a new
 * one fits; a hit in Find doesn't renew a block's turn.
 */
#include "HarrowmereDll/ndb/StoredBlockCache.h"

#include <algorithm>

bool CStoredBlockCache::Find(std::int64_t offset, std::span<std::uint8_t> block) const {
    const auto entry = m_entries.find(offset);
    if (entry == m_entries.end() || entry->second.bytes.size() != block.size()) return false;
    std::ranges::copy(entry->second.bytes, block.begin());
    return true;
}

void CStoredBlockCache::Add(std::int64_t offset, std::span<const std::uint8_t> block) {
    if (block.size() > m_capacity) return;
    if (const auto kept = m_entries.find(offset); kept != m_entries.end()) Remove(kept);
    while (m_bytes + block.size() > m_capacity && !m_order.empty()) {
        const auto [oldest, stamp] = m_order.front();
        m_order.pop_front();
        const auto entry = m_entries.find(oldest);
        // An offset added twice leaves its earlier pair in the queue; that pair's stamp differs
        // from the live entry's, so it frees nothing and the newer bytes keep their own turn.
        if (entry != m_entries.end() && entry->second.stamp == stamp) Remove(entry);
    }
    const std::uint64_t stamp = m_nextStamp++;
    m_entries.emplace(offset, Entry{stamp, {block.begin(), block.end()}});
    m_order.emplace_back(offset, stamp);
    m_bytes += block.size();
}

void CStoredBlockCache::Remove(std::unordered_map<std::int64_t, Entry>::iterator entry) {
    m_bytes -= entry->second.bytes.size();
    m_entries.erase(entry);
}
