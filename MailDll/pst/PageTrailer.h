// The trailer that ends every 512-byte page: its type twice, its signature, its id and the CRC
// of everything before the trailer.
#pragma once

#include <cstdint>
#include <span>

#include "MailDll/pst/StoreForm.h"

namespace pst {

// Fills the trailer of the page. B-tree and density list pages are signed with their offset and
// id; the allocation map pages carry signature 0 and their own offset as id.
void SealPage(std::span<std::uint8_t> page, const StoreForm& form, std::uint8_t type, std::uint64_t offset,
              std::uint64_t id, bool sign);

}  // namespace pst
