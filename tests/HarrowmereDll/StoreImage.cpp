#include "tests/HarrowmereDll/StoreImage.h"

#include <zlib.h>

#include "shared/ParserProtocol.h"
#include "shared/PstCrypt.h"

namespace storeimage {

namespace {
constexpr std::size_t kHeaderArea = 4096;
}

StoreImage::StoreImage(StoreLayout layout, std::uint8_t crypt) : m_layout(layout), m_bytes(kHeaderArea, 0) {
    const bool ansi = layout == StoreLayout::Ansi;
    const std::uint16_t version = ansi ? 14 : layout == StoreLayout::Unicode ? 23 : 36;
    m_bytes[8] = 'S';
    m_bytes[9] = 'M';
    Put(m_bytes, 10, version, 2);
    m_bytes[ansi ? 461 : 513] = crypt;
}

void StoreImage::Put(Bytes& at, std::size_t offset, std::uint64_t value, std::size_t width) const {
    for (std::size_t i = 0; i < width; ++i) at.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

PageTrailer StoreImage::Kind(std::uint8_t type, int level) const {
    const bool nbtLeaf = type == kNbtPageType && level == 0;
    switch (m_layout) {
        case StoreLayout::Ansi:
            return nbtLeaf ? PageTrailer{type, 0, 31, 16, level} : PageTrailer{type, 0, 41, 12, level};
        case StoreLayout::Unicode:
            return nbtLeaf ? PageTrailer{type, 0, 15, 32, level} : PageTrailer{type, 0, 20, 24, level};
        case StoreLayout::FourK:
            break;
    }
    return nbtLeaf ? PageTrailer{type, 0, 126, 32, level} : PageTrailer{type, 0, 169, 24, level};
}

void StoreImage::SetTrailer(Bytes& page, const PageTrailer& t) const {
    switch (m_layout) {
        case StoreLayout::Ansi:
            page.at(496) = static_cast<std::uint8_t>(t.count),
            page.at(497) = static_cast<std::uint8_t>(t.maxEntries);
            page.at(498) = static_cast<std::uint8_t>(t.entrySize),
            page.at(499) = static_cast<std::uint8_t>(t.level);
            page.at(500) = t.type, page.at(501) = t.type;
            break;
        case StoreLayout::Unicode:
            page.at(488) = static_cast<std::uint8_t>(t.count),
            page.at(489) = static_cast<std::uint8_t>(t.maxEntries);
            page.at(490) = static_cast<std::uint8_t>(t.entrySize),
            page.at(491) = static_cast<std::uint8_t>(t.level);
            page.at(496) = t.type, page.at(497) = t.type;
            break;
        case StoreLayout::FourK:
            Put(page, 4056, static_cast<std::uint64_t>(t.count), 2),
                Put(page, 4058, static_cast<std::uint64_t>(t.maxEntries), 2);
            page.at(4060) = static_cast<std::uint8_t>(t.entrySize),
            page.at(4061) = static_cast<std::uint8_t>(t.level);
            page.at(4072) = t.type, page.at(4073) = t.type;
            break;
    }
}

Bytes StoreImage::BbtLeaf(const std::vector<BbtLeafEntry>& entries) const {
    Bytes page(PageSize(), 0);
    PageTrailer trailer = Kind(kBbtPageType, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = i * static_cast<std::size_t>(trailer.entrySize);
        const auto& e = entries[i];
        if (m_layout == StoreLayout::Ansi) {
            Put(page, at, e.bid, 4), Put(page, at + 4, static_cast<std::uint64_t>(e.offset), 4),
                Put(page, at + 8, e.size, 2);
        } else {
            Put(page, at, e.bid, 8), Put(page, at + 8, static_cast<std::uint64_t>(e.offset), 8),
                Put(page, at + 16, e.size, 2);
        }
    }
    trailer.count = static_cast<int>(entries.size());
    SetTrailer(page, trailer);
    return page;
}

Bytes StoreImage::NbtLeaf(const std::vector<NbtLeafEntry>& entries) const {
    Bytes page(PageSize(), 0);
    PageTrailer trailer = Kind(kNbtPageType, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = i * static_cast<std::size_t>(trailer.entrySize);
        const auto& e = entries[i];
        const std::size_t w = m_layout == StoreLayout::Ansi ? 4 : 8;
        Put(page, at, e.nid, w), Put(page, at + w, e.dataBid, w), Put(page, at + 2 * w, e.subnodeBid, w);
        Put(page, at + 3 * w, e.parentNid, 4);
    }
    trailer.count = static_cast<int>(entries.size());
    SetTrailer(page, trailer);
    return page;
}

Bytes StoreImage::Intermediate(std::uint8_t type, const std::vector<BtIntermediateEntry>& entries) const {
    Bytes page(PageSize(), 0);
    PageTrailer trailer = Kind(type, 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = i * static_cast<std::size_t>(trailer.entrySize);
        const std::size_t w = m_layout == StoreLayout::Ansi ? 4 : 8;
        Put(page, at, entries[i].key, w),
            Put(page, at + 2 * w, static_cast<std::uint64_t>(entries[i].childPage), w);
    }
    trailer.count = static_cast<int>(entries.size());
    SetTrailer(page, trailer);
    return page;
}

std::int64_t StoreImage::AddBlock(std::uint64_t bid, const Bytes& bytes) {
    m_bytes.resize((m_bytes.size() + 63) / 64 * 64, 0);
    const auto offset = static_cast<std::int64_t>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_blocks.push_back({bid, offset, static_cast<std::uint16_t>(bytes.size())});
    return offset;
}

std::int64_t StoreImage::AddPage(const Bytes& page) {
    m_bytes.resize((m_bytes.size() + PageSize() - 1) / PageSize() * PageSize(), 0);
    const auto offset = static_cast<std::int64_t>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), page.begin(), page.end());
    return offset;
}

void StoreImage::SetRoots(std::int64_t nbtRoot, std::int64_t bbtRoot) {
    if (m_layout == StoreLayout::Ansi) {
        Put(m_bytes, 188, static_cast<std::uint64_t>(nbtRoot), 4),
            Put(m_bytes, 196, static_cast<std::uint64_t>(bbtRoot), 4);
    } else {
        Put(m_bytes, 224, static_cast<std::uint64_t>(nbtRoot), 8),
            Put(m_bytes, 240, static_cast<std::uint64_t>(bbtRoot), 8);
    }
}

std::wstring StoreImage::Write(const testsupport::TempFolder& folder, const std::wstring& name) const {
    return folder.WriteFile(name, m_bytes);
}

std::unique_ptr<CKRPstParcer> StoreImage::Open(const testsupport::TempFolder& folder,
                                               const std::wstring& name) const {
    auto parser = std::make_unique<CKRPstParcer>(folder.Path(), 0);
    if (!parser->OpenStore(Write(folder, name))) return nullptr;
    parser->SetStopFlag(STOP_FLAG_RUN);
    return parser;
}

Bytes Permuted(Bytes bytes) {
    pstcrypt::PermuteEncode(bytes.data(), bytes.size());
    return bytes;
}

Bytes Cyclic(Bytes bytes, std::uint32_t key) {
    pstcrypt::CyclicEncode(bytes.data(), bytes.size(), key);
    return bytes;
}

Bytes Compressed(const Bytes& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6);
    out.resize(size);
    return out;
}

Bytes HeapBlock(std::uint8_t seed, std::size_t size) {
    Bytes block(size);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(seed + i * 7);
    block[0] = 0x0C, block[1] = 0x00, block[2] = 0xEC, block[3] = 0xBC;
    return block;
}

bool CyclicStandIn(std::uint8_t* buffer, std::size_t length, std::uint32_t key) {
    pstcrypt::CyclicDecode(buffer, length, key);
    return true;
}

bool InflateStandIn(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& inflated) {
    inflated.assign(kMaxBlockSize + 1, 0);
    uLongf size = static_cast<uLongf>(inflated.size());
    const int result = uncompress(inflated.data(), &size, data, static_cast<uLong>(length));
    if (result != Z_OK || size > kMaxBlockSize) {
        inflated.clear();
        return false;
    }
    inflated.resize(size);
    return true;
}

bool FailingCyclic(std::uint8_t*, std::size_t, std::uint32_t) { return false; }

bool FailingInflate(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>& inflated) {
    inflated.clear();
    return false;
}

}  // namespace storeimage
