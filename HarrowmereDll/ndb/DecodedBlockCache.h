// Blocks the block decoder program has decoded or inflated for a store, kept so that a block the
// reader meets again (a message's blocks are read for its row and again for its information;
// blocks shared by many messages) is not sent to the decoder twice. Entries are found by their
// stored bytes, compared whole, so a damaged store whose ids name other bytes gets no wrong
// answer. The cache holds at most a fixed number of bytes, stored and decoded together; the
// oldest entries make room for new ones. Blocks sent ahead in a batch are added here before the
// reader asks for them, so one batch is kept well below the capacity.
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
    // As Add, taking the buffers over rather than copying them.
    void Keep(Kind kind, std::uint32_t key, std::vector<std::uint8_t>&& stored,
              std::vector<std::uint8_t>&& decoded);

    std::size_t Bytes() const { return m_bytes; }
    static constexpr std::size_t kDefaultCapacity = 8u << 20;

private:
    struct Entry {
        Kind kind;
        std::uint32_t key;
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> decoded;
    };
    const Entry* Lookup(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored) const;
    static std::uint64_t HashOf(Kind kind, std::uint32_t key, std::span<const std::uint8_t> stored);
    void EvictOldest();

    std::size_t m_capacity;
    std::size_t m_bytes = 0;
    std::uint64_t m_nextId = 0;
    std::unordered_map<std::uint64_t, Entry> m_entries;              // by id
    std::unordered_multimap<std::uint64_t, std::uint64_t> m_byHash;  // hash to id
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_order;     // (id, hash), oldest first
};
