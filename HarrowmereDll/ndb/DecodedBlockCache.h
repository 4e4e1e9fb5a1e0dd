// Blocks the block decoder program has decoded or inflated for a store, kept so that a block the
// reader meets again (a message's blocks are read for its row and again for its information;
// blocks shared by many messages) is not sent to the decoder twice. Entries are found by their
// stored bytes, compared whole, so a damaged store whose ids name other bytes gets no wrong
// answer. An entry made from bytes read at a known place in the store file is also found by that
// place, so that the reader need not read a block again to learn that its answer is kept: the
// store is never written while it is open, so the bytes at a place do not change (the cache of
// stored blocks relies on the same). The cache holds at most a fixed number of bytes, stored and
// decoded together; the oldest entries make room for new ones. Blocks sent ahead in a batch are
// added here before the reader asks for them, so one batch is kept well below the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

class CDecodedBlockCache {
public:
    enum class Kind : std::uint8_t { Cyclic, Inflate };

    explicit CDecodedBlockCache(std::size_t capacityBytes = kDefaultCapacity) : m_capacity(capacityBytes) {}

    // The decoded bytes of the stored bytes, when they were decoded before the same way.
    bool Find(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored,
              std::vector<std::uint8_t>& decoded) const;
    bool Contains(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored) const {
        return Lookup(kind, key, stored) != nullptr;
    }
    void Add(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored,
             std::span<const std::uint8_t> decoded);
    // As Add, taking the buffers over rather than copying them; `place`, when not kNoPlace, is
    // where the stored bytes were read in the store file. False when the buffers were not taken
    // (they are left as they were): the answer was kept already, or is too large to keep.
    bool Keep(Kind kind, std::uint32_t key, std::vector<std::uint8_t>&& stored,
              std::vector<std::uint8_t>&& decoded, std::int64_t place = kNoPlace);
    // True when the answer for the block of `storedSize` bytes read at the place is kept.
    bool ContainsAt(std::int64_t place, std::size_t storedSize, Kind kind, std::uint32_t key) const {
        return LookupAt(place, storedSize, kind, key) != nullptr;
    }
    // The kept answer for that block, valid until the cache is next changed; null when none is.
    const std::vector<std::uint8_t>* FindAt(std::int64_t place, std::size_t storedSize, Kind kind,
                                            std::uint32_t key) const {
        const Entry* entry = LookupAt(place, storedSize, kind, key);
        return entry == nullptr ? nullptr : &entry->decoded;
    }

    std::size_t Bytes() const { return m_bytes; }
    static constexpr std::size_t kDefaultCapacity = 8u << 20;
    static constexpr std::int64_t kNoPlace = -1;

private:
    struct Entry {
        Kind kind;
        std::uint32_t key;
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> decoded;
        std::int64_t place = kNoPlace;
    };
    const Entry* Lookup(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored) const;
    const Entry* LookupAt(std::int64_t place, std::size_t storedSize, Kind kind, std::uint32_t key) const;
    static std::uint64_t HashOf(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored);
    void EvictOldest();
    void SetPlace(std::int64_t place, std::uint64_t id);

    std::size_t m_capacity;
    std::size_t m_bytes = 0;
    std::uint64_t m_nextId = 0;
    std::unordered_map<std::uint64_t, Entry> m_entries;              // by id
    std::unordered_multimap<std::uint64_t, std::uint64_t> m_byHash;  // hash to id
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_order;     // (id, hash), oldest first
    std::unordered_map<std::int64_t, std::uint64_t> m_byPlace;       // place in the store to id
};
