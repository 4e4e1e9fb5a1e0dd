// Reads a compound file (version 3 or 4) from memory or from a file, trusting nothing in it:
// every sector number is checked against the file, every chain is followed at most once around
// (a loop ends it as damage), the directory tree is walked once without recursion and every
// entry belongs to the first storage that reaches it (one reached again, from another storage
// or from its own, is not followed), and a stream is read only up to the caller's limit.
// All the reading of streams together is held to a few times the file's size, so that a file
// naming one stream over and over can't be made to cost more than that; a reader is therefore
// used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MailDll/cfb/CompoundFileFormat.h"
#include "platform/Files.h"

namespace cfb {

class CompoundFileReader {
public:
    using EntryId = std::uint32_t;
    static constexpr EntryId kRoot = 0;

    struct Entry {
        std::wstring name;
        EntryType type = EntryType::Unused;
        std::uint32_t left = kNoStream;
        std::uint32_t right = kNoStream;
        std::uint32_t child = kNoStream;
        std::array<std::uint8_t, 16> clsid{};
        std::uint32_t start = kEndOfChain;
        std::uint64_t size = 0;
    };

    // Reads the file's tables and directory. False, with ErrorText() saying why, when it is no
    // usable compound file.
    bool Open(std::vector<std::uint8_t> bytes);
    bool OpenFile(const std::wstring& path);
    const std::wstring& ErrorText() const { return m_error; }

    const Entry* EntryAt(EntryId id) const { return id < m_entries.size() ? &m_entries[id] : nullptr; }
    // The entries directly below a storage, in directory order; none for an entry the walk from
    // the root does not reach as a storage.
    std::vector<EntryId> Children(EntryId storage) const;
    // The child of the storage with the name, compared as the directory compares names.
    std::optional<EntryId> Find(EntryId storage, const std::wstring& name) const;
    // A stream's bytes; false when the entry is no stream, is larger than maxBytes or its chain
    // does not hold its whole size, or when the file's reading allowance can't pay for it.
    bool ReadStream(EntryId id, std::vector<std::uint8_t>& out, std::size_t maxBytes) const;

private:
    bool Load();
    bool Fail(const std::wstring& why);
    // Gives every entry to the first storage that reaches it, walking down from the root.
    void FindChildren();
    // Gives the entries of the sibling tree below the storage that no storage has yet.
    void ClaimSiblings(EntryId storage, std::vector<bool>& claimed, std::vector<EntryId>& storages);
    bool ReadStreamBytes(EntryId id, std::vector<std::uint8_t>& out, std::size_t maxBytes) const;
    bool ReadSector(std::uint32_t sector, std::span<std::uint8_t> out) const;
    // The sectors of a chain, at most `limit` of them; false when the chain is broken or loops.
    bool Chain(const std::vector<std::uint32_t>& table, std::uint32_t first, std::size_t limit,
               std::vector<std::uint32_t>& sectors) const;
    // A stream's chain of `needed` sectors or more, followed only as far as the reading allowance
    // pays for, which is charged with every sector followed; false when the chain is broken,
    // loops, is too short or can't be paid for.
    bool PaidChain(const std::vector<std::uint32_t>& table, std::uint32_t first, std::size_t sectorSize,
                   std::size_t needed, std::vector<std::uint32_t>& sectors) const;

    std::vector<std::uint8_t> m_bytes;  // the file in memory, or empty when read from m_file
    platform::ReadWriteFile m_file;
    std::uint64_t m_fileSize = 0;
    std::size_t m_sectorSize = 512;
    std::uint64_t m_sectorCount = 0;
    bool m_version3 = true;
    std::uint32_t m_miniCutoff = kMiniStreamCutoff;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<std::uint32_t> m_miniStreamSectors;
    std::vector<Entry> m_entries;
    std::vector<std::vector<EntryId>> m_children;  // by storage, in directory order
    // What the reading of streams may still cost, in bytes: the sectors of their chains are
    // charged, whether or not the read succeeds.
    mutable std::uint64_t m_readAllowance = 0;
    std::wstring m_error;
};

}  // namespace cfb
