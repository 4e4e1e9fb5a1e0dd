// The name-to-id map and its stream readers (see NamedPropertyMap.h).
#include "HarrowmereDll/ltp/NamedPropertyMap.h"

#include <cstdio>

#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "shared/PropertyIds.h"

namespace {

constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kEntrySize = 8;

}  // namespace

void CNamedPropertyMap::Add(std::uint32_t nameKey, std::uint16_t propIndex, const std::wstring& guidText,
                            const std::wstring& nameText) {
    NamedPropertyEntry entry;
    entry.nameKey = nameKey;
    entry.propertyId = propid::kFirstNamed + propIndex;
    entry.guidText = guidText.empty() ? guidText : L"{" + guidText + L"}";
    entry.nameText = nameText;
    m_firstById.emplace(entry.propertyId, m_entries.size());
    m_entries.push_back(std::move(entry));
}

const NamedPropertyEntry* CNamedPropertyMap::Find(std::uint32_t propertyId) const {
    const auto it = m_firstById.find(propertyId);
    return it == m_firstById.end() ? nullptr : &m_entries[it->second];
}

std::wstring FormatGuid(const std::uint8_t* bytes) {
    if (!bytes) return {};
    const std::uint8_t* b = bytes;
    char text[40];
    std::snprintf(text, sizeof text, "%.2x%.2x%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return std::wstring(text, text + 36);
}

void ReadNameidGuidStream(std::span<const std::uint8_t> stream, std::vector<std::wstring>& guids) {
    for (std::size_t offset = 0; offset + kGuidSize <= stream.size(); offset += kGuidSize)
        guids.push_back(FormatGuid(stream.data() + offset));
}

bool ReadNameidString(std::span<const std::uint8_t> stream, std::uint32_t offset, std::wstring& name) {
    name.clear();
    const ByteReader reader(stream);
    if (!reader.Has(offset, 4)) return false;
    const std::uint32_t length = reader.U32(offset);
    const std::span<const std::uint8_t> text = reader.Slice(std::size_t{offset} + 4, length);
    if (text.size() != length) return false;
    name = platform::WideFromUtf16Le(text);
    return true;
}

void ReadNameidEntryStream(std::span<const std::uint8_t> entries, const std::vector<std::wstring>& guids,
                           std::span<const std::uint8_t> strings, CNamedPropertyMap& map) {
    const ByteReader reader(entries);
    for (std::size_t offset = 0; reader.Has(offset, kEntrySize); offset += kEntrySize) {
        const std::uint32_t propertyId = reader.U32(offset);
        const std::uint16_t flags = reader.U16(offset + 4);
        const std::uint16_t propIndex = reader.U16(offset + 6);
        const bool stringNamed = (flags & 1) != 0;
        const std::size_t guidIndex = flags >> 1;

        std::wstring guidText;
        if (guidIndex == 1) {
            guidText = nameid::kPsMapi;
        } else if (guidIndex >= 3 && guidIndex - 3 < guids.size()) {
            guidText = guids[guidIndex - 3];
        } else {
            guidText = nameid::kPsPublicStrings;
        }
        std::wstring nameText;
        if (stringNamed) ReadNameidString(strings, propertyId, nameText);
        map.Add(propertyId, propIndex, guidText, nameText);
    }
}
