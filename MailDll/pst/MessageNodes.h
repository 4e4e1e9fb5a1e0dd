// A message as store nodes: its property context with the properties the store needs added, its
// recipient table, its attachment table and one property context per attachment, all with
// strings of the store's kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "MailDll/message/MailMessage.h"
#include "MailDll/pst/NodeContent.h"
#include "MailDll/pst/PropertyContextBuilder.h"
#include "MailDll/pst/TableContextBuilder.h"

namespace pst {

// The table columns the message's subnode tables start from (taken from the store's templates).
struct MessageTemplates {
    std::vector<TcColumnSpec> recipientColumns;
    std::vector<TcColumnSpec> attachmentColumns;
};

// The store-local id of a named property.
using NamedIds = std::function<std::uint16_t(const mail::NamedPropertyKey&)>;

// The properties as a property context lists them: strings turned to the store's kind (8-bit
// strings are in the code page), booleans to one byte, named properties under their store-local
// ids (left out without namedIds); objects and values of a type or size the store does not take
// are left out.
std::vector<PcProperty> StoreProperties(const mail::PropertyBag& bag, bool ansi, int codePage,
                                        const NamedIds& namedIds = {});

// A table row's cell for the column: the value of the property with the column's id and type.
std::optional<std::vector<std::uint8_t>> CellFor(std::span<const PcProperty> properties,
                                                 const TcColumnSpec& column);

// The message node (nid and parent set) and, in properties, what its property context holds.
// Attached messages are written the same way, each inside its attachment. In an ANSI store each
// message's texts are in its own code page, which it names. Throws
// std::invalid_argument for a value the store cannot take.
NodeContent BuildMessageNode(const mail::MailMessage& message, std::uint32_t nid, std::uint32_t folder,
                             bool ansi, const MessageTemplates& templates, const NamedIds& namedIds,
                             std::vector<PcProperty>& properties);

}  // namespace pst
