// The store's name-to-id map as it grows: named properties (a property set and a number or a
// name) get store-local ids from 0x8000 up, the same name always the same id.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "MailDll/message/PropertyBag.h"
#include "MailDll/pst/NodeContent.h"

namespace pst {

inline constexpr std::uint32_t kNameMapNid = 0x61;

class NamedPropertyMap {
public:
    // Starts from the map node the empty store has. Throws std::runtime_error when it cannot be read.
    explicit NamedPropertyMap(const NodeData& mapNode);

    // The property's id in the store, a new one for a name the map lacks. Throws std::length_error
    // when no id is left.
    std::uint16_t IdFor(const mail::NamedPropertyKey& key);

    // The map node (node id and no parent set) with every name given out so far.
    NodeContent Build() const;

private:
    // Property set, kind (1: a name) and the number or the name's UTF-16 bytes.
    using Key = std::tuple<mail::GuidBytes, bool, std::uint32_t, std::vector<std::uint8_t>>;

    mail::GuidBytes GuidAt(std::uint16_t guidIndex) const;
    std::uint16_t GuidIndex(const mail::GuidBytes& guid);

    std::uint32_t m_bucketCount = 0;
    std::vector<std::uint8_t> m_guids, m_entries, m_strings;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_buckets;
    std::map<Key, std::uint16_t> m_ids;
    std::uint32_t m_nextIndex = 0;
};

}  // namespace pst
