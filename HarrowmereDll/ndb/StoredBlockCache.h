// The stored bytes of the blocks read last, by their place in the store file, so that a block the
// reader meets again soon costs no second read of the file: a block read ahead for the decoder and
// read again for its message, a subnode tree read for each of a message's attachments, a message
// read for its row and again for its information. The cache holds at most a fixed number of
// bytes; the oldest blocks make room for new ones. The store is never written while it is open,
// so a kept block never goes stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

class CStoredBlockCache {
public:
    explicit CStoredBlockCache(std::size_t capacityBytes = kDefaultCapacity) : m_capacity(capacityBytes) {}

    // Copies the kept bytes at the offset into the block when as many were kept as it holds.
    bool Find(std::int64_t offset, std::span<std::uint8_t> block) const;
    // Keeps the bytes read at the offset (in place of others kept there).
    void Add(std::int64_t offset, std::span<const std::uint8_t> block);

    std::size_t Bytes() const { return m_bytes; }
    static constexpr std::size_t kDefaultCapacity = 1u << 20;

private:
    struct Entry {
        std::uint64_t stamp = 0;  // which of the offset's places in m_order is its own
        std::vector<std::uint8_t> bytes;
    };
    void Remove(std::unordered_map<std::int64_t, Entry>::iterator entry);

    std::size_t m_capacity;
    std::size_t m_bytes = 0;
    std::uint64_t m_nextStamp = 0;
    std::unordered_map<std::int64_t, Entry> m_entries;           // by offset
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_order;  // (offset, stamp), oldest first
};
