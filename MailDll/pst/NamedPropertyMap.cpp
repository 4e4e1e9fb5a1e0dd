// The name-to-id map node: the bucket count (property 0x0001), the GUID stream (0x0002, 16 bytes
// per property set; set index 1 is the MAPI set, 2 the public strings, 3 on the stream's entries),
// the entry stream (0x0003: per name its number or the offset of its name in the string stream,
// the set index shifted left by one with bit 0 set for a name, and its position; its id is
// 0x8000 + the position), the string stream (0x0004: per name its byte length, its UTF-16 bytes,
// padding to 4 bytes) and one property 0x1000 + bucket per used hash bucket listing its entries
// with the hash key (the number, or the CRC of the name's bytes) in place of the number or
// offset; an entry's bucket is (key xor the set-and-kind field) modulo the bucket count.
#include "MailDll/pst/NamedPropertyMap.h"

#include <algorithm>
#include <stdexcept>

#include "MailDll/pst/ContextReader.h"
#include "MailDll/pst/HeapBuilder.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/StoreChecksums.h"

namespace pst {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kLong = 0x0003, kBinary = 0x0102;
constexpr std::uint32_t kLastIndex = 0x7FFE;
constexpr std::uint32_t kMaxBuckets = 0x7000;  // bucket properties 0x1000 + bucket stay below 0x8000

std::uint32_t ReadLe(const Bytes& bytes, std::size_t at, std::size_t width) {
    if (at + width > bytes.size()) throw std::runtime_error("name-to-id map too short");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

Bytes Utf16(const std::wstring& text) {
    Bytes bytes;
    for (const wchar_t ch : text) {
        const auto code = static_cast<std::uint32_t>(ch);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            AppendLittleEndian(bytes, 0xD800 + ((code - 0x10000) >> 10), 2);
            AppendLittleEndian(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF), 2);
        } else {
            AppendLittleEndian(bytes, code <= 0xFFFF ? code : 0xFFFD, 2);
        }
    }
    return bytes;
}

}  // namespace

NamedPropertyMap::NamedPropertyMap(const NodeContent& mapNode) {
    for (auto& property : ReadPropertyContext(mapNode)) {  // in id order: the count comes first
        if (property.id == 0x0001) {
            m_bucketCount = ReadLe(property.value, 0, 4);
        } else if (property.id == 0x0002) {
            m_guids = std::move(property.value);
        } else if (property.id == 0x0003) {
            m_entries = std::move(property.value);
        } else if (property.id == 0x0004) {
            m_strings = std::move(property.value);
        } else if (property.id >= 0x1000 && property.id < 0x1000 + m_bucketCount) {
            m_buckets[property.id - 0x1000u] = std::move(property.value);
        } else {
            m_others.push_back(std::move(property));
        }
    }
    if (m_bucketCount == 0 || m_bucketCount > kMaxBuckets)
        throw std::runtime_error("name-to-id map without a usable bucket count");
    if (m_entries.size() % 8 != 0 || m_guids.size() % 16 != 0)
        throw std::runtime_error("name-to-id map stream of part records");
    for (std::size_t at = 0; at + 8 <= m_entries.size(); at += 8) {
        const std::uint32_t first = ReadLe(m_entries, at, 4);
        const auto field = static_cast<std::uint16_t>(ReadLe(m_entries, at + 4, 2));
        const std::uint32_t index = ReadLe(m_entries, at + 6, 2);
        const bool isName = (field & 1) != 0;
        Bytes name;
        if (isName) {
            const std::uint32_t length = ReadLe(m_strings, first, 4);
            if (first + 4 + std::size_t{length} > m_strings.size())
                throw std::runtime_error("name past the string stream");
            name.assign(m_strings.begin() + first + 4, m_strings.begin() + first + 4 + length);
        }
        // A name listed twice keeps the id of its first entry, as readers find it.
        m_ids.emplace(Key{GuidAt(field >> 1), isName, isName ? 0 : first, name},
                      static_cast<std::uint16_t>(0x8000 + index));
        m_nextIndex = std::max(m_nextIndex, index + 1);
    }
}

mail::GuidBytes NamedPropertyMap::GuidAt(std::uint16_t guidIndex) const {
    if (guidIndex == 1) return mail::kPsMapi;
    if (guidIndex == 2) return mail::kPsPublicStrings;
    mail::GuidBytes guid{};
    const std::size_t at = (guidIndex - 3u) * 16;
    if (guidIndex < 3 || at + 16 > m_guids.size())
        throw std::runtime_error("property set index past the GUID stream");
    std::copy_n(m_guids.begin() + static_cast<std::ptrdiff_t>(at), 16, guid.begin());
    return guid;
}

std::uint16_t NamedPropertyMap::GuidIndex(const mail::GuidBytes& guid) {
    if (guid == mail::kPsMapi) return 1;
    if (guid == mail::kPsPublicStrings) return 2;
    for (std::size_t at = 0; at + 16 <= m_guids.size(); at += 16)
        if (std::equal(guid.begin(), guid.end(), m_guids.begin() + static_cast<std::ptrdiff_t>(at)))
            return static_cast<std::uint16_t>(3 + at / 16);
    if (m_guids.size() / 16 + 3 > 0x7FFF) throw std::length_error("no room for another property set");
    m_guids.insert(m_guids.end(), guid.begin(), guid.end());
    return static_cast<std::uint16_t>(3 + m_guids.size() / 16 - 1);
}

std::uint16_t NamedPropertyMap::IdFor(const mail::NamedPropertyKey& key) {
    const Bytes name = key.isString ? Utf16(key.name) : Bytes{};
    const Key mapKey{key.propertySet, key.isString, key.isString ? 0 : key.number, name};
    if (const auto found = m_ids.find(mapKey); found != m_ids.end()) return found->second;
    if (m_nextIndex > kLastIndex) throw std::length_error("no named property id left");
    const auto field = static_cast<std::uint16_t>(GuidIndex(key.propertySet) << 1 | (key.isString ? 1 : 0));
    std::uint32_t first = key.number, hashKey = key.number;
    if (key.isString) {
        hashKey = StoreCrc(name);
        m_strings.resize((m_strings.size() + 3) & ~std::size_t{3}, 0);  // names start 4-byte aligned
        first = static_cast<std::uint32_t>(m_strings.size());
        AppendLittleEndian(m_strings, name.size(), 4);
        m_strings.insert(m_strings.end(), name.begin(), name.end());
        m_strings.resize((m_strings.size() + 3) & ~std::size_t{3}, 0);
    }
    const auto addRecord = [&](Bytes& target, std::uint32_t value) {
        AppendLittleEndian(target, value, 4);
        AppendLittleEndian(target, field, 2);
        AppendLittleEndian(target, m_nextIndex, 2);
    };
    addRecord(m_entries, first);
    addRecord(m_buckets[(hashKey ^ field) % m_bucketCount], hashKey);
    const auto id = static_cast<std::uint16_t>(0x8000 + m_nextIndex++);
    m_ids[mapKey] = id;
    return id;
}

NodeContent NamedPropertyMap::Build() const {
    Bytes count;
    AppendLittleEndian(count, m_bucketCount, 4);
    std::vector<PcProperty> properties{{0x0001, kLong, count},
                                       {0x0002, kBinary, m_guids},
                                       {0x0003, kBinary, m_entries},
                                       {0x0004, kBinary, m_strings}};
    for (const auto& [bucket, records] : m_buckets)
        properties.push_back({static_cast<std::uint16_t>(0x1000 + bucket), kBinary, records});
    properties.insert(properties.end(), m_others.begin(), m_others.end());
    NodeContent node = BuildPropertyContext(properties);
    node.nid = kNameMapNid;
    return node;
}

}  // namespace pst
