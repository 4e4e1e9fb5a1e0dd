// A store file held in a byte vector for the copy-on-write tests. Without maps it hands out space
// at the end of the bytes; over a whole store image it keeps the AMap bitmaps instead, hands out
// space they give as free (never space released since the last commit) and can write the maps
// back. Every read, allocation and release is recorded for the tests to check.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "MailDll/pst/AllocationMaps.h"
#include "MailDll/pst/PageTrailer.h"
#include "MailDll/pst/StoreIo.h"

namespace memoryio {

class MemoryStoreIo : public pst::StoreIo {
public:
    MemoryStoreIo(const pst::StoreForm& form, pst::BlockEncoding encoding, pst::Bytes bytes,
                  bool useMaps = false)
        : m_form(form), m_encoding(encoding), m_bytes(std::move(bytes)), m_useMaps(useMaps) {
        if (m_useMaps) LoadMaps();
    }

    const pst::StoreForm& Form() const override { return m_form; }
    pst::BlockEncoding Encoding() const override { return m_encoding; }

    pst::Bytes Read(std::uint64_t offset, std::size_t size) override {
        ++m_reads;
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            throw pst::StoreIoError("read past the end of the store");
        return pst::Bytes(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                          m_bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset + bytes.size() > m_bytes.size()) m_bytes.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::uint64_t AllocatePage() override { return Allocate(pst::kPageSize, pst::kPageSize); }
    std::uint64_t AllocateBlock(std::size_t size) override { return Allocate(size, pst::kBlockAlignment); }
    void Release(std::uint64_t offset, std::size_t size) override { m_released.push_back({offset, size}); }

    // Frees what was released since the last commit (maps only).
    void Commit() {
        if (m_useMaps)
            for (const auto& [offset, size] : m_released) Mark(offset, size, false);
        m_released.clear();
        m_allocated.clear();
    }
    // Writes the AMap pages of every range back; returns the bytes they give as free.
    std::uint64_t WriteMaps() {
        std::uint64_t free = 0;
        for (std::size_t range = 0; range < Ranges(); ++range) {
            std::array<std::uint8_t, pst::kPageSize> page{};
            for (std::uint64_t bit = 0; bit < kUnitsPerRange; ++bit) {
                if (m_used[range * kUnitsPerRange + bit])
                    page[m_form.mapBitsOffset + bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
                else
                    free += 64;
            }
            const std::uint64_t at = RangeStart(range);
            pst::SealPage(page, m_form, pst::kPageAMap, at, at, false);
            Write(at, page);
        }
        return free;
    }

    pst::Bytes& Bytes() { return m_bytes; }
    const std::vector<std::pair<std::uint64_t, std::size_t>>& Released() const { return m_released; }
    const std::vector<std::pair<std::uint64_t, std::size_t>>& Allocated() const { return m_allocated; }
    std::size_t Reads() const { return m_reads; }
    std::uint64_t LastAMap() const { return RangeStart(Ranges() - 1); }

private:
    static constexpr std::uint64_t kUnitsPerRange = pst::kAMapSpan / 64;
    static std::uint64_t RangeStart(std::uint64_t range) { return pst::kFirstAMap + range * pst::kAMapSpan; }
    std::size_t Ranges() const { return m_used.size() / kUnitsPerRange; }
    // The map pages that start a range: its AMap, and a PMap after every eighth (the tests stay
    // far below the ranges that would also need free-map pages).
    static std::uint64_t MapPages(std::uint64_t range) { return range % 8 == 0 ? 2 : 1; }

    std::uint64_t Allocate(std::size_t size, std::uint64_t alignment) {
        const std::uint64_t offset = m_useMaps ? FindFree(size, alignment / 64) : AtEnd(size, alignment);
        m_allocated.push_back({offset, size});
        return offset;
    }

    std::uint64_t AtEnd(std::size_t size, std::uint64_t alignment) {
        const std::uint64_t offset = (m_bytes.size() + alignment - 1) / alignment * alignment;
        m_bytes.resize(offset + size, 0);
        return offset;
    }

    // First fit inside one range; the file grows by a range (its map pages allocated) when
    // nothing fits.
    std::uint64_t FindFree(std::size_t size, std::uint64_t unitAlignment) {
        const std::uint64_t units = (size + 63) / 64;
        for (std::uint64_t start = 0;; start += unitAlignment) {
            if (start + units > m_used.size()) AddRange();
            if (start / kUnitsPerRange != (start + units - 1) / kUnitsPerRange) continue;
            std::uint64_t run = 0;
            while (run < units && !m_used[start + run]) ++run;
            if (run < units) continue;
            const std::uint64_t offset = pst::kFirstAMap + start * 64;
            Mark(offset, size, true);
            return offset;
        }
    }

    void AddRange() {
        const std::uint64_t range = Ranges();
        m_used.resize(m_used.size() + kUnitsPerRange, false);
        m_bytes.resize(RangeStart(range + 1), 0);
        Mark(RangeStart(range), MapPages(range) * pst::kPageSize, true);
        if (MapPages(range) == 2) {
            std::array<std::uint8_t, pst::kPageSize> pmap{};
            std::fill_n(pmap.begin() + static_cast<std::ptrdiff_t>(m_form.mapBitsOffset), 496, 0xFF);
            const std::uint64_t at = RangeStart(range) + pst::kPageSize;
            pst::SealPage(pmap, m_form, pst::kPagePMap, at, at, false);
            Write(at, pmap);
        }
    }

    void Mark(std::uint64_t offset, std::size_t size, bool used) {
        for (std::uint64_t unit = (offset - pst::kFirstAMap) / 64;
             unit < (offset + size - pst::kFirstAMap + 63) / 64; ++unit)
            m_used[unit] = used;
    }

    void LoadMaps() {
        for (std::uint64_t range = 0; RangeStart(range + 1) <= m_bytes.size(); ++range) {
            const std::uint64_t at = RangeStart(range);
            for (std::uint64_t bit = 0; bit < kUnitsPerRange; ++bit)
                m_used.push_back((m_bytes[at + m_form.mapBitsOffset + bit / 8] & (0x80u >> (bit % 8))) != 0);
        }
    }

    const pst::StoreForm& m_form;
    pst::BlockEncoding m_encoding;
    pst::Bytes m_bytes;
    bool m_useMaps;
    std::vector<bool> m_used;  // one entry per 64 bytes from the first AMap (maps only)
    std::vector<std::pair<std::uint64_t, std::size_t>> m_released, m_allocated;
    std::size_t m_reads = 0;
};

}  // namespace memoryio
