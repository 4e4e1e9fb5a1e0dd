// Where the blocks looked up last lie in the store file, by block id, so that a block met again
// (a message's blocks are looked up for its row, for its information and for each attachment;
// blocks that many messages share) is not searched for again through the block B-tree page by
// page. Only places the B-tree search found are kept, each with the root it was found from, so a
// kept place is exactly what the search would find again: the store is never written while it
// is open. A fixed number of places is kept; when that many are held they are all dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CBlockPlaceCache {
public:
    static constexpr std::size_t kPlaces = 8192;

    // The place of the block found from the root before; false when none is kept.
    bool Find(std::int64_t root, std::uint64_t bid, std::int64_t& offset, std::int64_t& size) const {
        if (root != m_root) return false;
        const auto it = m_places.find(bid);
        if (it == m_places.end()) return false;
        offset = it->second.offset;
        size = it->second.size;
        return true;
    }

    // Keeps the place the search from the root found for the block.
    void Add(std::int64_t root, std::uint64_t bid, std::int64_t offset, std::int64_t size) {
        if (root != m_root || m_places.size() >= kPlaces) {
            m_places.clear();
            m_root = root;
        }
        m_places[bid] = {offset, size};
    }

    void Clear() {
        m_places.clear();
        m_root = kNoRoot;
    }

private:
    struct Place {
        std::int64_t offset = 0;
        std::int64_t size = 0;
    };
    static constexpr std::int64_t kNoRoot = -1;

    std::int64_t m_root = kNoRoot;
    std::unordered_map<std::uint64_t, Place> m_places;  // block id to place
};
