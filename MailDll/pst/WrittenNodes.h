// Reading back nodes this writer built (the empty store's tables and name-to-id map) to extend
// them: heap allocations, a table's columns and a property context's values.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

// The bytes of a heap allocation. Throws std::runtime_error for a HID the heap does not hold.
std::vector<std::uint8_t> HeapAllocation(const NodeData& data, std::uint32_t hid);

// The columns of a table node, the row id column left out.
std::vector<TcColumnSpec> TableColumnsOf(const NodeData& data);

// The properties of a property context whose B-tree is one leaf and whose values all lie in the
// record or the heap. Throws std::runtime_error for any other.
std::vector<PcProperty> PropertiesOf(const NodeData& data);

// Changes the type of a property in such a property context (its value stays as it is). Throws
// std::runtime_error when the property is not there with the old type.
void ChangePropertyType(NodeData& data, std::uint16_t id, std::uint16_t oldType, std::uint16_t newType);

}  // namespace pst
