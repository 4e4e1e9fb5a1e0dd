// The B-tree pages read last, kept so that the pages every look-up passes through (the roots and
// the upper levels) are read from the store once rather than on every look-up. A fixed number of
// pages is kept; the oldest makes room for a new one. The store is never written while it is
// open, so a kept page never goes stale.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "HarrowmereDll/ndb/BTreePage.h"

class CBtPageCache {
public:
    static constexpr std::size_t kPages = 256;

    // Copies the kept page at the offset into the buffer; false when it is not kept (or was kept
    // with another size).
    bool Find(std::int64_t offset, std::uint8_t* page, std::size_t size) const {
        const auto it = m_slots.find(offset);
        if (it == m_slots.end() || m_pages[it->second].size() != size) return false;
        std::memcpy(page, m_pages[it->second].data(), size);
        return true;
    }

    void Add(std::int64_t offset, const std::uint8_t* page, std::size_t size) {
        if (size > kMaxPageSize || m_slots.contains(offset)) return;
        std::size_t slot = 0;
        if (m_pages.size() < kPages) {
            // Each slot holds its page alone, at the page's own size: the slots are never moved
            // as more are added, and a 512-byte page takes no 4 KiB.
            m_pages.emplace_back();
            m_offsets.push_back(offset);
            slot = m_pages.size() - 1;
        } else {
            slot = m_next;
            m_next = (m_next + 1) % kPages;
            m_slots.erase(m_offsets[slot]);
            m_offsets[slot] = offset;
        }
        m_pages[slot].assign(page, page + size);
        m_slots[offset] = slot;
    }

private:
    std::vector<std::vector<std::uint8_t>> m_pages;         // each slot's page
    std::vector<std::int64_t> m_offsets;                    // the offset each slot holds
    std::unordered_map<std::int64_t, std::size_t> m_slots;  // offset to slot
    std::size_t m_next = 0;                                 // the slot replaced next once all are used
};
