// The named property map of a message file: every named property of the message, its recipients,
// its attachments and its attached messages gets the number 0x8000 + its place in the map. The
// map's storage holds the property sets (other than the two well-known ones), one entry per name
// and the string names, plus the look-up streams that lead from a name to its entry.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "MailDll/cfb/CompoundFileReader.h"
#include "MailDll/cfb/CompoundFileWriter.h"
#include "MailDll/message/PropertyBag.h"

namespace msg {

inline constexpr std::uint16_t kFirstNamedId = 0x8000;
inline constexpr std::size_t kMaxNamedProperties = 0x7FFF;

class NamedPropertyMapping {
public:
    // The number of the name, adding it to the map when it is new; none when the map is full.
    std::optional<std::uint16_t> IdFor(const mail::NamedPropertyKey& key);
    // Writes the map's storage under the root.
    void Write(cfb::CompoundFileWriter& file) const;

    // Reads the map of a file (an empty map when it has none); names whose entries are damaged
    // are left out, and their numbers stay unnamed.
    void Read(const cfb::CompoundFileReader& file);
    // The name with the number; none when the map has no such entry.
    const mail::NamedPropertyKey* KeyFor(std::uint16_t id) const;

private:
    // Fills the index of the places from the keys.
    void IndexPlaces();

    std::vector<mail::NamedPropertyKey> m_keys;  // by number - 0x8000
    std::vector<bool> m_known;                   // read maps: the entry was usable
    // The places of the keys by their hashes (a message can name hundreds of properties).
    std::unordered_multimap<std::size_t, std::size_t> m_placesByHash;
};

}  // namespace msg
