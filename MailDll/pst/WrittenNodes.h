// Changing a property context this writer built, in place.
#pragma once

#include <cstdint>
#include <vector>

#include "MailDll/pst/NodeContent.h"

namespace pst {

// Changes the type of a property in a property context whose B-tree is one leaf (its value stays as it is).
// Throws std::runtime_error when the property is not there with the old type.
void ChangePropertyType(NodeData& data, std::uint16_t id, std::uint16_t oldType, std::uint16_t newType);

}  // namespace pst
