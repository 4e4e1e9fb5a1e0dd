/*
 * Stores each entry once under a growing id, which the hash map, the place map and the age queue
 * all refer to. Add copies its input and hands it to Keep, which looks for a duplicate, evicts
 * until the new entry fits, then registers it. Look-ups do not alter the queue, so eviction
 * follows insertion order, not use.
 */
#include "HarrowmereDll/ndb/DecodedBlockCache.h"

#include <algorithm>
#include <string_view>

std::uint64_t CDecodedBlockCache::HashOf(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored) {
    const std::string_view bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
    // The shift leaves bit 0 to the kind: key 3 with Inflate mixes in 6 and 1. Collisions cost
    // only time, as Lookup compares the full entry.
    return std::hash<std::string_view>{}(bytes) ^ (static_cast<std::uint64_t>(key) << 1) ^
           static_cast<std::uint64_t>(kind);
}

const CDecodedBlockCache::Entry* CDecodedBlockCache::Lookup(Kind kind, std::uint32_t key,
                                                            std::span<const std::uint8_t> stored) const {
    const auto [first, last] = m_byHash.equal_range(HashOf(kind, key, stored));
    for (auto it = first; it != last; ++it) {
        const Entry& entry = m_entries.at(it->second);
        if (entry.kind == kind && entry.key == key && std::ranges::equal(entry.stored, stored)) return &entry;
    }
    return nullptr;
}

bool CDecodedBlockCache::Find(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored,
                              std::vector<std::uint8_t>& decoded) const {
    const Entry* entry = Lookup(kind, key, stored);
    if (entry != nullptr) decoded = entry->decoded;
    return entry != nullptr;
}

void CDecodedBlockCache::Add(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored,
                             std::span<const std::uint8_t> decoded) {
    // Checked before Keep so that a refused block is never copied.
    if (stored.size() + decoded.size() > m_capacity || Contains(kind, key, stored)) return;
    Keep(kind, key, {stored.begin(), stored.end()}, {decoded.begin(), decoded.end()});
}

const CDecodedBlockCache::Entry* CDecodedBlockCache::LookupAt(std::int64_t place, std::size_t storedSize,
                                                              Kind kind, std::uint32_t key) const {
    if (place == kNoPlace) return nullptr;
    const auto found = m_byPlace.find(place);
    if (found == m_byPlace.end()) return nullptr;
    const auto entry = m_entries.find(found->second);
    if (entry == m_entries.end()) return nullptr;
    const Entry& kept = entry->second;
    // A place records only where the bytes start, so the size must match too.
    return kept.kind == kind && kept.key == key && kept.stored.size() == storedSize ? &kept : nullptr;
}

bool CDecodedBlockCache::Keep(Kind kind, std::uint32_t key, std::vector<std::uint8_t>&& stored,
                              std::vector<std::uint8_t>&& decoded, std::int64_t place) {
    const std::size_t size = stored.size() + decoded.size();
    if (size > m_capacity) return false;
    // Hashed before the move below empties the buffer. Nothing is moved before the last refusal,
    // which leaves the caller's buffers intact.
    const std::uint64_t hash = HashOf(kind, key, stored);
    const auto [first, last] = m_byHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        Entry& entry = m_entries.at(it->second);
        if (entry.kind == kind && entry.key == key && entry.stored == stored) {
            // An entry made without a place gains one here; a place already set stays.
            if (entry.place == kNoPlace && place != kNoPlace) {
                entry.place = place;
                SetPlace(place, it->second);
            }
            return false;
        }
    }
    while (m_bytes + size > m_capacity && !m_order.empty()) EvictOldest();
    // With capacity 100, 90 bytes held and 30 coming, evicting entries of 15 and 10 leaves 65, and
    // 95 fits.
    const std::uint64_t id = m_nextId++;
    m_entries.emplace(id, Entry{kind, key, std::move(stored), std::move(decoded), place});
    m_byHash.emplace(hash, id);
    m_order.emplace_back(id, hash);
    m_bytes += size;
    if (place != kNoPlace) SetPlace(place, id);
    return true;
}

void CDecodedBlockCache::SetPlace(std::int64_t place, std::uint64_t id) {
    // A place names the entry made last from its bytes; an older one keeps only its bytes as key.
    const auto [it, added] = m_byPlace.try_emplace(place, id);
    if (added || it->second == id) return;
    // Without this, evicting the older entry would erase the place now naming the newer one.
    if (const auto older = m_entries.find(it->second); older != m_entries.end())
        older->second.place = kNoPlace;
    it->second = id;
}

void CDecodedBlockCache::EvictOldest() {
    // Copied, not referenced, because the pop destroys the front element.
    const auto [id, hash] = m_order.front();
    m_order.pop_front();
    const auto entry = m_entries.find(id);
    if (entry != m_entries.end()) {
        m_bytes -= entry->second.stored.size() + entry->second.decoded.size();
        if (entry->second.place != kNoPlace) m_byPlace.erase(entry->second.place);
        m_entries.erase(entry);
    }
    const auto [first, last] = m_byHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // Other entries may share the hash, so only the pair with this id goes.
        if (it->second == id) {
            m_byHash.erase(it);
            break;
        }
    }
}
