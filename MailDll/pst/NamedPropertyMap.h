// The store's name-to-id map as it grows: named properties (a property set and a number or a
// name) get store-local ids from 0x8000 up, the same name always the same id.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "MailDll/message/PropertyBag.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/PropertyContextBuilder.h"

namespace pst {

inline constexpr std::uint32_t kNameMapNid = 0x61;

class NamedPropertyMap {
public:
    // Starts from a store's map node: its streams and buckets may lie in the heap or in subnodes;
    // names keep their ids, properties other than the streams and buckets are kept as they are.
    // Throws std::runtime_error when it cannot be read: a damaged property context, no bucket
    // count or more buckets than property ids below the named range, an entry whose property set
    // or name lies outside its stream.
    explicit NamedPropertyMap(const NodeContent& mapNode);

    // The property's id in the store, a new one for a name the map lacks. Throws std::length_error
    // when no id is left.
    std::uint16_t IdFor(const mail::NamedPropertyKey& key);

    // The map node (node id and no parent set) with every name given out so far; streams too large
    // for the heap go to subnodes. Throws std::invalid_argument when a kept property has a type
    // the property context writer does not write.
    NodeContent Build() const;

private:
    // Property set, kind (1: a name) and the number or the name's UTF-16 bytes.
    using Key = std::tuple<mail::GuidBytes, bool, std::uint32_t, std::vector<std::uint8_t>>;

    mail::GuidBytes GuidAt(std::uint16_t guidIndex) const;
    std::uint16_t GuidIndex(const mail::GuidBytes& guid);

    std::uint32_t m_bucketCount = 0;
    std::vector<std::uint8_t> m_guids, m_entries, m_strings;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_buckets;
    std::vector<PcProperty> m_others;  // properties of the node other than the count, streams and buckets
    std::map<Key, std::uint16_t> m_ids;
    std::uint32_t m_nextIndex = 0;
};

}  // namespace pst
