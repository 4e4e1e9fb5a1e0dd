// The one-off entry id: an address that names its owner directly rather than an address book
// entry (4 flag bytes, the one-off provider id, a version, a flags word whose top bit says the
// strings are UTF-16, then the display name, the address type and the address, each ending in
// a null). Distribution lists keep the members typed in by hand this way.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace mail {

struct OneOffAddress {
    std::wstring displayName;
    std::wstring addressType;
    std::wstring address;
};

// The address of a one-off entry id; none when the bytes are not one or end early.
std::optional<OneOffAddress> ReadOneOffEntryId(std::span<const std::uint8_t> entryId);

}  // namespace mail
