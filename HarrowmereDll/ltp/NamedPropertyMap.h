// The store's name-to-id map (node 0x61): which property set and which numeric or string name
// each store-local named property id (0x8000 and up) stands for. Its three streams are read
// from the node's property context: the GUID stream (16 bytes per GUID), the entry stream
// (8-byte NAMEID records) and the string stream (names, each a 32-bit byte length followed by
// UTF-16LE text, 4-byte aligned).
//
// Validated here: only whole GUIDs and whole entries are read; a string name is read only when
// its offset, its length field and its text all lie inside the string stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One entry of the map, in entry-stream order.
struct NamedPropertyEntry {
    std::uint32_t nameKey = 0;     // dwPropertyID: the numeric name, or the string name's offset
    std::uint32_t propertyId = 0;  // 0x8000 + wPropIdx: the store-local property id
    std::wstring guidText;         // "{...}" property set GUID; empty when none
    std::wstring nameText;         // the string name; empty for numeric names
};

class CNamedPropertyMap {
public:
    // Appends an entry; a non-empty GUID text is put in braces.
    void Add(std::uint32_t nameKey, std::uint16_t propIndex, const std::wstring& guidText,
             const std::wstring& nameText);
    // The first entry with this store-local property id, or null (one hash look-up: a message
    // with many named values must not cost entries x values).
    const NamedPropertyEntry* Find(std::uint32_t propertyId) const;
    const std::vector<NamedPropertyEntry>& Entries() const { return m_entries; }
    std::size_t Size() const { return m_entries.size(); }

private:
    std::vector<NamedPropertyEntry> m_entries;
    std::unordered_map<std::uint32_t, std::size_t> m_firstById;  // property id -> index of its first entry
};

namespace nameid {

// Property ids of the three streams in node 0x61's property context.
inline constexpr std::uint16_t kGuidStreamId = 0x0002;
inline constexpr std::uint16_t kEntryStreamId = 0x0003;
inline constexpr std::uint16_t kStringStreamId = 0x0004;
// Property set texts of GUID indexes 1 and 2 (and of entries whose set is unknown).
inline constexpr const wchar_t* kPsMapi = L"00020328-0000-0000-C000-000000000046";
inline constexpr const wchar_t* kPsPublicStrings = L"00020329-0000-0000-C000-000000000046";

}  // namespace nameid

// The GUID text of 16 bytes in GUID structure order, lower-case hexadecimal without braces;
// empty for null bytes.
std::wstring FormatGuid(const std::uint8_t* bytes);

// Appends the text of every whole 16-byte GUID of the stream.
void ReadNameidGuidStream(std::span<const std::uint8_t> stream, std::vector<std::wstring>& guids);

// The name at the offset of the string stream; false when it does not lie inside the stream.
bool ReadNameidString(std::span<const std::uint8_t> stream, std::uint32_t offset, std::wstring& name);

// Adds every whole 8-byte entry of the entry stream to the map. The GUID index gives the set
// (1 PS_MAPI, 2 PS_PUBLIC_STRINGS, from 3 the GUID stream; any other index PS_PUBLIC_STRINGS);
// a string-named entry's name is read from the string stream at its dwPropertyID.
void ReadNameidEntryStream(std::span<const std::uint8_t> entries, const std::vector<std::wstring>& guids,
                           std::span<const std::uint8_t> strings, CNamedPropertyMap& map);
