// Crafted stores for the tests: a header of the chosen layout and encoding, pages of either page
// B-tree with their trailers (which a test may then damage), and blocks, written to a file in a
// temporary folder. Also the block decoder stand-ins the tests put into a parser in place of the
// decoder program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HarrowmereDll/CKRPstParcer.h"
#include "HarrowmereDll/ndb/BTreePage.h"
#include "tests/support/TestSupport.h"

namespace storeimage {

using Bytes = std::vector<std::uint8_t>;

struct PageTrailer {
    std::uint8_t type = 0;
    int count = 0;
    int maxEntries = 0;
    int entrySize = 0;
    int level = 0;
};

class StoreImage {
public:
    StoreImage(StoreLayout layout, std::uint8_t crypt);

    StoreLayout Layout() const { return m_layout; }
    std::size_t PageSize() const { return m_layout == StoreLayout::FourK ? 4096 : 512; }
    // The entry size and capacity a page of that kind must show in this layout.
    PageTrailer Kind(std::uint8_t type, int level) const;

    // Appends a block (64-byte aligned) and records its entry for AddBbtOfBlocks.
    std::int64_t AddBlock(std::uint64_t bid, const Bytes& bytes);
    // Appends a page (page aligned) and returns its offset.
    std::int64_t AddPage(const Bytes& page);
    // A leaf page of every block added so far.
    std::int64_t AddBbtOfBlocks() { return AddPage(BbtLeaf(m_blocks)); }

    Bytes BbtLeaf(const std::vector<BbtLeafEntry>& entries) const;
    Bytes NbtLeaf(const std::vector<NbtLeafEntry>& entries) const;
    Bytes Intermediate(std::uint8_t type, const std::vector<BtIntermediateEntry>& entries) const;
    void SetTrailer(Bytes& page, const PageTrailer& trailer) const;

    void SetRoots(std::int64_t nbtRoot, std::int64_t bbtRoot);
    std::int64_t End() const { return static_cast<std::int64_t>(m_bytes.size()); }
    void Truncate(std::int64_t size) { m_bytes.resize(static_cast<std::size_t>(size)); }
    // Writes bytes over the image at an offset inside it.
    void Overwrite(std::int64_t offset, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + offset);
    }
    const std::vector<BbtLeafEntry>& Blocks() const { return m_blocks; }

    std::wstring Write(const testsupport::TempFolder& folder, const std::wstring& name) const;
    // Writes the store and opens it with a parser whose stop flag is set to run.
    std::unique_ptr<CKRPstParcer> Open(const testsupport::TempFolder& folder, const std::wstring& name) const;

private:
    void Put(Bytes& at, std::size_t offset, std::uint64_t value, std::size_t width) const;

    StoreLayout m_layout;
    Bytes m_bytes;
    std::vector<BbtLeafEntry> m_blocks;
};

// Block encodings for crafting blocks.
Bytes Permuted(Bytes bytes);
Bytes Cyclic(Bytes bytes, std::uint32_t key);
Bytes Compressed(const Bytes& bytes);
// A small readable heap block (byte 2 is 0xEC) whose content is marked by the seed.
Bytes HeapBlock(std::uint8_t seed, std::size_t size = 64);

// Decoder stand-ins.
bool CyclicStandIn(std::uint8_t* buffer, std::size_t length, std::uint32_t key);
bool InflateStandIn(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated);
bool FailingCyclic(std::uint8_t* buffer, std::size_t length, std::uint32_t key);
bool FailingInflate(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated);
inline const BlockDecoderCalls kStandIns{&CyclicStandIn, &InflateStandIn};
inline const BlockDecoderCalls kFailingDecoder{&FailingCyclic, &FailingInflate};

}  // namespace storeimage
