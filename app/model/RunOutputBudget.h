// How much one run (a save or an export of many messages) may read out of one store. A store
// whose messages or attachments share their data (damage, or a crafted file) would otherwise give
// out the same bytes once per sharer, and a small file could fill a disk. The run may take a
// multiple of what the store can hold (its size; sixteen times that in the 4 KiB-page layout,
// whose blocks may be compressed, as the parser library bounds one value) and a floor for the
// smallest stores. Stores do share blocks legitimately (copies of a message may keep one set of
// blocks: a 185 KiB store of 294 copies reads about 33 times its size), so the multiple is ample.
// The bytes counted are those of the records the run consumes: values, spilled values and saved
// attachment files. Once the run has taken its allowance, the rest is not read and counts as
// failed with ExhaustedText().
#pragma once

#include <cstdint>
#include <string>

class CMessageInfo;

class CRunOutputBudget {
public:
    // Times what the store can hold; and the floor: four times the smallest bound the parser
    // library gives one value.
    static constexpr std::uint64_t kRepeats = 64;
    static constexpr std::uint64_t kCompressionBound = 16;
    static constexpr std::uint64_t kFloorBytes = std::uint64_t{4} << 20;

    // The allowance for a store file of this size, whose blocks may be compressed or not.
    CRunOutputBudget(std::uint64_t storeFileBytes, bool compressedBlocks);
    // The allowance for the store file at the path, by its size and the layout its header names
    // (the floor when it can't be read).
    static CRunOutputBudget ForStoreFile(const std::wstring& storePath);

    // True once the run has taken its whole allowance: nothing more is to be read.
    bool Exhausted() const { return m_taken >= m_allowance; }
    void Take(std::uint64_t bytes) { m_taken += bytes; }
    std::uint64_t Allowance() const { return m_allowance; }
    std::uint64_t Taken() const { return m_taken; }
    // Why an item is not read once the allowance is taken.
    std::wstring ExhaustedText() const;

    // The bytes of a filled record: every value's bytes (a spilled value's file), and the files
    // its attachments were saved to.
    static std::uint64_t RecordBytes(const CMessageInfo& record);
    // The bytes of a saved file (0 when it is not there).
    static std::uint64_t FileBytes(const std::wstring& path);

private:
    std::uint64_t m_allowance;
    std::uint64_t m_taken = 0;
};
