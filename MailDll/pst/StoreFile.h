// An existing store file changed in place, copy-on-write, so that a process killed at any point
// leaves a store that opens with everything committed before:
// - before the first allocation after opening or after a commit, the header is rewritten with
//   the AMap-valid flag cleared and flushed, so a reader of a cut-off store rebuilds the maps;
// - blocks and pages only go to space free in the committed store; the map pages themselves are
//   changed in place, and the file grows by whole AMap ranges with their map pages (a file that
//   ends inside its last range first grows to that range's end);
// - a commit flushes the data, writes the header with the new roots (flag still clear) and
//   flushes (the commit point), then frees the space released since the last commit, writes the
//   maps and the density list and flushes, and last writes the header with the flag set and
//   flushes. Once anything was allocated, the maps written include the store's own PMap pages,
//   claiming no free page as the new ones do, and that last header gives the PMaps' free bytes as
//   0.
// The header is always written whole; only the fields this writer owns change, every other byte
// stays as the file had it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MailDll/pst/DiskFile.h"
#include "MailDll/pst/HeaderWriter.h"
#include "MailDll/pst/StoreIo.h"
#include "MailDll/pst/StoreSpace.h"

namespace pst {

class StoreFile final : public StoreIo {
public:
    // Opens an existing store read-write: 512-byte-page Unicode (wVer 23) or ANSI (14/15) stores
    // only (4 KiB-page stores and offline stores are refused with a text), header CRCs must
    // match, the encoding byte must be 0 (none) or 1 (permute; cyclic refused), and the maps must
    // be sound (in a file that ends inside its last range, that range's AMap must mark the space
    // past the end used, as the old client marks it). Maps the header marks invalid are first
    // rebuilt from the committed B-trees (the file cut back to the header's file end, or extended
    // to the end of a last range it ends inside), unless the trees are damaged: then the file is
    // left as it was. Null with a text when the store is refused or the rebuild fails.
    static std::unique_ptr<StoreFile> Open(const std::wstring& path, std::string& errorText);

    // The header fields as last committed (roots, next ids, node indexes, file end...).
    const HeaderFields& Header() const { return m_header; }

    const StoreForm& Form() const override { return m_form; }
    BlockEncoding Encoding() const override;
    Bytes Read(std::uint64_t offset, std::size_t size) override;
    // Only into space allocated since the last commit (the committed store is never overwritten);
    // throws StoreIoError otherwise.
    void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::uint64_t AllocatePage() override;
    std::uint64_t AllocateBlock(std::size_t size) override;
    void Release(std::uint64_t offset, std::size_t size) override;

    // Makes the changes durable. `next` carries the new B-tree roots, bidNextB, bidNextP and
    // rgnid; the file fills in the file end, the last AMap, the free byte counts, the change
    // counter and the encoding byte. False with a text on failure; a failure before the commit
    // point leaves the file as last committed.
    bool Commit(const HeaderFields& next, std::string& errorText);

    // The file's end with everything allocated so far.
    std::uint64_t FileEnd() const { return m_space->End(); }

private:
    StoreFile(const StoreForm& form, Bytes rawHeader, const HeaderFields& header);

    bool RebuildInvalidMaps(std::string& errorText);
    void BeforeFirstChange();
    void WriteHeader(std::uint8_t amapValid);
    void ClearDensityList();

    DiskFile m_file;
    const StoreForm& m_form;
    Bytes m_rawHeader;
    HeaderFields m_header;
    std::optional<StoreSpace> m_space;
    bool m_mapsInvalid = false;                      // the header on disk says the maps are stale
    std::map<std::uint64_t, std::uint64_t> m_fresh;  // allocated since the last commit: offset, size
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_released;  // freed at the next commit
};

}  // namespace pst
