// Where the block readers append block data: the end of an open file (subnode data, data trees
// spilled for the property readers) or a buffer that refuses to grow past one block buffer
// (the data-tree assembly of the block decoding), or a list that keeps each block apart (the
// blocks of a heap). Append returns false when the reader must stop.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "HarrowmereDll/ndb/BTreePage.h"
#include "platform/Files.h"

class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual bool Append(std::span<const std::uint8_t> bytes) = 0;
    // True when the blocks appended go out of the process (into a file) and are not read again
    // from here: the blocks of a data tree read for such a sink are not kept as stored.
    virtual bool PassesBlocksOn() const { return false; }
};

// Appends to a file, up to a number of bytes: the first block that would pass it ends the
// reading and marks the data as cut. Blocks are gathered and written kWriteBytes at a time (a
// block that size or larger on its own), so small files cost one write; Finish writes the rest.
// A write the system refuses (a full disk, a file size limit) ends the reading too and keeps the
// system's error number.
class FileBlockSink final : public BlockSink {
public:
    static constexpr std::size_t kWriteBytes = 64 * 1024;

    // `end` is where the file ends when the caller knows it (0 for a file just made), -1 when not.
    explicit FileBlockSink(platform::ReadWriteFile& file, std::uint64_t limit = UINT64_MAX,
                           std::int64_t end = -1)
        : m_file(file), m_left(limit), m_end(end) {}
    ~FileBlockSink() override { Finish(); }
    FileBlockSink(const FileBlockSink&) = delete;
    FileBlockSink& operator=(const FileBlockSink&) = delete;

    bool Append(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > m_left) {
            m_overLimit = true;
            return false;
        }
        m_left -= bytes.size();
        if (bytes.empty()) return true;
        if (m_pending.size() + bytes.size() > kWriteBytes && !Finish()) return false;
        if (bytes.size() >= kWriteBytes) return Write(bytes);
        if (m_pending.capacity() == 0) m_pending.reserve(kWriteBytes);
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        return true;
    }
    // Writes the blocks gathered so far; false when a write was refused, now or before.
    bool Finish() {
        if (!m_pending.empty() && m_writeError == 0) Write(m_pending);
        m_pending.clear();
        return m_writeError == 0;
    }
    bool PassesBlocksOn() const override { return true; }
    bool OverLimit() const { return m_overLimit; }
    // The system's error number of the write that failed; 0 while every write succeeded (after
    // Finish).
    int WriteError() const { return m_writeError; }
    // Where the file ends after the appends (after Finish); -1 when nothing was appended to a
    // file of unknown end.
    std::int64_t End() const { return m_end; }

private:
    bool Write(std::span<const std::uint8_t> bytes) {
        // The end of the file is asked once; after that the sink knows where it writes.
        if (m_end < 0) m_end = m_file.Size();
        if (m_end < 0 || !m_file.WriteAt(m_end, bytes.data(), bytes.size())) {
            m_writeError = m_file.LastError() != 0 ? m_file.LastError() : EIO;
            return false;
        }
        m_end += static_cast<std::int64_t>(bytes.size());
        return true;
    }

    platform::ReadWriteFile& m_file;
    std::uint64_t m_left;
    std::int64_t m_end;
    std::vector<std::uint8_t> m_pending;  // blocks appended and not yet written
    bool m_overLimit = false;
    int m_writeError = 0;
};

class BoundedBlockSink final : public BlockSink {
public:
    explicit BoundedBlockSink(std::vector<std::uint8_t>& data) : m_data(data) {}
    bool Append(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > kMaxBlockSize - m_data.size()) {
            m_overflowed = true;
            return false;
        }
        m_data.insert(m_data.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool Overflowed() const { return m_overflowed; }

private:
    std::vector<std::uint8_t>& m_data;
    bool m_overflowed = false;
};

// Keeps each appended block as a block of its own, up to a total size; the first block that
// would pass it ends the reading (the blocks before it are kept).
class BlockListSink final : public BlockSink {
public:
    BlockListSink(std::vector<std::vector<std::uint8_t>>& blocks, std::size_t maxTotal)
        : m_blocks(blocks), m_left(maxTotal) {}
    bool Append(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > m_left) return false;
        m_left -= bytes.size();
        m_blocks.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

private:
    std::vector<std::vector<std::uint8_t>>& m_blocks;
    std::size_t m_left;
};
